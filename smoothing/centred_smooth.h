// The iterated centred moving average with windows cut off at both ends of the series.
#pragma once

#include <cstdint>

namespace adasmooth {

// Replaces every value of a series by the mean of the values within `half_width`
// positions on either side of it (the window cut off at the ends), `pass_count`
// times, each pass smoothing the output of the one before.
//
// `y_values` and `y_smoothed` are series arrays of `capacity` values; sample i
// (numbered from 1) is element i - 1. Samples 1..record_count of `y_values` are
// read, never written; samples 1..record_count of `y_smoothed` are written.
// pass_count <= 0 writes nothing. Out-of-domain arguments never make it touch an
// element outside 1..record_count or beyond capacity: negative half_width,
// negative record_count or record_count > capacity write nothing; a series
// shorter than 2 x half_width gets the cut-off window mean computed directly.
void centred_smooth(std::int32_t capacity, std::int32_t record_count, const double* y_values,
                    std::int32_t half_width, std::int32_t pass_count, double* y_smoothed);

}  // namespace adasmooth
