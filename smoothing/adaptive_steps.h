// Internal to the smoothing core: the steps of the adaptive average one by one, for its tests and benchmarks.
#pragma once

#include <cstdint>

#include "smoothing/instruction_set.h"

namespace adasmooth {

// All arrays below are series arrays with sample i at element i - 1; only
// samples 1..sample_count are read or written. sample_count >= 0 throughout.

// A double to a 4-byte integer by truncation toward zero; a NaN, an infinity or a
// value outside the 4-byte range gives -2147483648.
std::int32_t truncate_to_int32(double value);

// The largest change measure: the first value, replaced by each later value that
// compares greater. A NaN is thus never taken after the first sample and, at the
// first, never replaced. sample_count >= 1. On up to thread_count threads, each
// finding the largest of one block, combined in the order of the series into
// the one sweep's value.
double max_change(const double* change_measure, std::int64_t sample_count, int thread_count = 1);

// Chooses every sample's left and right half widths from the centred average
// `centred`, using `change_measure` as working storage for the change measure
// (left in it on return). half_width >= 0; a negative min_half_width counts as
// 0. On return 0 <= left(i) <= i - 1 and 0 <= right(i) <= sample_count - i, so
// every window lies within the series; with min_half_width <= half_width, no
// half width exceeds half_width either. The centred average is read only where
// the change measure is taken (sample_count > 2 x half_width). Runs on up to
// thread_count threads, one block of samples each, with the one thread's results.
void choose_half_widths(std::int64_t sample_count, std::int32_t half_width,
                        std::int32_t min_half_width, const double* centred, double* change_measure,
                        std::int32_t* left_half_widths, std::int32_t* right_half_widths,
                        int thread_count = 1);

// Runs `pass_count` smoothing passes over the windows left(i)..right(i) chosen
// above, without copying a series: the first pass reads `signal`, which is
// never written, and the passes write `scratch` and `smoothed` in turn, so that
// the last one writes `smoothed`. `scratch` is left with an earlier pass's
// result, or untouched when pass_count <= 1; pass_count <= 0 runs none and
// writes nothing. The three arrays are distinct. The passes run as a pipeline
// on up to thread_count threads, with the one thread's results.
void adaptive_passes_from(std::int64_t sample_count, std::int32_t pass_count,
                          const std::int32_t* left_half_widths,
                          const std::int32_t* right_half_widths, const double* signal,
                          double* scratch, double* smoothed, int thread_count = 1);

// The spread sigma of the residuals of the signal `y_values` against the
// adaptive average `y_adaptive`, and the noise scale K = (N x sigma) / ((M x
// sqrt P) x 2) formed from it. Infinities and NaNs follow from zero divisors
// and negative roots as the arithmetic gives them.
struct NoiseScale {
  double residual_sigma;
  double noise_scale;
};
// `signal_sum` and `adaptive_sum` are SY and SA, the sums of the signal and of
// the adaptive average in increasing position, which the adaptive passes form
// as they go.
NoiseScale noise_scale_from_sums(std::int64_t sample_count, std::int32_t half_width,
                                 std::int32_t pass_count, const double* y_values,
                                 const double* y_adaptive, double signal_sum, double adaptive_sum);

}  // namespace adasmooth
