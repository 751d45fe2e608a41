// Windows measured in the abscissa x: the centred and the adaptive average of a series sampled at uneven x.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "smoothing/smoothing.h"

namespace adasmooth {

// Every call here takes the abscissa `x` beside the series: x.size() ==
// y.size(), every x finite and strictly increasing (x[k] > x[k - 1]), sample i
// at element i - 1 as in smoothing.h. The widths are lengths in the units of
// x: finite, 0 <= min_half_width <= half_width. Bad arguments throw
// std::invalid_argument with a one-line what() naming the argument and, for
// x, the first bad element x[k], before any output is written.
//
// The distance of two samples is the difference of their x values as the
// arithmetic rounds it. So shifting every x by a constant that keeps every x
// (and hence every difference) the same exact values changes no result. On an
// exact grid, x = a + k d with a, d and every x exact doubles and the widths
// whole multiples of d, every result has the bits of the sample-based call of
// smoothing.h with M = half_width / d and Mmin = min_half_width / d.

// The centred windows: sample i's window holds the samples j with
// |x(j) - x(i)| <= half_width (closed on both sides), cut off at the ends of
// the series. Writes left[i - 1] = i - first and right[i - 1] = last - i, the
// window's half widths in samples. O(N) for any width. Checks the arguments
// as above (the spans all of one size); N must stay below 2^31.
void centred_windows(std::span<const double> x, double half_width, std::span<std::int32_t> left,
                     std::span<std::int32_t> right);

// The iterated centred moving average over the windows of centred_windows: P
// times, every sample is replaced by the mean of the previous pass's values
// within half_width of it in x. Where every step x(k + 1) - x(k) is the same
// double and every window holds M samples on either side (cut off at the
// ends), this is centred_smooth with that M, to the bit. Elsewhere each mean
// is the window's sum, the difference of two compensated running sums of the
// pass's input rounded once, times 1 / (window length): a time per sample
// that no width changes, and no rounding carried from one sample to the
// next. A pass whose input holds an infinity or a NaN (or whose running sums
// overflow) adds each window's samples in increasing position instead, so a
// non-finite value reaches only the windows that hold it.
//
// Domain: as above; pass_count >= 1; thread_count >= 0 (0: all CPUs).
// y_centred may be y_values itself; otherwise the two must not overlap.
void centred_smooth_x(std::span<const double> x, std::span<const double> y_values,
                      double half_width, std::int32_t pass_count, std::span<double> y_centred,
                      int thread_count = 0);

// What the adaptive average on x hands on: the noise scale and the residual
// spread, the lengths it worked with, and every sample's window in samples.
struct AdaptiveResultX {
  // K = (N x sigma) / ((M x sqrt P) x 2), with M = half_width_in_steps.
  double noise_scale = 0.0;
  double residual_sigma = 0.0;
  // The half width and its lower bound in the units of x, as called.
  double half_width = 0.0;
  double min_half_width = 0.0;
  // The median of the N - 1 steps x(i + 1) - x(i) (the mean of the two middle
  // ones for an even count; 1 when N < 2), and half_width / that step: the M
  // of the noise scale and of the narrowing rule.
  double median_step = 1.0;
  double half_width_in_steps = 0.0;
  // L(i) and R(i) at element i - 1: sample i's window is i - L(i) .. i + R(i).
  std::vector<std::int32_t> left_half_widths;
  std::vector<std::int32_t> right_half_widths;
};

// The adaptive moving average with windows measured in x. With the centred
// windows of half_width (above), D = median_step, M = half_width / D and Mmin
// = min_half_width / D:
// - change measure C(i) = |a(x(i) + half_width) - a(x(i) - half_width)| of
//   the centred average `a` (what centred_smooth_x wrote, passed as
//   y_centred), taken where sample i's window is cut off at neither end
//   (x(i) - x(1) >= half_width and x(N) - x(i) >= half_width), 0 elsewhere;
//   a between two samples is the straight line between them, and a at a
//   sample is that sample's value (so on a grid C(i) = |a(i + M) - a(i - M)|);
// - Q, the largest C, and 1 / Q as in adaptive_smooth;
// - at every sample, with d = C(i + 1) - C(i) (C(N + 1) = 0) and t = (1 / Q) x
//   C(i), the narrowed half width v = M - M x t in steps, at least Mmin; the
//   left side (d <= 0) or the right side (d >= 0), or both (d = 0), keeps the
//   samples of its centred side whose distance over D is at most v; a side
//   not narrowed keeps its centred side;
// - then P passes of means over those windows. Where every step x(k + 1) -
//   x(k) is the same double, they are the sample-based passes over L and R.
//   Elsewhere a window's ends may step back and forth from sample to sample
//   (the change measure's slope changes sign with the jitter that uneven
//   sampling gives the centred average), so every mean is instead the
//   window's sum, taken from compensated running sums of the pass's input
//   and rounded once, times 1 / w(i): a time per sample that no width or
//   movement changes (with the same fallback for input that is not finite
//   as centred_smooth_x);
// - the noise scale and (local_dispersion_x below) the local dispersion as
//   the sample-based call forms them from L and R, with M in steps.
// On a grid this is the sample-based rule: a distance of k steps is k, and
// k <= v holds exactly when k <= max(Mmin, trunc(M - M x t)).
//
// Domain: as above, every span of one size; pass_count >= 1; thread_count >=
// 0. y_adaptive and working (N doubles of scratch) overlap neither each other
// nor the inputs.
AdaptiveResultX adaptive_smooth_x(std::span<const double> x, std::span<const double> y_values,
                                  std::span<const double> y_centred, double half_width,
                                  double min_half_width, std::int32_t pass_count,
                                  std::span<double> y_adaptive, std::span<double> working,
                                  int thread_count = 0);

// The local dispersion over the windows of `adaptive`, as local_dispersion of
// smoothing.h forms it; y_adaptive is the output of the same call, unchanged.
void local_dispersion_x(const AdaptiveResultX& adaptive, std::span<const double> y_adaptive,
                        std::span<double> dispersion, int thread_count = 0);

// The whole computation on x in one call, as smooth() of smoothing.h on
// samples: the centred average, the adaptive one, the noise scale and the
// local dispersion, with working storage of its own.
struct SmoothingParametersX {
  double half_width = 0.0;      // in the units of x, finite, >= 0
  double min_half_width = 0.0;  // 0 <= min_half_width <= half_width
  std::int32_t pass_count = 1;  // P >= 1
  NanPolicy nan_policy = NanPolicy::omit;
  // An output is a NaN where its window (the centred one for the centred
  // average, the adaptive one for the adaptive average and the dispersion)
  // holds fewer present samples than this; >= 1, with no upper bound, since
  // a window measured in x may hold any number of samples.
  std::int32_t min_count = 1;
};

// - On an exact grid (every step x(k + 1) - x(k) the same double d, both
//   widths whole multiples m d and mmin d of it, and every centred window
//   i - m .. i + m cut off at the ends), this is smooth() with M = m and
//   Mmin = mmin, gaps, infinities and min_count alike, bit for bit.
// - Elsewhere, a series without NaN (or any series under NanPolicy::propagate)
//   takes centred_smooth_x, adaptive_smooth_x and local_dispersion_x.
// - Elsewhere, under NanPolicy::omit a NaN sample is a gap as smooth()
//   defines it: it takes part in no window of any pass, in no residual and in
//   no window of the local dispersion; the windows stay where x puts them,
//   and every output (at a gap too) is formed from its window's present
//   samples: each mean their sum from compensated running sums (a gap counted
//   as 0) over their count, NaN where none is present. The change measure
//   takes the centred values as they are; the noise scale's N is the count of
//   present samples, its M half_width / median_step.
// Checks its arguments as the calls above do (std::invalid_argument, one
// line); the outputs hold N samples each and overlap nothing.
AdaptiveResultX smooth_x(std::span<const double> x, std::span<const double> y_values,
                         const SmoothingParametersX& parameters, const SmoothingOutputs& outputs,
                         int thread_count = 0);

}  // namespace adasmooth
