// The adaptive moving average: half widths from the change of the centred average, the passes, the noise scale and the local dispersion.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "smoothing/adaptive_steps.h"
#include "smoothing/series_view.h"
#include "smoothing/smoothing.h"

namespace adasmooth {
namespace {

using Series = SeriesView<double>;
using ConstSeries = SeriesView<const double>;
using ConstWidths = SeriesView<const std::int32_t>;

void copy_series(const double* from, double* to, std::int64_t count) {
  if (count > 0) std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(double));
}

}  // namespace

std::int32_t truncate_to_int32(double value) {
  // Written as a range test that a NaN fails; the cast truncates toward zero.
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<std::int32_t>(value);
  return INT32_MIN;
}

double max_change(const double* change_measure, std::int64_t record_count) {
  const ConstSeries c(change_measure, record_count);
  double largest = c(1);
  for (std::int64_t j = 2; j <= record_count; ++j) {
    if (c(j) > largest) largest = c(j);
  }
  return largest;
}

void choose_half_widths(std::int64_t record_count, std::int32_t half_width,
                        std::int32_t min_half_width, const double* centred, double* change_measure,
                        std::int32_t* left_half_widths, std::int32_t* right_half_widths) {
  const std::int64_t n = record_count;
  const std::int64_t m = half_width;
  const std::int32_t lower_bound = std::max(min_half_width, std::int32_t{0});
  const ConstSeries a(centred, n);
  const Series c(change_measure, n);
  const SeriesView<std::int32_t> left(left_half_widths, n);
  const SeriesView<std::int32_t> right(right_half_widths, n);

  for (std::int64_t i = 1; i <= n; ++i) {
    left(i) = half_width;
    right(i) = half_width;
    c(i) = +0.0;
  }
  // The change is measured only where the whole span i-m..i+m lies in the series.
  for (std::int64_t i = m + 1; i <= n - m; ++i) c(i) = std::abs(a(i + m) - a(i - m));
  if (n == 0) return;

  // Q = 0 gives an infinite reciprocal: every t is then a NaN (or 0 x inf) and
  // every narrowed half width falls to the lower bound through the conversion.
  const double reciprocal = 1.0 / max_change(change_measure, record_count);
  const double full = static_cast<double>(m);
  for (std::int64_t i = 1; i <= n; ++i) {
    // No change is measured after the last sample: it counts as 0 there.
    const double next = i < n ? c(i + 1) : 0.0;
    const double rise = next - c(i);
    const double t = reciprocal * c(i);
    const std::int32_t narrowed = std::max(lower_bound, truncate_to_int32(full - full * t));
    // A zero rise sets both sides; a NaN rise sets neither.
    if (rise <= 0.0) left(i) = narrowed;
    if (rise >= 0.0) right(i) = narrowed;
    if (i + right(i) > n) right(i) = static_cast<std::int32_t>(n - i);
    if (left(i) >= i) left(i) = static_cast<std::int32_t>(i - 1);
  }
}

namespace {

// One pass from `source` into `smoothed`, two distinct arrays. Each mean is a
// sum times the rounded reciprocal of the window length. Where both ends of
// the window stay or move forward, the previous window's sum is rebuilt from
// its stored mean, so rounding carries along such runs: every sum here is
// added in plain order, and the pass costs one chain of a multiplication, an
// addition and a multiplication per sample.
void one_pass(std::int64_t n, const ConstWidths& left, const ConstWidths& right,
              const double* source, double* smoothed) {
  const ConstSeries s(source, n);
  const Series a(smoothed, n);
  Window previous = window_of(left, right, 1);
  // Kept in a register: the next sample's update depends on it, and reading
  // it back from the array would lengthen that chain by a store and a load.
  double previous_mean =
      range_sum(s, previous.first, previous.last) * (1.0 / static_cast<double>(previous.length));
  a(1) = previous_mean;
  for (std::int64_t i = 2; i <= n; ++i) {
    const Window current = window_of(left, right, i);
    const double reciprocal = 1.0 / static_cast<double>(current.length);
    const double rebuilt_sum = static_cast<double>(previous.length) * previous_mean;
    double mean;
    if (current.last == previous.last + 1 && current.first == previous.first + 1) [[likely]] {
      // Nearly every window moves by one sample, in and out; each one-term
      // sum still starts from zero, which turns a -0 into +0.
      mean = (((0.0 + s(current.last)) - (0.0 + s(previous.first))) + rebuilt_sum) * reciprocal;
    } else if (current.last < previous.last || current.first < previous.first) {
      mean = reciprocal * range_sum(s, current.first, current.last);
    } else {
      const double entering = range_sum(s, previous.last + 1, current.last);
      const double leaving = range_sum(s, previous.first, current.first - 1);
      mean = ((entering - leaving) + rebuilt_sum) * reciprocal;
    }
    a(i) = mean;
    previous_mean = mean;
    previous = current;
  }
}

// Runs the passes from `first_input`, writing `buffer` and `smoothed` in turn
// so that the last pass writes `smoothed`; pass k reads what pass k - 1 wrote.
// first_input may be `buffer` only when the first pass writes `smoothed`.
void alternating_passes(std::int64_t n, std::int32_t pass_count, const ConstWidths& left,
                        const ConstWidths& right, const double* first_input, double* buffer,
                        double* smoothed) {
  const double* input = first_input;
  for (std::int32_t remaining = pass_count; remaining >= 1; --remaining) {
    double* output = remaining % 2 == 1 ? smoothed : buffer;
    one_pass(n, left, right, input, output);
    input = output;
  }
}

}  // namespace

