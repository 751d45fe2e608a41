// The whole of one run: from "datos.dat" to the two result files.
#pragma once

namespace adasmooth {

// Reads the control file, loads the series, smooths it and writes the results.
// Every failure ends the process through the condition report; it returns only
// after a complete run.
void run_main();

}  // namespace adasmooth
