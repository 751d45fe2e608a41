// The table of system calls that the file operations make, which a test may replace call by call.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace adasmooth::platform {

// Every system call of files.cpp, file_space.cpp and files_replace.cpp goes
// through this table, one indirect call per system call (never per byte or
// record); a new call that the file operations make gets an entry here. The
// other platform files say in their headers why their calls do not. Each entry behaves as the system call
// of its name: it returns what the call returns and sets errno as it does, so a
// replacement can make any call fail with any error, take part of a write, or
// be interrupted. Only the program's platform layer and its tests include this
// header; the rest of the program reaches the system through files.h.
struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int handle, void* buffer, std::size_t count);
  ssize_t (*write)(int handle, const void* data, std::size_t count);
  int (*close)(int handle);
  int (*fstat)(int handle, struct stat* status);
  int (*stat)(const char* path, struct stat* status);
  int (*ftruncate)(int handle, off_t size);
  char* (*getcwd)(char* buffer, std::size_t size);
  int (*fstatvfs)(int handle, struct statvfs* room);
  int (*fallocate)(int handle, int mode, off_t offset, off_t length);
  int (*flock)(int handle, int operation);
  // fcntl with a command that takes a record lock (F_GETFL and the lock commands).
  int (*fcntl_lock)(int handle, int command, struct flock* record);
  int (*getrlimit)(int resource, struct rlimit* limit);
  int (*lstat)(const char* path, struct stat* status);
  ssize_t (*readlink)(const char* path, char* buffer, std::size_t size);
  // The C library's, which makes its own system calls: a whole resolution
  // to replace at once.
  char* (*realpath)(const char* path, char* resolved);
  int (*unlink)(const char* path);
  // fcntl with an integer argument: the file status flags (F_GETFL, F_SETFL).
  int (*fcntl_flags)(int handle, int command, int argument);
  // What replacing a result whole takes: a new file beside it, its owner and
  // mode, syncs, and the rename over the old one.
  int (*openat)(int folder, const char* path, int flags, mode_t mode);
  int (*fdatasync)(int handle);
  int (*fsync)(int handle);
  int (*fchmod)(int handle, mode_t mode);
  int (*fchown)(int handle, uid_t owner, gid_t group);
  int (*linkat)(int from_folder, const char* from, int to_folder, const char* to, int flags);
  int (*renameat)(int from_folder, const char* from, int to_folder, const char* to);
  int (*unlinkat)(int folder, const char* path, int flags);
  int (*fstatat)(int folder, const char* path, struct stat* status, int flags);
  off_t (*lseek)(int handle, off_t offset, int whence);
  // Whether this process may add to a folder, asked before a result is
  // replaced whole.
  int (*faccessat)(int folder, const char* path, int mode, int flags);
};

// The system's own calls.
const SystemCalls& real_system_calls();

// The table in use: the system's own calls unless a test has replaced some.
// Replacing it while another thread makes a call is not supported.
extern SystemCalls system_calls;

// For a test: installs `replacement` for its lifetime and puts back the table
// it found. Copy real_system_calls() or the table in use, change the entries
// the test is about, and install the copy.
class ReplacedSystemCalls {
 public:
  explicit ReplacedSystemCalls(const SystemCalls& replacement) : saved_(system_calls) {
    system_calls = replacement;
  }
  ~ReplacedSystemCalls() { system_calls = saved_; }
  ReplacedSystemCalls(const ReplacedSystemCalls&) = delete;
  ReplacedSystemCalls& operator=(const ReplacedSystemCalls&) = delete;

 private:
  SystemCalls saved_;
};

// Makes `call` (of an entry of the table) again for as long as a signal
// interrupts it: a call that fails returns a negative value and sets errno.
template <typename Call>
auto uninterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace adasmooth::platform
