// Opening a channel's file by its path: the access of each status, and the condition of a refusal.
#pragma once

#include <string>

#include "textio/condition.h"

namespace adasmooth {

// "old": the file must exist; "unknown": a missing file is created empty.
enum class OpenStatus { old, unknown };

// The condition that a refused open ends with, from the system's error: a
// missing file is file_not_found, a missing device (`device`, a device word's
// node) no_such_device, write access refused access_denied, and so on. `with_system_text` is set when the
// report shows the system's own text for the error (an error that no
// condition names).
struct OpenFailure {
  Condition condition;
  bool with_system_text;
};
OpenFailure open_failure_of(int error, bool device);

// How a file is opened. `channel`: a file of status "old" (the run's input)
// for reading only, a pipe among them (it waits for the program that fills
// it); a file of status "unknown" for reading and writing, again for reading
// only when the system refuses write access, and a pipe of status "unknown"
// for writing, refused at once when no program reads it
// (pipe_without_reader), since the run would wait for one for ever.
// `read_only`: for reading only, the run's input as the check opens it,
// refusing what a channel would refuse (a folder, which a channel cannot open
// for writing).
enum class OpenAccess { channel, read_only };

// The file that open_file opened (`handle` >= 0, `read_only` when it could be
// had for reading only, `created` when it did not exist before this open), or
// the condition of its refusal (`condition`, with the system's error in `error`
// when the report shows its text).
struct OpenedFile {
  int handle = -1;
  bool read_only = false;
  bool created = false;
  Condition condition = Condition::none;
  int error = 0;
};

// Opens `path` by the rules of `access`; a missing file is created empty when
// `status` is unknown, unless `device` (the path of a device word's device,
// which is opened, never made). A name with a NUL inside is refused
// (bad_file_name): the system would take it for the shorter name before it.
// A folder is refused with access_denied and the system's text for it.
OpenedFile open_file(const std::string& path, OpenStatus status, OpenAccess access, bool device);

}  // namespace adasmooth
