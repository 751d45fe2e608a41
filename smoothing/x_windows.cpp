// Windows measured in x: the checks of an abscissa, the centred windows, and the centred average's passes over them.
#include "smoothing/x_windows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "smoothing/pass_pipeline.h"
#include "smoothing/series_view.h"
#include "smoothing/thread_count.h"
#include "smoothing/working_storage.h"
#include "smoothing/x_windows_internal.h"

namespace adasmooth {

using Series = SeriesView<double>;
using ConstSeries = SeriesView<const double>;
using ConstWidths = SeriesView<const std::int32_t>;

void check_abscissa(std::span<const double> x, std::size_t record_count) {
  if (x.size() != record_count)
    throw std::invalid_argument("x must hold as many values as y_values (" +
                                std::to_string(x.size()) + " against " +
                                std::to_string(record_count) + ")");
  if (record_count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::invalid_argument("x and y_values must hold fewer than 2^31 samples");
  for (std::size_t k = 0; k < x.size(); ++k) {
    if (!std::isfinite(x[k]))
      throw std::invalid_argument("x must be finite: x[" + std::to_string(k) + "] is " +
                                  (std::isnan(x[k]) ? "NaN" : "infinite"));
    if (k > 0 && !(x[k] > x[k - 1]))
      throw std::invalid_argument("x must increase strictly: x[" + std::to_string(k) +
                                  "] is not greater than x[" + std::to_string(k - 1) + "]");
  }
}

void check_half_width(double half_width) {
  if (!(half_width >= 0.0) || !std::isfinite(half_width))
    throw std::invalid_argument("half_width must be a finite length of 0 or more");
}

void check_min_half_width(double min_half_width, double half_width) {
  if (!(min_half_width >= 0.0 && min_half_width <= half_width))
    throw std::invalid_argument("min_half_width must lie between 0 and half_width");
}

void windows_within(const double* x, std::int64_t n, double half_width, std::int32_t* left,
                    std::int32_t* right) {
  const ConstSeries xs(x, n);
  std::int64_t first = 1;
  std::int64_t last = 1;
  for (std::int64_t i = 1; i <= n; ++i) {
    while (xs(i) - xs(first) > half_width) ++first;
    last = std::max(last, i);
    while (last < n && xs(last + 1) - xs(i) <= half_width) ++last;
    left[i - 1] = static_cast<std::int32_t>(i - first);
    right[i - 1] = static_cast<std::int32_t>(last - i);
  }
}

void centred_windows(std::span<const double> x, double half_width, std::span<std::int32_t> left,
                     std::span<std::int32_t> right) {
  check_abscissa(x, left.size());
  if (right.size() != left.size())
    throw std::invalid_argument("left and right must hold as many values as x");
  check_half_width(half_width);
  windows_within(x.data(), static_cast<std::int64_t>(x.size()), half_width, left.data(),
                 right.data());
}

namespace {

// The sum of positions first..last (first <= last) that a recurrence adds or
// takes off: a single sample is its own value (so a -0 stays -0, as the
// sample-based recurrences read it), more are added in increasing position.
double moving_sum(const ConstSeries& w, std::int64_t first, std::int64_t last) {
  double sum = w(first);
  for (std::int64_t k = first + 1; k <= last; ++k) sum += w(k);
  return sum;
}

// The mean of sample i's window summed afresh: the sum in increasing
// position times the rounded reciprocal of the window's length.
double fresh_mean(const ConstSeries& w, const Window& window) {
  return range_sum(w, window.first, window.last) * (1.0 / static_cast<double>(window.length));
}

// The mean of window `current` from the mean of window `previous`, both ends
// of which it lies at or after. The operations are fixed: on an even grid
// these are exactly the growing, interior and shrinking recurrences of the
// sample-based pass, and the general case the one form that reduces to them.
// - the same window: the same mean;
// - the same length: (entering - leaving) x (1 / length) + previous mean;
// - only samples entering: (old length x previous mean + entering) / length;
// - only samples leaving: (old length x previous mean - leaving) / length;
// - both, the length changed: (old length x previous mean + (entering -
//   leaving)) / length.
double next_mean(const ConstSeries& w, const Window& previous, double previous_mean,
                 const Window& current) {
  const bool enters = current.last > previous.last;
  const bool leaves = current.first > previous.first;
  if (!enters && !leaves) return previous_mean;
  if (current.length == previous.length) {
    return (moving_sum(w, previous.last + 1, current.last) -
            moving_sum(w, previous.first, current.first - 1)) *
               (1.0 / static_cast<double>(current.length)) +
           previous_mean;
  }
  const double rebuilt = static_cast<double>(previous.length) * previous_mean;
  const double length = static_cast<double>(current.length);
  if (!leaves) return (rebuilt + moving_sum(w, previous.last + 1, current.last)) / length;
  if (!enters) return (rebuilt - moving_sum(w, previous.first, current.first - 1)) / length;
  return (rebuilt + (moving_sum(w, previous.last + 1, current.last) -
                     moving_sum(w, previous.first, current.first - 1))) /
         length;
}

// Samples first..last (2 <= first) by next_mean, each from the one before.
void recurrence_run(const ConstSeries& w, const ConstWidths& left, const ConstWidths& right,
                    std::int64_t first, std::int64_t last, const Series& ys) {
  Window previous = window_of(left, right, first - 1);
  double mean = ys(first - 1);
  for (std::int64_t i = first; i <= last; ++i) {
    const Window current = window_of(left, right, i);
    mean = next_mean(w, previous, mean, current);
    ys(i) = mean;
    previous = current;
  }
}

// One pass in two runs: from the left, sample 1 summed afresh and every later
// one by next_mean up to the sample before `tail_start`, the first window cut
// off at the right end (n + 1 when none is); then from tail_start, summed
// afresh, to the end. The left run goes a chunk at a time, each published to
// the pass after this one; the right run needs the whole input.
void recurrence_pass(const ConstSeries& w, const ConstWidths& left, const ConstWidths& right,
                     std::int64_t tail_start, const Series& ys, const PassStage& stage) {
  const std::int64_t n = w.count();
  for (std::int64_t first = 1; first < tail_start;) {
    const std::int64_t last = std::min(tail_start - 1, first + pipeline_chunk - 1);
    stage.await(last);
    if (first == 1) ys(1) = fresh_mean(w, window_of(left, right, 1));
    recurrence_run(w, left, right, std::max<std::int64_t>(first, 2), last, ys);
    stage.publish(last);
    first = last + 1;
  }
  stage.await(n);
  if (tail_start <= n) {
    ys(tail_start) = fresh_mean(w, window_of(left, right, tail_start));
    recurrence_run(w, left, right, tail_start + 1, n, ys);
  }
  stage.publish(n);
}

// One pass where the width rivals the series (three or more windows hold all
// of it): every window then holds the first or the last sample, and each mean
// is its window's sum divided by its length, the sums of windows from the
// first sample added upward and those of windows to the last sample downward,
// one sweep each. On a grid these are the windows and the operations of the
// sample-based pass over a series shorter than two half widths.
void whole_series_pass(const ConstSeries& w, const ConstWidths& left, const ConstWidths& right,
                       const Series& ys) {
  const std::int64_t n = w.count();
  double sum = 0.0;
  std::int64_t summed_to = 0;
  for (std::int64_t i = 1; i <= n; ++i) {
    const Window window = window_of(left, right, i);
    if (window.first != 1) continue;
    while (summed_to < window.last) sum += w(++summed_to);
    ys(i) = sum / static_cast<double>(window.length);
  }
  sum = 0.0;
  std::int64_t summed_from = n + 1;
  for (std::int64_t i = n; i >= 1; --i) {
    const Window window = window_of(left, right, i);
    if (window.first == 1) continue;
    while (summed_from > window.first) sum += w(--summed_from);
    ys(i) = sum / static_cast<double>(window.length);
  }
}

}  // namespace

void centred_smooth_x(std::span<const double> x, std::span<const double> y_values,
                      double half_width, std::int32_t pass_count, std::span<double> y_centred,
                      int thread_count) {
  check_abscissa(x, y_values.size());
  if (y_centred.size() != y_values.size())
    throw std::invalid_argument("y_centred must hold as many samples as y_values");
  check_half_width(half_width);
  if (pass_count < 1) throw std::invalid_argument("pass_count must be 1 or more");
  const int threads = resolved_thread_count(thread_count);

  const auto n = static_cast<std::int64_t>(y_values.size());
  if (n == 0) return;
  double* const y_smoothed = y_centred.data();
  const bool in_place = y_values.data() == y_smoothed;

  WorkingArray<std::int32_t> widths = working_array<std::int32_t>(2 * static_cast<std::size_t>(n));
  std::int32_t* const left = widths.get();
  std::int32_t* const right = left + n;
  windows_within(x.data(), n, half_width, left, right);
  const ConstWidths left_widths(left, n), right_widths(right, n);
  const ConstSeries xs(x.data(), n);

  std::int64_t tail_start = n + 1;
  while (tail_start > 1 && xs(n) - xs(tail_start - 1) < half_width) --tail_start;
  std::int64_t whole_windows = 0;
  std::int64_t reach = 0;
  for (std::int64_t i = 1; i <= n; ++i) {
    if (left_widths(i) == i - 1 && right_widths(i) == n - i) ++whole_windows;
    reach = std::max<std::int64_t>({reach, left_widths(i), right_widths(i)});
  }
  const bool whole_series = whole_windows >= 3;

  WorkingArray<double> working;
  if (pass_count >= 2 || in_place)
    working = working_array<double>(static_cast<std::size_t>(n), threads);

  // The passes alternate between the output and the working series, the last
  // writing the output, as in centred_smooth.
  const bool flipped = in_place && pass_count % 2 == 1;
  const auto output_of = [&](std::int64_t pass) -> double* {
    const bool last_parity = (pass_count - pass) % 2 == 0;
    return last_parity != flipped ? y_smoothed : working.get();
  };
  const auto input_of = [&](std::int64_t pass) -> const double* {
    return pass == 1 ? y_values.data() : output_of(pass - 1);
  };
  const auto pass = [&](std::int64_t k, const PassStage& stage) {
    const ConstSeries w(input_of(k), n);
    const Series ys(output_of(k), n);
    if (whole_series) {
      stage.await(n);
      whole_series_pass(w, left_widths, right_widths, ys);
      stage.publish(n);
    } else {
      recurrence_pass(w, left_widths, right_widths, tail_start, ys, stage);
    }
  };
  run_pipelined(pass_count, threads, n, reach, pass);
  if (output_of(pass_count) != y_smoothed) {
    std::memcpy(y_smoothed, output_of(pass_count), static_cast<std::size_t>(n) * sizeof(double));
  }
}

}  // namespace adasmooth
