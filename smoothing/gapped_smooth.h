// Internal to the smoothing core: the averages of a series with gaps (NaN samples), whose windows hold only the samples present.
#pragma once

#include <cstdint>
#include <span>

#include "smoothing/adaptive_steps.h"

namespace adasmooth {

// The steps of smooth() for a series that holds a NaN or an infinity, under
// NanPolicy::omit. A NaN sample of `y_values` is a gap: it takes part in no
// window of any pass, in no residual and in no window of the local
// dispersion; the windows stay where they are in sample positions, and every
// output, at a gap too, is formed from the samples of its window that are
// present. An infinity is a value: it reaches only the outputs whose windows
// hold it, since every window mean is formed from the window's own samples
// (a running sum is restarted wherever it could carry a value on).
//
// Every mean of a pass is within 2 units in the last place of the exact mean
// of the present samples of its window in that pass's input (unless the
// window's sum cancels to less than about 1e-12 of the running sum's partial
// sums, whose rounding errors are themselves summed in a double), and the
// centred values at a gap are such means too. The change measure takes the
// centred values at its two ends as they are; the noise scale counts only
// the present samples as N.
//
// Outputs are as smooth() in smoothing.h describes them, before min_count is applied: an
// output whose window holds no present sample is a NaN. `left_half_widths`
// and `right_half_widths` receive the windows of the adaptive average.
// Single-threaded but for the choice of the half widths; allocates its
// working storage (std::bad_alloc when it cannot).
NoiseScale gapped_smooth(std::span<const double> y_values, std::int32_t half_width,
                         std::int32_t min_half_width, std::int32_t pass_count,
                         std::span<double> y_centred, std::span<double> y_adaptive,
                         std::span<double> dispersion, std::int32_t* left_half_widths,
                         std::int32_t* right_half_widths, int thread_count);

// The noise scale of smooth() with gaps: the residuals y - a of the present
// samples of y(1..n) alone, N their count; half_width is the M of the divisor.
NoiseScale gapped_noise_scale(const double* y, const double* y_adaptive, std::int64_t n,
                              double half_width, std::int32_t pass_count);

// The local dispersion of smooth() with gaps: over each adaptive window's
// present samples of y(1..n), divided by noise_scale; NaN for a window of gaps
// alone. On up to thread_count threads, with the same results for every count.
void gapped_dispersion(const double* y, const double* y_adaptive, std::int64_t n,
                       const std::int32_t* left_half_widths, const std::int32_t* right_half_widths,
                       double noise_scale, double* dispersion, int thread_count);

}  // namespace adasmooth
