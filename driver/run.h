// The whole of one run: from "datos.dat" to the two result files.
#pragma once

#include <cstdint>

#include "driver/run_input.h"
#include "platform/console.h"

namespace adasmooth {

class Channel;

// Skips the first record of the data file open on `input` and loads its pairs
// into positions 1, 2, ... of the two arrays (of series_capacity values each)
// until the end of the file; returns how many were loaded. A failed read, or a
// pair beyond the capacity, raises its failure on `input`.
std::int32_t load_series(Channel& input, double* x_values, double* y_values);

// Writes the result records of samples 1 to `record_count`: (x, centred) to
// channel 1 and (x, adaptive, dispersion) to channel 2, alternately. A failed
// write raises its failure.
void write_results(std::int32_t record_count, const double* x_values, const double* y_centred,
                   const double* y_adaptive, const double* dispersion);

// Reads the control file, loads the series, smooths it, writes the results and
// ends the process. Every failure of the run rises here as a RunFailure: only
// run_main reports it (on standard error, failure_report), closes the other
// channels and ends the process with the condition's exit status. After a
// complete run it closes every channel and ends with 0; a failure to close
// then is the run's failure (close_error).
[[noreturn]] void run_main();

// A console interrupt, on the interrupt thread, by the rules of the run lock
// (run_lock.h): the error line of condition 200 naming the event, every
// channel closed when the run's thread lets go of them, and the exit status
// 128 + the signal number (an interrupted run has not written its results, so
// it must not exit as a success). The only other end of the process once
// the run has started.
[[noreturn]] void console_interrupt(const platform::ConsoleSignal& interrupt);

// Before the run: the thread that waits for the console interrupts could not
// start, for the system's `error`. Reports Condition::thread_start_refused on
// the console channel 6 and ends the process with its exit status; no file
// has been opened yet, so nothing is closed.
[[noreturn]] void end_without_interrupt_thread(int error);

}  // namespace adasmooth
