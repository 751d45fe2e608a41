// The process's start-up settings and its end: the standard streams, the write signals, the arithmetic mode, exit.
//
// Calls the system directly, not through the table of system_calls.h: these
// calls set up and end the process, before and after any file operation, and
// are tested on real child processes.
#pragma once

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

// Ends the process at once with `status`, without running destructors or
// flushing anything: every channel has been closed by then.
[[noreturn]] void exit_process(int status);

}  // namespace adasmooth::platform
