// The sums of the smoothing core whose grouping is free: one small function per kind of sum.
#pragma once

#include <cstdint>

namespace adasmooth {

// Every sum here starts from zero and adds its terms in increasing position; a
// count <= 0 gives +0.0. The grouping of these additions is the only freedom the
// results have, so a faster grouping (several accumulators) belongs in here and
// nowhere else.

// values[0] + values[1] + ... + values[count - 1].
inline double series_sum(const double* values, std::int64_t count) {
  double sum = 0.0;
  for (std::int64_t k = 0; k < count; ++k) sum += values[k];
  return sum;
}

// The sum of the squares values[k] * values[k], each product rounded first.
inline double sum_of_squares(const double* values, std::int64_t count) {
  double sum = 0.0;
  for (std::int64_t k = 0; k < count; ++k) sum += values[k] * values[k];
  return sum;
}

// The sum of the squared offset-corrected residuals r = (y - a) - offset.
inline double residual_square_sum(const double* y, const double* a, std::int64_t count,
                                  double offset) {
  double sum = 0.0;
  for (std::int64_t k = 0; k < count; ++k) {
    const double r = (y[k] - a[k]) - offset;
    sum += r * r;
  }
  return sum;
}

}  // namespace adasmooth
