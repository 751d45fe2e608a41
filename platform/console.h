// The console interrupts: which events there are, and the thread that waits for them.
#pragma once

namespace adasmooth::platform {

// The console interrupts: Ctrl-C, Ctrl-Break (the quit key) and the closing of
// the terminal.
enum class ConsoleEvent { control_c, control_break, window_close };

// The signal number that delivers the event.
int signal_number(ConsoleEvent event);

// Blocks the console interrupts in the calling thread; every thread started
// later inherits the mask. Call first thing in main.
void block_console_interrupts();

// Starts the thread that waits for the console interrupts and calls `handler`
// on that thread (never inside a signal handler) for each one. Gives 0, or
// the system's error code when the thread cannot start (a process-count
// limit, say): the interrupts then have no one to end the run.
int start_console_interrupt_thread(void (*handler)(ConsoleEvent));

}  // namespace adasmooth::platform
