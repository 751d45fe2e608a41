// Opening a channel's file: the access that each status asks for, the read-only retry, and the condition of a refusal.
#include "driver/channel_open.h"

#include "platform/files.h"

namespace adasmooth {

OpenFailure open_failure_of(int error, bool device) {
  switch (platform::classify_open_error(error)) {
    case platform::OpenRefusal::not_found:
      // A device word names a device, not a file: its node missing means the
      // device does not exist.
      return {device ? Condition::no_such_device : Condition::file_not_found, false};
    case platform::OpenRefusal::too_many_files:
      return {Condition::open_failure, false};
    case platform::OpenRefusal::write_refused:
    case platform::OpenRefusal::access_denied:
      return {Condition::access_denied, false};
    case platform::OpenRefusal::read_only_medium:
      // "Read-only file system" says why, where the line alone would not.
      return {Condition::access_denied, true};
    case platform::OpenRefusal::folder:
      // The system's text says why: the name is a folder.
      return {Condition::access_denied, true};
    case platform::OpenRefusal::no_device:
      return {Condition::no_such_device, false};
    case platform::OpenRefusal::bad_name:
      return {Condition::bad_file_name, false};
    case platform::OpenRefusal::other:
      break;
  }
  return {Condition::open_failure, true};
}

OpenedFile open_file(const std::string& path, OpenStatus status, OpenAccess access, bool device) {
  if (path.find('\0') != std::string::npos) return {.condition = Condition::bad_file_name};
  // A device is opened, never made: a missing one is a missing device, not a
  // file to create in the system's device folder.
  const bool create = status == OpenStatus::unknown && !device;
  bool read_only = true;
  bool created = false;
  platform::OpenResult opened;
  if (access == OpenAccess::read_only || status == OpenStatus::old) {
    // A file that the run only reads (datos.dat, the data file) is opened for
    // reading only: a watcher of the file sees no write, and a file that the
    // run may not write is read all the same.
    opened = platform::open_read_only(path, create);
  } else if (platform::names_pipe(path)) {
    if (status == OpenStatus::old) {
      // Read from a pipe that another program fills: waits for that program
      // to open it, and ends where that program closes it.
      opened = platform::open_read_only(path, false);
    } else {
      // Written for a program that reads it, which must be there already.
      opened = platform::open_pipe_for_writing(path);
      read_only = false;
      if (opened.handle < 0 &&
          platform::classify_open_error(opened.error) == platform::OpenRefusal::no_device)
        return {.condition = Condition::pipe_without_reader};
    }
  } else {
    // Whether this open makes the file: a result that the run refuses after
    // opening it takes away only a file that the run made.
    created = create && !platform::file_status(path);
    opened = platform::open_read_write(path, create);
    read_only = false;
    const platform::OpenRefusal refusal =
        opened.handle < 0 ? platform::classify_open_error(opened.error) : platform::OpenRefusal::other;
    if (refusal == platform::OpenRefusal::write_refused ||
        refusal == platform::OpenRefusal::read_only_medium) {
      opened = platform::open_read_only(path, create);
      read_only = true;
    }
  }
  if (opened.handle >= 0) return {opened.handle, read_only, created, Condition::none, 0};
  const OpenFailure failure = open_failure_of(opened.error, device);
  return {.condition = failure.condition, .error = failure.with_system_text ? opened.error : 0};
}

}  // namespace adasmooth
