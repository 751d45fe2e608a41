// The program's one door to the operating system: files, console, signals, clock, error texts and exit.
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
// is not inherited by other programs.
OpenResult open_read_write(const std::string& path, bool create);
OpenResult open_read_only(const std::string& path, bool create);

// What the system's answer to a refused open means to the program.
enum class OpenRefusal {
  not_found,        // no such file, or a directory on the path missing
  too_many_files,   // the process or the system holds too many open files
  write_refused,    // write access denied: worth retrying for reading only
  access_denied,    // refused outright (a directory, say): no retry helps
  no_device,        // the device named does not exist
  bad_name,         // the name is not a valid path
  other,            // anything else; the system's text explains it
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

// Cuts the file at `size` bytes. Returns 0 or the system's error code.
int cut_file(int handle, std::uint64_t size);

// True for a regular disk file; false for devices, pipes, terminals and sockets.
bool is_disk_file(int handle);

// True when `path` names a named pipe. Its writer is another program, which
// ends the data by closing its end; opened for writing too, the program would
// hold a writer's end itself and never see that end.
bool names_pipe(const std::string& path);

// What the file system tells of a path without opening it (following links):
// the file's identity (device and inode), its kind and its size; nothing when
// the path names no file.
struct FileStatus {
  enum class Kind { regular, directory, pipe, other };
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  Kind kind = Kind::other;
  std::uint64_t size = 0;
};
std::optional<FileStatus> file_status(const std::string& path);

// Releases the handle; returns 0 or the system's error code. Never retried: the
// handle is gone even when the system reports an error.
int close_file(int handle);

// The working directory as an absolute path, or nothing when the system cannot
// tell it (for example when it has been removed).
std::optional<std::string> working_directory();

// Zeroed storage of `bytes` straight from the system, whose pages cost nothing
// until they are touched; where the system offers large pages it is asked for
// them, so that touching the storage takes a fault per 2 MiB rather than per
// 4 KiB. Gives nullptr when the system refuses. Released by release_storage
// with the same size.
void* obtain_zeroed_storage(std::size_t bytes);
void release_storage(void* storage, std::size_t bytes);

// The local wall clock.
struct LocalTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};
LocalTime local_time();

// The system's own text for an error code; empty when it has none.
std::string error_text(int error);

// Lines naming the active calls, innermost first, at most `max_lines`, leaving
// out the innermost `skip` calls (the listing's own machinery). Each line ends
// with a line feed; empty when the platform gives no listing.
std::string call_stack(int max_lines, int skip);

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

// The console interrupts: Ctrl-C, Ctrl-Break (the quit key) and the closing of
// the terminal.
enum class ConsoleEvent { control_c, control_break, window_close };

// The signal number that delivers the event.
int signal_number(ConsoleEvent event);

// Blocks the console interrupts in the calling thread; every thread started
// later inherits the mask. Call first thing in main.
void block_console_interrupts();

// Starts the thread that waits for the console interrupts and calls `handler`
// on that thread (never inside a signal handler) for each one.
void start_console_interrupt_thread(void (*handler)(ConsoleEvent));

// Ends the process at once with `status`, without running destructors or
// flushing anything: every channel has been closed by then.
[[noreturn]] void exit_process(int status);

}  // namespace adasmooth::platform
