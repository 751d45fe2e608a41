// The process's start-up settings and its end: the standard streams, the write signals, the arithmetic mode, its limits, threads' stacks and heap, its environment, exit.
//
// Calls the system directly, not through the table of system_calls.h: these
// calls set up and end the process, before and after any file operation, and
// are tested on real child processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace adasmooth::platform {

// Occupies any of the three standard streams that the process was started
// without, with a handle that refuses writing: otherwise the first file opened
// would take its number, and console output would land in that file.
void guard_standard_streams();

// A write to a pipe whose reader has gone, or past the file-size limit, fails
// with an error that the run reports, instead of killing the process silently.
void report_write_signals_as_errors();

// Real arithmetic as the smoothing needs it: round to nearest, every
// floating-point exception masked.
void set_arithmetic_mode();

// The most bytes of address space the process may take (its RLIMIT_AS, as
// `ulimit -v` sets it), or nothing when it is unlimited.
std::optional<std::uint64_t> address_space_limit();

// The stack size of every thread started later without a size of its own
// (the team's threads have theirs, platform/thread_team.h). Without it each
// takes the main thread's stack limit, 8 MiB as a rule. Returns false when
// the system refuses the size.
bool set_default_thread_stack(std::size_t bytes);

// Makes every thread allocate from the one heap of the process. Otherwise the
// C library gives a thread that allocates while others do a heap of its own,
// each holding 64 MiB of address space, which a tight address-space limit
// cannot spare.
void share_one_heap();

// The value of the environment variable `name`, or nothing when it is not set.
std::optional<std::string> environment_value(const char* name);

// Ends the process at once with `status`, without running destructors or
// flushing anything: every channel has been closed by then.
[[noreturn]] void exit_process(int status);

}  // namespace adasmooth::platform
