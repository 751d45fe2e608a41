// Internal to the smoothing core: the argument checks and the window sweep that the calls on x share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "smoothing/x_windows.h"

namespace adasmooth {

// Throws std::invalid_argument unless x holds sample_count finite, strictly
// increasing values, sample_count < 2^31; the message names the first bad x[k].
void check_abscissa(std::span<const double> x, std::size_t sample_count);

// Throws std::invalid_argument unless half_width is finite and >= 0.
void check_half_width(double half_width);

// Throws std::invalid_argument unless 0 <= min_half_width <= half_width.
void check_min_half_width(double min_half_width, double half_width);

// The centred windows of half_width over x(1..n), checked: left[i - 1] and
// right[i - 1] are the samples of sample i's window before and after it. On
// up to thread_count threads, one block of samples each.
void windows_within(const double* x, std::int64_t n, double half_width, std::int32_t* left,
                    std::int32_t* right, int thread_count);

// Whether every step x(k + 1) - x(k) of x(1..n) is the same double.
bool equal_steps(const double* x, std::int64_t n);

// P passes of window means from running sums: every pass replaces sample i by
// the sum of the previous pass's samples i - left(i) .. i + right(i), taken as
// the difference of two compensated running sums and rounded once, times
// 1 / (left(i) + right(i) + 1). A mean's time does not depend on its window
// or on how far the window moved from the one before. The first pass reads
// `signal`, every pass writes `smoothed` (which may be `signal`: a pass takes
// all its sums before it writes). A pass whose input holds an infinity or a
// NaN, or whose running sums overflow, forms each mean by adding the window's
// samples in increasing position instead. On up to thread_count threads, one
// block of samples each, with the same results for every count.
//
// With `gaps` (n values, usually the signal itself), sample k is a gap where
// gaps[k - 1] is a NaN, in every pass: it takes part in no window, and each
// mean is the sum of the window's present samples (a gap counted as 0 in the
// running sums) divided by their count, a NaN where the window holds none.
void running_sum_passes(std::int64_t n, std::int32_t pass_count, const std::int32_t* left,
                        const std::int32_t* right, const double* signal, double* smoothed,
                        int thread_count, const double* gaps = nullptr);

// The windows of the adaptive average on x, as adaptive_smooth_x chooses them
// from the centred average y_centred: fills every field of `result` but the
// noise scale and the residual spread. `working` is n doubles of scratch,
// which ends holding the change measure. centred_left and centred_right,
// when given, are the centred windows of half_width (windows_within's), which
// the call then need not find again.
void choose_windows_x(const double* x, std::int64_t n, const double* y_centred, double half_width,
                      double min_half_width, double* working, AdaptiveResultX& result,
                      int thread_count, const std::int32_t* centred_left = nullptr,
                      const std::int32_t* centred_right = nullptr);

// The noise scale and residual spread of adaptive_smooth_x from the signal
// y(1..n) and its adaptive average, with result.half_width_in_steps as M.
void noise_scale_x(const double* y, const double* y_adaptive, std::int64_t n,
                   std::int32_t pass_count, AdaptiveResultX& result);

}  // namespace adasmooth
