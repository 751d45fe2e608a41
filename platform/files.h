// Files through the operating system: opening, reading, writing, truncating, closing, and the working directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace adasmooth::platform {

// The three standard streams, as handles that the channels may use directly.
inline constexpr int standard_input = 0;
inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

// Result of an open: a handle (>= 0) and error 0, or handle -1 and the system's
// error code.
struct OpenResult {
  int handle = -1;
  int error = 0;
};

// Opens `path` for reading and writing, or for reading only; `create` makes a
// missing file (empty). The open never makes the file a controlling terminal and
// is not inherited by other programs. A socket, which no open can take, is
// refused with socket_error() (errors.h) rather than the system's "no such
// device or address"; a folder with EISDIR, for reading only too.
OpenResult open_read_write(const std::string& path, bool create);
OpenResult open_read_only(const std::string& path, bool create);

// Opens the named pipe at `path` for writing without waiting for a reader: a
// pipe that no program has open for reading is refused at once with ENXIO.
// The handle that it gives waits in its writes as any pipe does.
OpenResult open_pipe_for_writing(const std::string& path);

// What the system's answer to a refused open means to the program.
enum class OpenRefusal {
  not_found,       // no such file, or a directory on the path missing
  too_many_files,  // the process or the system holds too many open files
  write_refused,   // write access denied: worth retrying for reading only
  read_only_medium,  // a read-only file system: worth retrying for reading too, and
                     // the system's text says why
  access_denied,   // refused outright: no retry helps
  folder,          // the name is a folder, which a file operation cannot open
  no_device,       // the device named does not exist
  bad_name,        // the name is not a valid path
  other,           // anything else; the system's text explains it
};
OpenRefusal classify_open_error(int error);

// One read: up to `capacity` bytes; count 0 with error 0 at the end of the file.
// An interrupted read is retried.
struct IoResult {
  std::size_t count = 0;
  int error = 0;
};
IoResult read_file(int handle, char* buffer, std::size_t capacity);

// Writes all `size` bytes, retrying interrupted and short writes. Returns 0 or
// the system's error code; `written` tells how many bytes reached the file
// before an error (a full disk takes part of the data and then refuses).
int write_file(int handle, const char* data, std::size_t size, std::size_t& written);
int write_file(int handle, const char* data, std::size_t size);

// Truncates the file to `size` bytes. Returns 0 or the system's error code.
int truncate_file(int handle, std::uint64_t size);

// True for a regular disk file; false for devices, pipes, terminals and sockets.
bool is_disk_file(int handle);

// The size in bytes of the regular disk file open on `handle`; 0 for any
// other file or when the system cannot tell.
std::uint64_t disk_file_size(int handle);

// True when `path` names a named pipe. Its writer is another program, which
// ends the data by closing its end; opened for writing too, the program would
// hold a writer's end itself and never see that end.
bool names_pipe(const std::string& path);

// What the file system tells of a path without opening it (following links):
// the file's identity (device and inode), its kind, its size, how many
// names it has (0 once every name is removed) and when its content last
// changed; nothing when the path names no file.
struct FileStatus {
  enum class Kind { regular, directory, pipe, character_device, socket, other };
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  Kind kind = Kind::other;
  std::uint64_t size = 0;
  std::uint64_t links = 0;
  // The time of the last change of the content, in nanoseconds since the epoch.
  std::int64_t modified = 0;
};
std::optional<FileStatus> file_status(const std::string& path);

// The same of an open handle (a standard stream, say); nothing when the
// handle is not open.
std::optional<FileStatus> handle_status(int handle);

// The target of the symbolic link at `path`, as the link holds it (a relative
// target is relative to the link's folder); nothing when `path` is no link.
std::optional<std::string> link_target(const std::string& path);

// The absolute path that the system reaches for `path`, every symbolic link
// followed and every "." and ".." taken; nothing when the path leads nowhere
// (a missing file, a dangling link, a loop).
std::optional<std::string> real_path(const std::string& path);

// True when records written on `handle` would land over older content of a
// regular file: it was opened without truncation and not for appending
// (`1<> file` in a shell), and content lies beyond where the next write goes.
bool writes_over_older_content(int handle);

// Removes the name `path` (never a folder). Returns 0 or the system's error code.
int remove_file(const std::string& path);

// Releases the handle; returns 0 or the system's error code. Never retried: the
// handle is gone even when the system reports an error.
int close_file(int handle);

// The working directory as an absolute path, or nothing when the system cannot
// tell it (for example when it has been removed).
std::optional<std::string> working_directory();

}  // namespace adasmooth::platform
