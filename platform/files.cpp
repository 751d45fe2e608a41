// Files on POSIX: open, read, write, truncate, close, and the working directory.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/system_calls.h"

namespace adasmooth::platform {

namespace {

// The opens of this file all come through here. Without O_TRUNC an existing file keeps its content
// even when `create` is set, and the process's umask narrows the 0666 of a new one.
OpenResult open_with(const std::string& path, int flags, bool create) {
  flags |= O_CLOEXEC | O_NOCTTY;
  if (create) flags |= O_CREAT;
  const int handle =
      uninterrupted([&] { return system_calls.open(path.c_str(), flags, 0666); });
  if (handle >= 0) return {handle, 0};
  // Kept before the stat below, which can overwrite errno.
  const int error = errno;
  // Linux refuses to open a socket with the error of a missing device.
  struct stat status;
  // ENXIO is also the answer for a pipe without a reader, so the kind of the file decides. When
  // stat fails too, the error of the open stands.
  if (error == ENXIO &&
      uninterrupted([&] { return system_calls.stat(path.c_str(), &status); }) == 0 &&
      S_ISSOCK(status.st_mode))
    return {-1, socket_error()};
  return {-1, error};
}

// The file system's answer for `path` (following links), or false with errno.
bool path_status(const std::string& path, struct stat& status) {
  return uninterrupted([&] { return system_calls.stat(path.c_str(), &status); }) == 0;
}

// The same for the file behind an open handle.
bool open_file_status(int handle, struct stat& status) {
  return uninterrupted([&] { return system_calls.fstat(handle, &status); }) == 0;
}

FileStatus status_of(const struct stat& status) {
  // Block devices come out as `other`.
  FileStatus::Kind kind = S_ISREG(status.st_mode)    ? FileStatus::Kind::regular
                          : S_ISDIR(status.st_mode)  ? FileStatus::Kind::directory
                          : S_ISFIFO(status.st_mode) ? FileStatus::Kind::pipe
                          : S_ISCHR(status.st_mode)  ? FileStatus::Kind::character_device
                          : S_ISSOCK(status.st_mode) ? FileStatus::Kind::socket
                                                     : FileStatus::Kind::other;
  // Seconds are widened to 64 bits before the multiplication: 2 s and 5 ns give 2000000005.
  return FileStatus{
      static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), kind,
      static_cast<std::uint64_t>(status.st_size), static_cast<std::uint64_t>(status.st_nlink),
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

}  // namespace

OpenResult open_read_write(const std::string& path, bool create) {
  return open_with(path, O_RDWR, create);
}

OpenResult open_read_only(const std::string& path, bool create) {
  OpenResult opened = open_with(path, O_RDONLY, create);
  // A folder opens for reading, but it is no file to read: refused as an
  // open for writing refuses it.
  struct stat status;
  // Asked of the handle, not of the path, so the answer concerns the very file that was opened,
  // even if the name has changed hands since.
  if (opened.handle >= 0 && open_file_status(opened.handle, status) && S_ISDIR(status.st_mode)) {
    (void)system_calls.close(opened.handle);
    return {-1, EISDIR};
  }
  return opened;
}

// O_NONBLOCK makes the open fail with ENXIO when there is no reader, where a plain open would wait
// for one. `create` stays false, since O_CREAT would put a regular file under a missing name.
OpenResult open_pipe_for_writing(const std::string& path) {
  OpenResult opened = open_with(path, O_WRONLY | O_NONBLOCK, false);
  if (opened.handle < 0) return opened;
  // Its writes wait for the reader, as a pipe's writes should.
  const int flags =
      uninterrupted([&] { return system_calls.fcntl_flags(opened.handle, F_GETFL, 0); });
  // F_SETFL replaces the whole set of status flags, so the present ones are read first and only
  // O_NONBLOCK is taken out.
  if (flags < 0 || uninterrupted([&] {
                     return system_calls.fcntl_flags(opened.handle, F_SETFL, flags & ~O_NONBLOCK);
                   }) < 0) {
    // Saved because the close may change errno.
    const int error = errno;
    (void)system_calls.close(opened.handle);
    return {-1, error};
  }
  return opened;
}

// Takes the errors of the open functions above. The code of socket_error() falls to `other`, and
// error_text() has the words for it.
OpenRefusal classify_open_error(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return OpenRefusal::not_found;
    case EMFILE:
    case ENFILE:
      return OpenRefusal::too_many_files;
    case EACCES:
    case EPERM:
      return OpenRefusal::write_refused;
    case EROFS:
      return OpenRefusal::read_only_medium;
    case EISDIR:
      return OpenRefusal::folder;
    case ENXIO:
    case ENODEV:
      return OpenRefusal::no_device;
    case ENAMETOOLONG:
      return OpenRefusal::bad_name;
    default:
      return OpenRefusal::other;
  }
}

// A single read may give fewer bytes than `capacity` before the end of the file, as pipes and
// terminals do; a short count is no sign of the end.
IoResult read_file(int handle, char* buffer, std::size_t capacity) {
  const ssize_t got = uninterrupted([&] { return system_calls.read(handle, buffer, capacity); });
  if (got < 0) return {0, errno};
  return {static_cast<std::size_t>(got), 0};
}

// `written` is kept current after each partial write, so it holds on the error returns as well: of
// 10 bytes, 4 taken and then ENOSPC gives 4 with that error. A size of 0 makes no system call.
int write_file(int handle, const char* data, std::size_t size, std::size_t& written) {
  written = 0;
  while (size > 0) {
    const ssize_t put = system_calls.write(handle, data, size);
    if (put < 0) {
      // An interrupted write has transferred nothing, so the same bytes are offered again.
      if (errno == EINTR) continue;
      return errno;
    }
    // A device that accepts nothing and reports no error would loop forever.
    if (put == 0) return EIO;
    data += put;
    size -= static_cast<std::size_t>(put);
    written += static_cast<std::size_t>(put);
  }
  return 0;
}

int write_file(int handle, const char* data, std::size_t size) {
  std::size_t written = 0;
  return write_file(handle, data, size, written);
}

// Leaves the handle's position where it was: a write from beyond the new end leaves a gap of
// zeros. A `size` above the present one lengthens the file with zeros.
int truncate_file(int handle, std::uint64_t size) {
  const int result =
      uninterrupted([&] { return system_calls.ftruncate(handle, static_cast<off_t>(size)); });
  return result < 0 ? errno : 0;
}

bool is_disk_file(int handle) {
  struct stat status;
  return open_file_status(handle, status) && S_ISREG(status.st_mode);
}

std::uint64_t disk_file_size(int handle) {
  struct stat status;
  if (!open_file_status(handle, status)) return 0;
  // st_size is signed, so it is tested before the cast to an unsigned type.
  return S_ISREG(status.st_mode) && status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size)
                                                       : 0;
}

