// The console interrupts: which events there are, the signal of each, and the thread that waits for them.
//
// Calls the system directly, not through the table of system_calls.h: the
// signal mask and the wait for a signal fail only on a bad argument, and the
// interrupts are tested on the real signals of a child process.
#pragma once

#include <span>
#include <string_view>

namespace adasmooth::platform {

// The interrupts that end a run from outside: Ctrl-C, Ctrl-Break (the quit
// key), the closing of the terminal, and a request to terminate: what `kill`,
// `timeout` and service managers send, and every other signal whose default
// action would end the process without a word (the user signals, the timers,
// a power failure, input ready, the real-time signals).
enum class ConsoleEvent { control_c, control_break, window_close, termination };

// An event, the signal number that delivers it, and the signal's short name
// ("TERM", "USR1", "RTMIN+3").
struct ConsoleSignal {
  ConsoleEvent event;
  int signal;
  std::string_view name;
};

// Every console interrupt, one row per signal: the one list of the signals
// that the program blocks, awaits and ends on.
std::span<const ConsoleSignal> console_signals();

// Blocks the console interrupts in the calling thread; every thread started
// later inherits the mask. Call first thing in main.
void block_console_interrupts();

// Starts the thread that waits for the console interrupts and calls `handler`
// on that thread (never inside a signal handler) for each one. Gives 0, or
// the system's error code when the thread cannot start (a process-count
// limit, say): the interrupts then have no one to end the run.
int start_console_interrupt_thread(void (*handler)(const ConsoleSignal&));

}  // namespace adasmooth::platform
