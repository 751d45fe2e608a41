// The system's own calls behind the file operations' table.
#include "platform/system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

namespace adasmooth::platform {

namespace {

// open is variadic: the table holds a call with the mode always passed.
int open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

// fcntl is variadic too: the table holds it with its record always passed.
int fcntl_lock(int handle, int command, struct flock* record) {
  return ::fcntl(handle, command, record);
}

// And with an integer argument, for the file status flags.
int control_file(int handle, int command, int argument) {
  return ::fcntl(handle, command, argument);
}

int open_in_folder(int folder, const char* path, int flags, mode_t mode) {
  return ::openat(folder, path, flags, mode);
}

// The resource's type is the system's own enumeration in C++.
int get_limit(int resource, struct rlimit* limit) {
  return ::getrlimit(static_cast<__rlimit_resource_t>(resource), limit);
}

// By name: an entry added to the table is set here by its name, never by its place.
constexpr SystemCalls system_table{
    .open = open_file,
    .read = ::read,
    .write = ::write,
    .close = ::close,
    .fstat = ::fstat,
    .stat = ::stat,
    .ftruncate = ::ftruncate,
    .getcwd = ::getcwd,
    .fstatvfs = ::fstatvfs,
    .fallocate = ::fallocate,
    .flock = ::flock,
    .fcntl_lock = fcntl_lock,
    .getrlimit = get_limit,
    .lstat = ::lstat,
    .readlink = ::readlink,
    .realpath = ::realpath,
    .unlink = ::unlink,
    .fcntl_flags = control_file,
    .openat = open_in_folder,
    .fdatasync = ::fdatasync,
    .fsync = ::fsync,
    .fchmod = ::fchmod,
    .fchown = ::fchown,
    .linkat = ::linkat,
    .renameat = ::renameat,
    .unlinkat = ::unlinkat,
    .fstatat = ::fstatat,
    .lseek = ::lseek,
    .faccessat = ::faccessat,
};

}  // namespace

const SystemCalls& real_system_calls() { return system_table; }

constinit SystemCalls system_calls = system_table;

}  // namespace adasmooth::platform