void adaptive_passes(std::int64_t record_count, std::int32_t pass_count,
                     const std::int32_t* left_half_widths, const std::int32_t* right_half_widths,
                     double* source, double* smoothed) {
  const std::int64_t n = record_count;
  if (n == 0 || pass_count <= 0) return;
  const ConstWidths left(left_half_widths, n);
  const ConstWidths right(right_half_widths, n);
  // The first pass must not write its own input: with an even count the
  // passes end in `source`, and one copy brings the result to `smoothed`.
  if (pass_count % 2 == 1) {
    alternating_passes(n, pass_count, left, right, source, source, smoothed);
    copy_series(smoothed, source, n);
  } else {
    alternating_passes(n, pass_count, left, right, source, smoothed, source);
    copy_series(source, smoothed, n);
  }
}

void adaptive_passes_from(std::int64_t record_count, std::int32_t pass_count,
                          const std::int32_t* left_half_widths,
                          const std::int32_t* right_half_widths, const double* signal,
                          double* scratch, double* smoothed) {
  const std::int64_t n = record_count;
  if (n == 0 || pass_count <= 0) return;
  alternating_passes(n, pass_count, ConstWidths(left_half_widths, n),
                     ConstWidths(right_half_widths, n), signal, scratch, smoothed);
}

NoiseScale noise_scale(std::int64_t record_count, std::int32_t half_width, std::int32_t pass_count,
                       const double* y_values, const double* y_adaptive) {
  const double n = static_cast<double>(record_count);
  double square_sum = +0.0;
  if (record_count >= 1) {
    // The offset is the difference of the two sums, not the sum of differences.
    const double offset =
        (ordered_sum(y_values, record_count) - ordered_sum(y_adaptive, record_count)) / n;
    square_sum = residual_square_sum(y_values, y_adaptive, record_count, offset);
  }
  const double sigma = std::sqrt(square_sum / (n - 1.0));
  const double divisor =
      (static_cast<double>(half_width) * std::sqrt(static_cast<double>(pass_count))) * 2.0;
  return {sigma, (n * sigma) / divisor};
}

AdaptiveResult::AdaptiveResult(std::size_t record_count, std::int32_t half_width)
    : record_count_(record_count),
      half_width_(half_width),
      left_(std::make_unique_for_overwrite<std::int32_t[]>(record_count)),
      right_(std::make_unique_for_overwrite<std::int32_t[]>(record_count)) {}

AdaptiveResult adaptive_smooth(std::span<const double> y_values, std::span<const double> y_centred,
                               std::int32_t half_width, std::int32_t min_half_width,
                               std::int32_t pass_count, std::span<double> y_adaptive,
                               std::span<double> working) {
  const std::size_t size = y_values.size();
  if (y_centred.size() != size || y_adaptive.size() != size || working.size() != size)
    throw std::invalid_argument(
        "y_centred, y_adaptive and working must hold as many samples as y_values");
  if (half_width < 0) throw std::invalid_argument("half_width must be 0 or more");
  if (min_half_width < 0 || min_half_width > half_width)
    throw std::invalid_argument("min_half_width must lie between 0 and half_width");
  if (pass_count < 1) throw std::invalid_argument("pass_count must be 1 or more");

  const auto n = static_cast<std::int64_t>(size);
  AdaptiveResult result(size, half_width);
  std::int32_t* const left = result.left_.get();
  std::int32_t* const right = result.right_.get();
  choose_half_widths(n, half_width, min_half_width, y_centred.data(), working.data(), left, right);
  // The first pass reads the signal itself and the passes alternate between
  // `working` and `y_adaptive`, ending in `y_adaptive`: the results are those
  // of copying the signal into `working` and each pass's result back into it,
  // without the copies.
  adaptive_passes_from(n, pass_count, left, right, y_values.data(), working.data(),
                       y_adaptive.data());

  const NoiseScale scale =
      noise_scale(n, half_width, pass_count, y_values.data(), y_adaptive.data());
  result.residual_sigma_ = scale.residual_sigma;
  result.noise_scale_ = scale.noise_scale;
  return result;
}

}  // namespace adasmooth
