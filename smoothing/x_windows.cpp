// Windows measured in x: the checks of an abscissa, the centred windows, and the centred average's passes over them.
#include "smoothing/x_windows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/thread_team.h"
#include "smoothing/series_sums.h"
#include "smoothing/series_view.h"
#include "smoothing/smoothing.h"
#include "smoothing/thread_count.h"
#include "smoothing/working_storage.h"
#include "smoothing/x_windows_internal.h"

namespace adasmooth {

using ConstSeries = SeriesView<const double>;
using ConstWidths = SeriesView<const std::int32_t>;

void check_abscissa(std::span<const double> x, std::size_t sample_count) {
  if (x.size() != sample_count)
    throw std::invalid_argument("x must hold as many values as y_values (" +
                                std::to_string(x.size()) + " against " +
                                std::to_string(sample_count) + ")");
  if (sample_count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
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

namespace {

// The windows of samples from..to, found from the window of sample `from`
// (by a binary search at each end) and then by moving each end along.
void windows_of_block(const ConstSeries& xs, std::int64_t n, double half_width, std::int64_t from,
                      std::int64_t to, std::int32_t* left, std::int32_t* right) {
  // The first sample within half_width before `from`, and the last after it.
  std::int64_t low = 1, high = from;
  while (low < high) {
    const std::int64_t middle = low + (high - low) / 2;
    if (xs(from) - xs(middle) > half_width)
      low = middle + 1;
    else
      high = middle;
  }
  std::int64_t first = low;
  low = from;
  high = n;
  while (low < high) {
    const std::int64_t middle = high - (high - low) / 2;
    if (xs(middle) - xs(from) <= half_width)
      low = middle;
    else
      high = middle - 1;
  }
  std::int64_t last = low;
  // Each end moves by a sample or two from one sample to the next: the first
  // two steps of each are taken without a branch (a branch on them would
  // guess wrong about half the time on uneven x), the rest by a loop.
  for (std::int64_t i = from; i <= to; ++i) {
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

}  // namespace

void windows_within(const double* x, std::int64_t n, double half_width, std::int32_t* left,
                    std::int32_t* right, int thread_count) {
  const ConstSeries xs(x, n);
  const int blocks = block_count(n, thread_count);
  for_each_block(n, blocks, [&](int, const Block& block) {
    if (block.first <= block.last)
      windows_of_block(xs, n, half_width, block.first, block.last, left, right);
  });
}

void centred_windows(std::span<const double> x, double half_width, std::span<std::int32_t> left,
                     std::span<std::int32_t> right) {
  check_abscissa(x, left.size());
  if (right.size() != left.size())
    throw std::invalid_argument("left and right must hold as many values as x");
  check_half_width(half_width);
  windows_within(x.data(), static_cast<std::int64_t>(x.size()), half_width, left.data(),
                 right.data(), default_thread_count());
}

bool equal_steps(const double* x, std::int64_t n) {
  for (std::int64_t k = 2; k < n; ++k) {
    if (x[k] - x[k - 1] != x[1] - x[0]) return false;
  }
  return true;
}

namespace {

// Running sums of a series, in pieces of a fixed length (so that the sums do
// not depend on the thread count): the sum of samples 1..k is the sum of the
// pieces before k's piece, offset_t + offset_c, plus the sum within k's piece
// up to k, t[k] + c[k]. Each pair is a rounded running sum and what its
// roundings lost, added up apart from it, so that the chain from one sample
// to the next is a single addition.
constexpr std::int64_t running_piece = std::int64_t{1} << 16;

struct RunningSums {
  double* t;  // t[k], c[k] for k = 1..n; element 0 is 0
  double* c;
  std::vector<double> offset_t, offset_c;

  std::int64_t piece_of(std::int64_t k) const { return k == 0 ? 0 : (k - 1) / running_piece; }
};

// value + (sum, lost) with the rounding error of the addition added to lost:
// the larger term minus the sum, plus the smaller term, is that error exactly.
inline void add_compensated(double& sum, double& lost, double value) {
  const double next = sum + value;
  const bool sum_larger = std::abs(sum) >= std::abs(value);
  const double larger = sum_larger ? sum : value;
  const double smaller = sum_larger ? value : sum;
  lost += (larger - next) + smaller;
  sum = next;
}

// a + b as its rounded value and the exact error of that rounding.
inline double two_sum(double a, double b, double& error) {
  const double sum = a + b;
  const double back = sum - a;
  error = (a - (sum - back)) + (b - back);
  return sum;
}

// Whether sample k (1..n) is a gap: never without `gaps`; with it, where
// gaps[k - 1] is a NaN.
inline bool gap_at(const double* gaps, std::int64_t k) {
  return gaps != nullptr && std::isnan(gaps[k - 1]);
}

// Fills the running sums of s(1..n), a gap (see gap_at) counted as 0, the
// pieces on up to `blocks` threads; false when one of them is not finite (a
// sample or a sum that is infinite or NaN), which they would then carry into
// every later window.
template <bool with_gaps>
bool fill_running_sums(const double* s, const double* gaps, std::int64_t n, int blocks,
                       RunningSums& sums) {
  const std::int64_t pieces = (n + running_piece - 1) / running_piece;
  sums.t[0] = 0.0;
  sums.c[0] = 0.0;
  platform::run_team(blocks, [&](int member, int team) {
    for (std::int64_t p = member; p < pieces; p += team) {
      double t = 0.0, c = 0.0;
      const std::int64_t last = std::min(n, (p + 1) * running_piece);
      for (std::int64_t k = p * running_piece + 1; k <= last; ++k) {
        if constexpr (with_gaps) {
          add_compensated(t, c, gap_at(gaps, k) ? 0.0 : s[k - 1]);
        } else {
          add_compensated(t, c, s[k - 1]);
        }
        sums.t[k] = t;
        sums.c[k] = c;
      }
    }
  });
  sums.offset_t.assign(static_cast<std::size_t>(pieces), 0.0);
  sums.offset_c.assign(static_cast<std::size_t>(pieces), 0.0);
  double t = 0.0, c = 0.0;
  bool finite = true;
  for (std::int64_t p = 0; p < pieces; ++p) {
    sums.offset_t[static_cast<std::size_t>(p)] = t;
    sums.offset_c[static_cast<std::size_t>(p)] = c;
    const std::int64_t last = std::min(n, (p + 1) * running_piece);
    finite = finite && std::isfinite(sums.t[last]) && std::isfinite(sums.c[last]);
    add_compensated(t, c, sums.t[last]);
    add_compensated(t, c, sums.c[last]);
  }
  return finite && std::isfinite(t) && std::isfinite(c);
}

// The sum of samples first..last from the running sums, rounded once: the
// differences of the rounded sums split exactly into values and errors, the
// errors joined by the differences of what the roundings lost.
double run_sum(const RunningSums& sums, std::int64_t first, std::int64_t last) {
  const auto upper_piece = static_cast<std::size_t>(sums.piece_of(last));
  const auto lower_piece = static_cast<std::size_t>(sums.piece_of(first - 1));
  double offset_error, local_error, error;
  if (upper_piece == lower_piece) {
    // Within one piece (nearly every window): the offsets cancel exactly.
    const double local = two_sum(sums.t[last], -sums.t[first - 1], local_error);
    return local + (local_error + (sums.c[last] - sums.c[first - 1]));
  }
  const double offsets =
      two_sum(sums.offset_t[upper_piece], -sums.offset_t[lower_piece], offset_error);
  const double local = two_sum(sums.t[last], -sums.t[first - 1], local_error);
  const double sum = two_sum(offsets, local, error);
  const double lost = (sums.offset_c[upper_piece] - sums.offset_c[lower_piece]) +
                      (sums.c[last] - sums.c[first - 1]);
  return sum + (error + ((offset_error + local_error) + lost));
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

namespace {

// The sum of the present samples first..last of `input`, in increasing
// position, compensated; for a pass whose running sums are not finite.
double present_sum(const double* input, const double* gaps, std::int64_t first, std::int64_t last) {
  double sum = 0.0, lost = 0.0;
  for (std::int64_t j = first; j <= last; ++j) {
    if (!gap_at(gaps, j)) add_compensated(sum, lost, input[j - 1]);
  }
  return sum + lost;
}

// running_sum_passes with gaps: each mean is the sum of the window's present
// samples over their count (the difference of two prefix counts), a NaN where
// the window holds none.
void gapped_running_sum_passes(std::int64_t n, std::int32_t pass_count, const std::int32_t* left,
                               const std::int32_t* right, const double* signal, double* smoothed,
                               int thread_count, const double* gaps) {
  WorkingArray<double> storage = working_array<double>(2 * static_cast<std::size_t>(n + 1));
  RunningSums sums{storage.get(), storage.get() + (n + 1), {}, {}};
  // present[k]: the present samples among 1..k. The gaps are those of the
  // signal in every pass, whatever the pass before wrote at them.
  WorkingArray<std::int32_t> counts = working_array<std::int32_t>(static_cast<std::size_t>(n + 1));
  std::int32_t* const present = counts.get();
  present[0] = 0;
  for (std::int64_t k = 1; k <= n; ++k) present[k] = present[k - 1] + (gap_at(gaps, k) ? 0 : 1);
  std::vector<double> copy;
  const int blocks = block_count(n, thread_count);
  constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
  for (std::int32_t pass = 1; pass <= pass_count; ++pass) {
    const double* input = pass == 1 ? signal : smoothed;
    const bool finite = fill_running_sums<true>(input, gaps, n, blocks, sums);
    if (!finite && input == smoothed) {
      copy.assign(input, input + n);
      input = copy.data();
    }
    for_each_block(n, blocks, [&](int, const Block& block) {
      for (std::int64_t i = block.first; i <= block.last; ++i) {
        const std::int64_t first = i - left[i - 1], last = i + right[i - 1];
        const std::int32_t count = present[last] - present[first - 1];
        if (count == 0) {
          smoothed[i - 1] = not_a_number;
          continue;
        }
        const double sum =
            finite ? run_sum(sums, first, last) : present_sum(input, gaps, first, last);
        smoothed[i - 1] = sum / static_cast<double>(count);
      }
    });
  }
}

}  // namespace

void running_sum_passes(std::int64_t n, std::int32_t pass_count, const std::int32_t* left,
                        const std::int32_t* right, const double* signal, double* smoothed,
                        int thread_count, const double* gaps) {
  if (n <= 0 || pass_count <= 0) return;
  if (gaps != nullptr) {
    gapped_running_sum_passes(n, pass_count, left, right, signal, smoothed, thread_count, gaps);
    return;
  }
  WorkingArray<double> storage = working_array<double>(2 * static_cast<std::size_t>(n + 1));
  RunningSums sums{storage.get(), storage.get() + (n + 1), {}, {}};
  std::vector<double> copy;
  const int blocks = block_count(n, thread_count);
  for (std::int32_t pass = 1; pass <= pass_count; ++pass) {
    const double* input = pass == 1 ? signal : smoothed;
    const bool finite = fill_running_sums<false>(input, nullptr, n, blocks, sums);
    if (!finite) {
      // The window sums are added directly, from a copy when the pass
      // writes its own input.
      if (input == smoothed) {
        copy.assign(input, input + n);
        input = copy.data();
      }
    }
    for_each_block(n, blocks, [&](int, const Block& block) {
      for (std::int64_t i = block.first; i <= block.last; ++i) {
        const std::int64_t first = i - left[i - 1], last = i + right[i - 1];
        const double sum = finite ? run_sum(sums, first, last)
                                  : ordered_sum(input + (first - 1), last - first + 1);
        smoothed[i - 1] = sum * (1.0 / static_cast<double>(last - first + 1));
      }
    });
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
  windows_within(x.data(), n, half_width, left, right, threads);

  // Windows of M samples on either side (an even grid) are those of the
  // sample-based average, whose recurrences give its bits; any others take
  // their means from running sums.
  const std::int64_t m = equal_steps(x.data(), n)
                             ? symmetric_half_width(ConstWidths(left, n), ConstWidths(right, n), n)
                             : -1;
  if (m >= 0) {
    centred_smooth(y_values, static_cast<std::int32_t>(m), pass_count, y_centred, threads);
  } else {
    running_sum_passes(n, pass_count, left, right, y_values.data(), y_centred.data(), threads);
  }
}

}  // namespace adasmooth
