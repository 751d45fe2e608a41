// Writing the two result files, once both are open and checked.
#pragma once

#include <cstdint>

namespace adasmooth {

// Writes the result records of samples 1 to `record_count`: (x, centred) to
// channel 1 and (x, adaptive, dispersion) to channel 2, alternately. A failed
// write raises its failure.
void write_results(std::int32_t record_count, const double* x_values, const double* y_centred,
                   const double* y_adaptive, const double* dispersion);

}  // namespace adasmooth
