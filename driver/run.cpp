// The whole of one run: from "datos.dat" to the two result files.
#include "driver/run.h"

namespace adasmooth {

void run_main() {}

}  // namespace adasmooth
