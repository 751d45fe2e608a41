// The ends of the process once the run has started, besides a complete run: after a failure, before the interrupt thread, at an interrupt.
#pragma once

#include "driver/failure.h"
#include "platform/console.h"

namespace adasmooth {

// A console interrupt, on the interrupt thread, by the rules of the run lock
// (run_lock.h): the error line of Condition::interrupt naming the event, every
// channel closed when the run's thread lets go of them, and the exit status
// 128 + the signal number (an interrupted run has not written its results, so
// it must not exit as a success). Besides run_main's own two ends, the only
// end of the process once the run has started.
[[noreturn]] void console_interrupt(const platform::ConsoleSignal& interrupt);

// Before the run: the thread that waits for the console interrupts could not
// start, for the system's `error`. Reports Condition::thread_start_refused on
// the console channel 6 and ends the process with its exit status; no file
// has been opened yet, so nothing is closed.
[[noreturn]] void end_without_interrupt_thread(int error);

// The end after `failure`, raised on the run's thread and caught by run_main
// with the run lock held: its report on standard error in one piece, every
// other channel closed, and the condition's exit status.
[[noreturn]] void end_after(const Failure& failure);

}  // namespace adasmooth
