// The whole of one run: from "datos.dat" to the two result files.
#pragma once

#include <cstdint>

#include "driver/run_input.h"

namespace adasmooth {

class Channel;

// Skips the first record of the data file open on `input` and loads its pairs
// into positions 1, 2, ... of the two arrays (of series_capacity values each)
// until the end of the file; returns how many were loaded. A failed read, or a
// pair beyond the capacity, raises its failure on `input`.
std::int32_t load_series(Channel& input, double* x_values, double* y_values);

// Reads the control file, loads the series, smooths it, writes the results and
// ends the process. Every failure of the run rises here as a RunFailure: only
// run_main reports it (on standard error, failure_report), closes the other
// channels and ends the process with the condition's exit status. After a
// complete run it closes every channel and ends with 0; a failure to close
// then is the run's failure (close_error). The other ends are in run_end.h.
[[noreturn]] void run_main();

}  // namespace adasmooth
