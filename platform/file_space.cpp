// Free space, its reservation and locks of result files through the table of system calls.
#include "platform/file_space.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_calls.h"

namespace adasmooth::platform {

namespace {

// The blocks of st_blocks are always of 512 bytes.
constexpr std::uint64_t stat_block_size = 512;

}  // namespace

std::optional<FreeSpace> free_space(int handle) {
  struct stat status;
  struct statvfs room;
  if (uninterrupted([&] { return system_calls.fstat(handle, &status); }) != 0) return std::nullopt;
  if (uninterrupted([&] { return system_calls.fstatvfs(handle, &room); }) != 0) return std::nullopt;
  // A file system of no blocks at all (the system's own, such as /proc) keeps
  // no account of free space: what a write there gives is its own affair.
  if (room.f_blocks == 0) return std::nullopt;
  // The blocks kept back for the system's own user are that user's to fill.
  const std::uint64_t blocks = ::geteuid() == 0 ? room.f_bfree : room.f_bavail;
  return FreeSpace{static_cast<std::uint64_t>(status.st_dev),
                  static_cast<std::uint64_t>(blocks) * room.f_frsize,
                  static_cast<std::uint64_t>(status.st_blocks) * stat_block_size,
                  room.f_bsize > 0 ? static_cast<std::uint64_t>(room.f_bsize) : 1};
}

std::optional<std::uint64_t> file_size_limit() {
  struct rlimit limit;
  if (system_calls.getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

int no_space_error() { return ENOSPC; }
int file_too_large_error() { return EFBIG; }

int reserve_space(int handle, std::uint64_t size) {
  if (size == 0) return 0;
  if (uninterrupted([&] {
        return system_calls.fallocate(handle, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
      }) == 0)
    return 0;
  return errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? errno : 0;
}

int lock_file(int handle, bool exclusive) {
  if (uninterrupted([&] { return system_calls.flock(handle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB); }) !=
      0) {
    if (errno == EWOULDBLOCK) return EWOULDBLOCK;
    return 0;  // no whole-file locks here (EINVAL, ENOLCK): nothing to tell
  }
  // A record lock over the whole file, held by the open file, not the process:
  // it conflicts with the record locks of other programs (lockf, fcntl). A
  // file open for reading only cannot take a write lock; then only a test.
  const int mode = system_calls.fcntl_lock(handle, F_GETFL, nullptr);
  const bool writable = mode >= 0 && (mode & O_ACCMODE) != O_RDONLY;
  const bool readable = mode >= 0 && (mode & O_ACCMODE) != O_WRONLY;
  struct flock record {};
  record.l_type = exclusive ? F_WRLCK : F_RDLCK;
  record.l_whence = SEEK_SET;
  record.l_start = 0;
  record.l_len = 0;  // to the end of the file, however long it grows
  if ((exclusive && writable) || (!exclusive && readable)) {
    if (uninterrupted([&] { return system_calls.fcntl_lock(handle, F_OFD_SETLK, &record); }) == 0) return 0;
    return errno == EAGAIN || errno == EACCES ? EWOULDBLOCK : 0;
  }
  if (uninterrupted([&] { return system_calls.fcntl_lock(handle, F_OFD_GETLK, &record); }) != 0) return 0;
  return record.l_type == F_UNLCK ? 0 : EWOULDBLOCK;
}

}  // namespace adasmooth::platform
