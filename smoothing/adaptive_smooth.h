// The adaptive moving average, its noise scale and the local dispersion of every sample.
#pragma once

#include <cstdint>

namespace adasmooth {

// Smooths `y_values` with a window of its own for every sample, narrowed toward
// the side where the centred average changes strongly, in `pass_count` passes;
// then writes the noise scale as one free-form record on the console channel and
// fills `dispersion` with the local dispersion of every sample.
//
// All three arrays are series arrays of `capacity` values, sample i at element
// i - 1; samples 1..record_count of `y_adaptive` and `dispersion` are written.
// Arguments outside the domain (negative counts or widths, min_half_width >
// half_width, record_count > capacity) never make it touch an element outside
// 1..record_count: a negative half_width or record_count, or record_count >
// capacity, writes nothing at all, not even the console record; a negative
// min_half_width counts as 0; min_half_width > half_width lets windows grow to
// 2 x min_half_width + 1 samples within the series; pass_count <= 0 runs no pass,
// so the adaptive average is the signal itself.
void adaptive_smooth(std::int32_t capacity, std::int32_t record_count, std::int32_t half_width,
                     std::int32_t min_half_width, std::int32_t pass_count,
                     const double* y_values, double* y_adaptive, double* dispersion);

}  // namespace adasmooth
