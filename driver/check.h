// adasmooth --check: what a run would read from datos.dat and the data file, told to the user, with nothing changed.
#pragma once

#include <optional>
#include <string>

namespace adasmooth {

// The report and the exit status of a check.
struct CheckReport {
  std::string text;  // lines ending with a line feed
  int status = 0;    // 0: nothing to note; 1: a note, or the run would fail
};

// Reads "datos.dat" and the data file that it names, relative to
// `working_directory`, through the run's own read statements and conditions,
// and says what a run would read and where it would stop. Opens files for
// reading only and looks at the result files only through their status, so
// that nothing in the folder changes. Computes nothing.
CheckReport check_run_input(const std::optional<std::string>& working_directory);

}  // namespace adasmooth
