// The system's own calls behind the file operations' table.
#include "platform/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

namespace adasmooth::platform {

namespace {

// open is variadic: the table holds a call with the mode always passed.
int open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

constexpr SystemCalls system_table{
    open_file, ::read, ::write, ::close, ::fstat, ::stat, ::ftruncate, ::getcwd,
};

}  // namespace

const SystemCalls& real_system_calls() { return system_table; }

constinit SystemCalls system_calls = system_table;

}  // namespace adasmooth::platform
