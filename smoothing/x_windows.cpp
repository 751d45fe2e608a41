// Windows measured in x: the checks of an abscissa, the centred windows, and the centred average's passes over them.
#include "smoothing/x_windows.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "smoothing/series_sums.h"
#include "smoothing/series_view.h"
#include "smoothing/smoothing.h"
#include "smoothing/thread_count.h"
#include "smoothing/working_storage.h"
#include "smoothing/x_windows_internal.h"

namespace adasmooth {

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
  // Each end moves by a sample or two from one sample to the next: the first
  // two steps of each are taken without a branch (a branch on them would
  // guess wrong about half the time on uneven x), the rest by a loop.
  for (std::int64_t i = 1; i <= n; ++i) {
    first += static_cast<std::int64_t>(xs(i) - xs(first) > half_width);
    first += static_cast<std::int64_t>(xs(i) - xs(first) > half_width);
    while (xs(i) - xs(first) > half_width) ++first;
    last = std::max(last, i);
    for (int k = 0; k < 2; ++k) {
      const std::int64_t next = std::min(last + 1, n);
      last += static_cast<std::int64_t>(last < n && xs(next) - xs(i) <= half_width);
    }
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

bool equal_steps(const double* x, std::int64_t n) {
  for (std::int64_t k = 2; k < n; ++k) {
    if (x[k] - x[k - 1] != x[1] - x[0]) return false;
  }
  return true;
}

namespace {

// Running sums of a series: the sum of samples 1..k is t[k] + c[k], t[k] the
// rounded running sum and c[k] what its roundings lost, added up apart from
// it, so that the chain from one sample to the next is a single addition.
struct RunningSums {
  double* t;  // t[0] = c[0] = 0
  double* c;
};

// Fills the running sums of s(1..n); false when one of them is not finite
// (a sample or a running sum that is infinite or NaN), which they would then
// carry into every later window.
bool fill_running_sums(const double* s, std::int64_t n, const RunningSums& sums) {
  double t = 0.0, c = 0.0;
  sums.t[0] = 0.0;
  sums.c[0] = 0.0;
  for (std::int64_t k = 1; k <= n; ++k) {
    const double value = s[k - 1];
    const double sum = t + value;
    // The rounding error of t + value, exact: the larger term minus the sum,
    // plus the smaller term.
    const bool t_larger = std::abs(t) >= std::abs(value);
    const double larger = t_larger ? t : value;
    const double smaller = t_larger ? value : t;
    c += (larger - sum) + smaller;
    t = sum;
    sums.t[k] = t;
    sums.c[k] = c;
  }
  return std::isfinite(t) && std::isfinite(c);
}

// The sum of samples first..last from the running sums, rounded once: the
// difference of the two rounded sums split exactly into value and error, the
// error joined by the difference of what the roundings lost.
double run_sum(const RunningSums& sums, std::int64_t first, std::int64_t last) {
  const double upper = sums.t[last];
  const double lower = -sums.t[first - 1];
  const double difference = upper + lower;
  const double back = difference - upper;
  const double error = (upper - (difference - back)) + (lower - back);
  return difference + (error + (sums.c[last] - sums.c[first - 1]));
}

// The blocks that a per-sample step cuts a series into: one per thread, each
// long enough that starting a thread for it pays.
int block_count(std::int64_t n, int thread_count) {
  constexpr std::int64_t shortest_block = std::int64_t{1} << 15;
  return static_cast<int>(
      std::clamp<std::int64_t>(n / shortest_block, 1, std::max(thread_count, 1)));
}

// The half width M when every window is i - M .. i + M cut off at the ends
// of the series, as on an even grid; -1 otherwise.
std::int64_t symmetric_half_width(const ConstWidths& left, const ConstWidths& right,
                                  std::int64_t n) {
  std::int64_t m = 0;
  for (std::int64_t i = 1; i <= n; ++i) m = std::max<std::int64_t>({m, left(i), right(i)});
  for (std::int64_t i = 1; i <= n; ++i) {
    if (left(i) != std::min(m, i - 1) || right(i) != std::min(m, n - i)) return -1;
  }
  return m;
}

}  // namespace

void running_sum_passes(std::int64_t n, std::int32_t pass_count, const std::int32_t* left,
                        const std::int32_t* right, const double* signal, double* smoothed,
                        int thread_count) {
  if (n <= 0 || pass_count <= 0) return;
  std::vector<double> storage(2 * static_cast<std::size_t>(n + 1));
  const RunningSums sums{storage.data(), storage.data() + n + 1};
  std::vector<double> copy;
  const int blocks = block_count(n, thread_count);
  for (std::int32_t pass = 1; pass <= pass_count; ++pass) {
    const double* input = pass == 1 ? signal : smoothed;
    const bool finite = fill_running_sums(input, n, sums);
    if (!finite) {
      // The window sums are added directly, from a copy when the pass
      // writes its own input.
      if (input == smoothed) {
        copy.assign(input, input + n);
        input = copy.data();
      }
    }
#pragma omp parallel num_threads(blocks)
    {
      const int team = omp_get_num_threads();
      for (int b = omp_get_thread_num(); b < blocks; b += team) {
        const Block block = block_of(n, b, blocks);
        for (std::int64_t i = block.first; i <= block.last; ++i) {
          const std::int64_t first = i - left[i - 1], last = i + right[i - 1];
          const double sum = finite ? run_sum(sums, first, last)
                                    : ordered_sum(input + (first - 1), last - first + 1);
          smoothed[i - 1] = sum * (1.0 / static_cast<double>(last - first + 1));
        }
      }
    }
  }
}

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
  WorkingArray<std::int32_t> widths = working_array<std::int32_t>(2 * static_cast<std::size_t>(n));
  std::int32_t* const left = widths.get();
  std::int32_t* const right = left + n;
  windows_within(x.data(), n, half_width, left, right);

  // Windows of M samples on either side (an even grid) are those of the
  // sample-based average, whose recurrences give its bits; any others take
  // their means from running sums.
  const std::int64_t m =
      equal_steps(x.data(), n) ? symmetric_half_width(ConstWidths(left, n), ConstWidths(right, n), n)
                               : -1;
  if (m >= 0) {
    centred_smooth(y_values, static_cast<std::int32_t>(m), pass_count, y_centred, threads);
  } else {
    running_sum_passes(n, pass_count, left, right, y_values.data(), y_centred.data(), threads);
  }
}

}  // namespace adasmooth