// Asks by path without opening, since opening a pipe can wait for its other end.
bool names_pipe(const std::string& path) {
  struct stat status;
  return path_status(path, status) && S_ISFIFO(status.st_mode);
}

std::optional<FileStatus> file_status(const std::string& path) {
  struct stat status;
  if (!path_status(path, status)) return std::nullopt;
  return status_of(status);
}

// Works without a name, so it still answers for a file whose every name has been removed.
std::optional<FileStatus> handle_status(int handle) {
  struct stat status;
  if (!open_file_status(handle, status)) return std::nullopt;
  return status_of(status);
}

std::optional<std::string> link_target(const std::string& path) {
  struct stat status;
  if (uninterrupted([&] { return system_calls.lstat(path.c_str(), &status); }) != 0 ||
      !S_ISLNK(status.st_mode))
    return std::nullopt;
  // readlink cuts a long target silently and adds no terminator, so only a result shorter than the
  // buffer is known to be complete. For a 5-byte target the buffer has 6 bytes, and 5 < 6 ends the
  // loop. A link whose reported size is 0, as in /proc, starts at 1 byte and doubles until it
  // fits.
  std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
  for (;;) {
    const ssize_t got = uninterrupted(
        [&] { return system_calls.readlink(path.c_str(), target.data(), target.size()); });
    if (got < 0) return std::nullopt;
    // A link that grew since lstat fills the buffer: read it again, larger.
    if (static_cast<std::size_t>(got) < target.size()) {
      target.resize(static_cast<std::size_t>(got));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

std::optional<std::string> real_path(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence the free after the copy.
  char* resolved = system_calls.realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string text(resolved);
  std::free(resolved);
  return text;
}

bool writes_over_older_content(int handle) {
  struct stat status;
  if (!open_file_status(handle, status) || !S_ISREG(status.st_mode)) return false;
  const int flags = uninterrupted([&] { return system_calls.fcntl_flags(handle, F_GETFL, 0); });
  // With O_APPEND each write goes to the end of the file, whatever the position.
  if (flags < 0 || (flags & O_APPEND) != 0) return false;
  // Moving by 0 from the current position only reads it. In a file of 100 bytes, position 40 gives
  // true and position 100 false.
  const off_t at = system_calls.lseek(handle, 0, SEEK_CUR);
  return at >= 0 && status.st_size > at;
}

// Handles still open on the file keep its content reachable after the name is gone.
int remove_file(const std::string& path) {
  return uninterrupted([&] { return system_calls.unlink(path.c_str()); }) < 0 ? errno : 0;
}

int close_file(int handle) {
  // Not retried on EINTR: on Linux the handle is released all the same, and a
  // second close could release a handle that another open has reused.
  return system_calls.close(handle) < 0 ? errno : 0;
}

std::optional<std::string> working_directory() {
  std::string path(256, '\0');
  for (;;) {
    if (system_calls.getcwd(path.data(), path.size()) != nullptr) {
      // Cuts the buffer to the text before its terminator.
      path.resize(std::strlen(path.c_str()));
      // getcwd may report an unreachable directory as "(unreachable)/...".
      if (path.empty() || path.front() != '/') return std::nullopt;
      return path;
    }
    if (errno == EINTR) continue;
    if (errno != ERANGE) return std::nullopt;
    // ERANGE means that the buffer is too small: 256 bytes, then 512, and so on.
    path.resize(path.size() * 2);
  }
}

}  // namespace adasmooth::platform
