// The adaptive average with windows measured in x: the change measure, the narrowed windows in steps of the median spacing, then the sample-based passes.

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "smoothing/adaptive_steps.h"
#include "smoothing/local_dispersion.h"
#include "smoothing/series_sums.h"
#include "smoothing/series_view.h"
#include "smoothing/thread_count.h"
#include "smoothing/x_windows.h"
#include "smoothing/x_windows_internal.h"

namespace adasmooth {
namespace {

using Series = SeriesView<double>;
using ConstSeries = SeriesView<const double>;

// The order statistics `middle` and, when `upper` is asked for, middle + 1
// (from 0) of values[0..count), found among the values within a bracket
// [low, high] that a sorted sample of them suggests: a count of the values
// below and within it, then a selection among those within alone, each pass
// over the values on up to `blocks` threads. False (with nothing found) when
// the two do not both lie in the bracket; the values are not changed. The
// statistics are values, so they do not depend on how the work is cut.
bool bracketed_order_statistics(const double* values, std::int64_t count, std::int64_t middle,
                                double* lower, double* upper, int blocks) {
  constexpr std::int64_t sample_count = 4096;
  constexpr std::int64_t margin = 96;  // sample ranks on either side of the middle's
  std::vector<double> sample(static_cast<std::size_t>(sample_count));
  for (std::int64_t j = 0; j < sample_count; ++j)
    sample[static_cast<std::size_t>(j)] = values[j * (count / sample_count)];
  std::sort(sample.begin(), sample.end());
  const std::int64_t rank = middle / (count / sample_count);
  const double low = sample[static_cast<std::size_t>(std::max<std::int64_t>(0, rank - margin))];
  const double high = sample[static_cast<std::size_t>(std::min(sample_count - 1, rank + margin))];
  std::vector<std::int64_t> below(static_cast<std::size_t>(blocks), 0);
  std::vector<std::int64_t> within(static_cast<std::size_t>(blocks), 0);
  for_each_block(count, blocks, [&](int b, const Block& block) {
    std::int64_t under = 0, inside = 0;
    for (std::int64_t k = block.first; k <= block.last; ++k) {
      const double v = values[k - 1];
      under += static_cast<std::int64_t>(v < low);
      inside += static_cast<std::int64_t>(v >= low && v <= high);
    }
    below[static_cast<std::size_t>(b)] = under;
    within[static_cast<std::size_t>(b)] = inside;
  });
  std::int64_t under = 0, inside = 0;
  std::vector<std::int64_t> offset(static_cast<std::size_t>(blocks), 0);
  for (std::size_t b = 0; b < below.size(); ++b) {
    offset[b] = inside;
    under += below[b];
    inside += within[b];
  }
  const std::int64_t last_needed = middle + (upper != nullptr ? 1 : 0);
  if (under > middle || last_needed >= under + inside) return false;
  std::vector<double> bracket(static_cast<std::size_t>(inside));
  for_each_block(count, blocks, [&](int b, const Block& block) {
    double* to = bracket.data() + offset[static_cast<std::size_t>(b)];
    for (std::int64_t k = block.first; k <= block.last; ++k) {
      const double v = values[k - 1];
      if (v >= low && v <= high) *to++ = v;
    }
  });
  const auto at = bracket.begin() + (middle - under);
  std::nth_element(bracket.begin(), at, bracket.end());
  *lower = *at;
  if (upper != nullptr) *upper = *std::min_element(at + 1, bracket.end());
  return true;
}

// The median of the n - 1 steps x(i + 1) - x(i), using `scratch` (n - 1
// doubles); for an even count the mean of the two middle steps, formed as
// lower + (upper - lower) x 0.5 so that two equal steps give that step. 1
// when there is no step. A long series takes the middle steps from a bracket
// (bracketed_order_statistics), on the threads; the same values as a
// selection over all the steps, which any other series takes.
double median_step(const double* x, std::int64_t n, double* scratch, int threads) {
  if (n < 2) return 1.0;
  const std::int64_t steps = n - 1;
  const int blocks = block_count(steps, threads);
  for_each_block(steps, blocks, [&](int, const Block& block) {
    for (std::int64_t k = block.first - 1; k < block.last; ++k) scratch[k] = x[k + 1] - x[k];
  });
  const std::int64_t middle = (steps - 1) / 2;
  const bool even = steps % 2 == 0;
  double lower = 0.0, upper = 0.0;
  constexpr std::int64_t shortest_bracketed = std::int64_t{1} << 17;
  if (steps < shortest_bracketed || !bracketed_order_statistics(scratch, steps, middle, &lower,
                                                                even ? &upper : nullptr, blocks)) {
    std::nth_element(scratch, scratch + middle, scratch + steps);
    lower = scratch[middle];
    if (even) upper = *std::min_element(scratch + middle + 1, scratch + steps);
  }
  if (!even) return lower;
  return lower + (upper - lower) * 0.5;
}

// Whether a distance lies within `bound` steps: distance / step <= bound,
// the quotient rounded. A product of the bound and the step decides every
// case that is not within a relative 2^-40 of the boundary without the
// division; there its rounding cannot change the outcome.
bool within_steps(double distance, double step, double bound) {
  const double product = bound * step;
  if (product >= 0x1p-900 && product <= 0x1p+1000) {
    if (distance < product * (1.0 - 0x1p-40)) return true;
    if (distance > product * (1.0 + 0x1p-40)) return false;
  }
  return distance / step <= bound;
}

// The centred average at distance `half_width` from sample i, toward sample
// `end`, the last sample of i's window on that side: a(end) itself when it
// lies at exactly that distance (always so on an even grid), otherwise the
// straight line from a(end) toward the next sample beyond it, which exists
// since the window is cut off at neither end:
// a(end) + (a(beyond) - a(end)) x ((half_width - |x(end) - x(i)|) / |x(beyond) - x(end)|).
// Only differences of x enter, so a shift of x changes nothing.
double centred_at_distance(const ConstSeries& x, const ConstSeries& a, std::int64_t i,
                           std::int64_t end, double half_width) {
  const bool after = end >= i;
  const double reached = after ? x(end) - x(i) : x(i) - x(end);
  const double short_by = half_width - reached;
  if (short_by == 0.0) return a(end);
  const std::int64_t beyond = after ? end + 1 : end - 1;
  const double gap = after ? x(beyond) - x(end) : x(end) - x(beyond);
  return a(end) + (a(beyond) - a(end)) * (short_by / gap);
}

// The arguments of the narrowing, as the blocks read them.
struct Narrowing {
  std::int64_t n;
  const double* x;
  double step;
  double half_width_in_steps;  // M
  double lower_bound;          // Mmin
  double reciprocal;           // 1 / Q
  const double* change_measure;
  std::int32_t* left;
  std::int32_t* right;
};

// How many of the `full` samples before sample i (after it when `after`) lie
// within `bound` steps of it: the farthest counts first, then a binary search
// over the nearer ones, whose distances fall toward the sample.
std::int32_t side_within(const ConstSeries& x, std::int64_t i, std::int32_t full, bool after,
                         double step, double bound) {
  const auto distance = [&](std::int64_t k) { return after ? x(i + k) - x(i) : x(i) - x(i - k); };
  if (full == 0 || within_steps(distance(full), step, bound)) return full;
  std::int32_t inside = 0;      // within
  std::int32_t outside = full;  // not within
  while (outside - inside > 1) {
    const std::int32_t middle = inside + (outside - inside) / 2;
    if (within_steps(distance(middle), step, bound)) {
      inside = middle;
    } else {
      outside = middle;
    }
  }
  return inside;
}

void narrow_block(const Narrowing& job, std::int64_t first, std::int64_t last) {
  const std::int64_t n = job.n;
  const ConstSeries x(job.x, n);
  const ConstSeries c(job.change_measure, n);
  const SeriesView<std::int32_t> left(job.left, n), right(job.right, n);
  const double full = job.half_width_in_steps;
  for (std::int64_t i = first; i <= last; ++i) {
    // No change is measured after the last sample: it counts as 0 there.
    const double next = i < n ? c(i + 1) : 0.0;
    const double rise = next - c(i);
    const double t = job.reciprocal * c(i);
    const double narrowed = full - full * t;
    // A NaN (Q = 0 or an infinite change) falls to the lower bound.
    const double bound = narrowed > job.lower_bound ? narrowed : job.lower_bound;
    // A zero rise narrows both sides; a NaN rise neither.
    if (rise <= 0.0) left(i) = side_within(x, i, left(i), false, job.step, bound);
    if (rise >= 0.0) right(i) = side_within(x, i, right(i), true, job.step, bound);
  }
}

}  // namespace

void choose_windows_x(const double* x, std::int64_t n, const double* y_centred, double half_width,
                      double min_half_width, double* working, AdaptiveResultX& result, int threads,
                      const std::int32_t* centred_left, const std::int32_t* centred_right) {
  const auto size = static_cast<std::size_t>(n);
  result.half_width = half_width;
  result.min_half_width = min_half_width;
  if (centred_left != nullptr) {
    result.left_half_widths.assign(centred_left, centred_left + n);
    result.right_half_widths.assign(centred_right, centred_right + n);
  } else {
    result.left_half_widths.resize(size);
    result.right_half_widths.resize(size);
  }
  std::int32_t* const left = result.left_half_widths.data();
  std::int32_t* const right = result.right_half_widths.data();
  if (centred_left == nullptr) windows_within(x, n, half_width, left, right, threads);

  // `working` holds the steps, then the change measure.
  const double step = median_step(x, n, working, threads);
  result.median_step = step;
  const double m = half_width / step;
  result.half_width_in_steps = m;
  if (n == 0) return;

  const ConstSeries xs(x, n);
  const ConstSeries a(y_centred, n);
  const Series c(working, n);
  const int blocks = block_count(n, threads);
  // The change is measured where the window is cut off at neither end.
  for_each_block(n, blocks, [&](int, const Block& block) {
    for (std::int64_t i = block.first; i <= block.last; ++i) {
      const bool measured = xs(i) - xs(1) >= half_width && xs(n) - xs(i) >= half_width;
      c(i) = measured ? std::abs(centred_at_distance(xs, a, i, i + right[i - 1], half_width) -
                                 centred_at_distance(xs, a, i, i - left[i - 1], half_width))
                      : +0.0;
    }
  });
  // Q = 0 gives an infinite reciprocal, and every bound then falls to Mmin.
  const double reciprocal = 1.0 / max_change(working, n, threads);
  const Narrowing job{n, x, step, m, min_half_width / step, reciprocal, working, left, right};
  for_each_block(n, blocks,
                 [&](int, const Block& block) { narrow_block(job, block.first, block.last); });
}

AdaptiveResultX adaptive_smooth_x(std::span<const double> x, std::span<const double> y_values,
                                  std::span<const double> y_centred, double half_width,
                                  double min_half_width, std::int32_t pass_count,
                                  std::span<double> y_adaptive, std::span<double> working,
                                  int thread_count) {
  const std::size_t size = y_values.size();
  check_abscissa(x, size);
  if (y_centred.size() != size || y_adaptive.size() != size || working.size() != size)
    throw std::invalid_argument(
        "y_centred, y_adaptive and working must hold as many samples as y_values");
  check_half_width(half_width);
  check_min_half_width(min_half_width, half_width);
  if (pass_count < 1) throw std::invalid_argument("pass_count must be 1 or more");
  const int threads = resolved_thread_count(thread_count);
  const auto n = static_cast<std::int64_t>(size);

  AdaptiveResultX result;
  choose_windows_x(x.data(), n, y_centred.data(), half_width, min_half_width, working.data(),
                   result, threads);
  const std::int32_t* const left = result.left_half_widths.data();
  const std::int32_t* const right = result.right_half_widths.data();
  if (n > 0) {
    if (equal_steps(x.data(), n)) {
      // Windows that move by a sample at a time: the sample-based passes.
      adaptive_passes_from(n, pass_count, left, right, y_values.data(), working.data(),
                           y_adaptive.data(), threads);
    } else {
      // On uneven x a window's ends often step back and forth from one
      // sample to the next (where the change measure's slope changes sign
      // with the jitter of the centred average), and the sample-based passes
      // would sum every such window afresh, at a cost that grows with the
      // width; the running sums cost the same for any window.
      running_sum_passes(n, pass_count, left, right, y_values.data(), y_adaptive.data(), threads);
    }
  }

  noise_scale_x(y_values.data(), y_adaptive.data(), n, pass_count, result);
  return result;
}

void noise_scale_x(const double* y, const double* y_adaptive, std::int64_t n,
                   std::int32_t pass_count, AdaptiveResultX& result) {
  // The noise scale as the sample-based call forms it, with M in steps.
  const double m = result.half_width_in_steps;
  const double count = static_cast<double>(n);
  double square_sum = +0.0;
  if (n >= 1) {
    const double offset = (ordered_sum(y, n) - ordered_sum(y_adaptive, n)) / count;
    square_sum = residual_square_sum(y, y_adaptive, n, offset);
  }
  const double sigma = std::sqrt(square_sum / (count - 1.0));
  const double divisor = (m * std::sqrt(static_cast<double>(pass_count))) * 2.0;
  result.residual_sigma = sigma;
  result.noise_scale = (count * sigma) / divisor;
}

void local_dispersion_x(const AdaptiveResultX& adaptive, std::span<const double> y_adaptive,
                        std::span<double> dispersion, int thread_count) {
  const std::size_t size = adaptive.left_half_widths.size();
  if (adaptive.right_half_widths.size() != size || y_adaptive.size() != size ||
      dispersion.size() != size)
    throw std::invalid_argument(
        "y_adaptive and dispersion must both hold the samples of the adaptive result");
  const int threads = resolved_thread_count(thread_count);
  const DispersionMethod method = adaptive.half_width_in_steps >= exact_dispersion_half_width
                                      ? DispersionMethod::exact
                                      : DispersionMethod::direct;
  local_dispersion_in_parallel(method, static_cast<std::int64_t>(size), adaptive.noise_scale,
                               y_adaptive.data(), adaptive.left_half_widths.data(),
                               adaptive.right_half_widths.data(), dispersion.data(), threads);
}

}  // namespace adasmooth
