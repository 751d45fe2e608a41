// The averages of a series with gaps: window means over the samples present, restarted wherever a running sum could carry a value on.
#include "smoothing/gapped_smooth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/thread_team.h"
#include "smoothing/adaptive_steps.h"
#include "smoothing/series_view.h"
#include "smoothing/working_storage.h"

namespace adasmooth {
namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

bool is_gap(double value) { return std::isnan(value); }

// The samples of one window: the finite ones summed in two doubles (the sum
// and the rounding errors of forming it, each error taken exactly by the
// two-sum), the others counted by kind, so that a value leaving the window
// takes all of itself along and an infinity never turns the sum into a NaN.
struct WindowContent {
  double sum = 0.0;
  double error = 0.0;
  std::int64_t count = 0;
  std::int64_t positive_infinities = 0;
  std::int64_t negative_infinities = 0;
  std::int64_t not_numbers = 0;

  // Adds `value` with `sign` +1 (entering) or -1 (leaving).
  void change(double value, int sign) {
    count += sign;
    if (std::isnan(value)) {
      not_numbers += sign;
    } else if (value == infinity) {
      positive_infinities += sign;
    } else if (value == -infinity) {
      negative_infinities += sign;
    } else {
      // Two-sum: `sum + term` is exactly `total + lost`. Its order of
      // operations is what makes `lost` exact; it must not be simplified.
      const double term = sign > 0 ? value : -value;
      const double total = sum + term;
      const double term_part = total - sum;
      const double lost = (sum - (total - term_part)) + (term - term_part);
      sum = total;
      error += lost;
    }
  }

  bool holds_finite_values_only() const {
    return not_numbers == 0 && positive_infinities == 0 && negative_infinities == 0;
  }

  // The mean: NaN for an empty window, one holding a NaN or infinities of
  // both signs; an infinity where the window holds one.
  double mean() const {
    if (count == 0 || not_numbers > 0) return not_a_number;
    if (positive_infinities > 0) return negative_infinities > 0 ? not_a_number : infinity;
    if (negative_infinities > 0) return -infinity;
    return (sum + error) / static_cast<double>(count);
  }
};

// Means of the present samples of `values` over windows first..last asked
// for one after the other. A window whose ends both stay or move forward,
// and which overlaps the one before, is updated by the samples entering and
// leaving; any other window, and any window once the updates since the last
// fresh sum outnumber twice its length (so that the errors of the running
// sum stay those of a few additions), is summed afresh, which costs no more
// than the updates did. Presence comes from `signal`, whose NaN samples are
// the gaps; `values` may hold a NaN elsewhere, which is then a value.
class WindowMeans {
 public:
  WindowMeans(const double* signal, const double* values, std::int64_t count)
      : signal_(signal, count), values_(values, count) {}

  // Also the number of present samples of the window, in `present`.
  double mean_of(std::int64_t first, std::int64_t last, std::int64_t* present = nullptr) {
    const bool follows = first >= first_ && last >= last_ && first <= last_ + 1;
    if (!follows || updates_ > 2 * (last - first + 1) || !std::isfinite(content_.sum)) {
      content_ = {};
      updates_ = 0;
      first_ = first;
      last_ = first - 1;
    }
    for (std::int64_t j = last_ + 1; j <= last; ++j) enter(j, +1);
    for (std::int64_t j = first_; j < first; ++j) enter(j, -1);
    first_ = first;
    last_ = last;
    if (present != nullptr) *present = content_.count;
    if (!std::isfinite(content_.sum) && content_.holds_finite_values_only())
      return scaled_mean(first, last);
    return content_.mean();
  }

 private:
  // The mean of a window of finite values whose sum overflows: summed afresh
  // with every value scaled by 2^-64 (exactly, but for values so small that
  // they cannot reach the last place of such a sum), the mean scaled back.
  double scaled_mean(std::int64_t first, std::int64_t last) const {
    constexpr double down = 0x1p-64;
    constexpr double up = 0x1p64;
    WindowContent scaled;
    for (std::int64_t j = first; j <= last; ++j) {
      if (!is_gap(signal_(j))) scaled.change(values_(j) * down, +1);
    }
    return scaled.mean() * up;
  }

  void enter(std::int64_t j, int sign) {
    if (is_gap(signal_(j))) return;
    content_.change(values_(j), sign);
    ++updates_;
  }

  SeriesView<const double> signal_;
  SeriesView<const double> values_;
  WindowContent content_;
  std::int64_t first_ = 1;
  std::int64_t last_ = 0;
  std::int64_t updates_ = 0;
};

void copy_series(const double* from, double* to, std::int64_t count) {
  if (count > 0) std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(double));
}

// The samples are cut into blocks of this many, the same for every thread
// count, and each block's running sum starts afresh at its first window, so
// that the blocks may run on any thread with the same bits.
constexpr std::int64_t block_length = std::int64_t{1} << 13;

// Runs job(first, last) over the blocks of samples 1..n, on up to
// thread_count threads, one block at a time each.
template <typename Job>
void over_blocks(std::int64_t n, int thread_count, const Job& job) {
  const std::int64_t blocks = (n + block_length - 1) / block_length;
  const int team = static_cast<int>(std::clamp<std::int64_t>(blocks, 1, thread_count));
  platform::run_team(team, [&](int member, int members) {
    for (std::int64_t b = member; b < blocks; b += members) {
      job(b * block_length + 1, std::min(n, (b + 1) * block_length));
    }
  });
}

// P passes of window means from the signal into `smoothed`; window_of(i)
// gives sample i's window as {first, last}. Pass k > 1 reads pass k - 1's
// result from `scratch`.
template <typename WindowOf>
void gapped_passes(const double* signal, std::int64_t n, std::int32_t pass_count,
                   WindowOf window_of, double* scratch, double* smoothed, int thread_count) {
  for (std::int32_t pass = 1; pass <= pass_count; ++pass) {
    const double* source = signal;
    if (pass > 1) {
      copy_series(smoothed, scratch, n);
      source = scratch;
    }
    const SeriesView<double> out(smoothed, n);
    over_blocks(n, thread_count, [&](std::int64_t first_sample, std::int64_t last_sample) {
      WindowMeans means(signal, source, n);
      for (std::int64_t i = first_sample; i <= last_sample; ++i) {
        const auto [first, last] = window_of(i);
        out(i) = means.mean_of(first, last);
      }
    });
  }
}

}  // namespace

NoiseScale gapped_noise_scale(const double* y, const double* y_adaptive, std::int64_t n,
                              double half_width, std::int32_t pass_count) {
  // The noise scale over the present samples alone, each sum in increasing
  // position; N is their count.
  const SeriesView<const double> signal(y, n), a(y_adaptive, n);
  std::int64_t present = 0;
  double signal_sum = 0.0;
  double adaptive_sum = 0.0;
  for (std::int64_t j = 1; j <= n; ++j) {
    if (is_gap(signal(j))) continue;
    ++present;
    signal_sum += signal(j);
    adaptive_sum += a(j);
  }
  const double count = static_cast<double>(present);
  double square_sum = +0.0;
  if (present >= 1) {
    const double offset = (signal_sum - adaptive_sum) / count;
    for (std::int64_t j = 1; j <= n; ++j) {
      if (is_gap(signal(j))) continue;
      const double r = (signal(j) - a(j)) - offset;
      square_sum += r * r;
    }
  }
  const double sigma = std::sqrt(square_sum / (count - 1.0));
  const double divisor = (half_width * std::sqrt(static_cast<double>(pass_count))) * 2.0;
  return {sigma, (count * sigma) / divisor};
}

void gapped_dispersion(const double* y, const double* y_adaptive, std::int64_t n,
                       const std::int32_t* left_half_widths, const std::int32_t* right_half_widths,
                       double noise_scale, double* dispersion, int thread_count) {
  // The local dispersion over each window's present samples, in two sweeps
  // (the mean, then the squared deviations from it), divisor count - 1.
  const SeriesView<const double> signal(y, n), a(y_adaptive, n);
  const SeriesView<const std::int32_t> left_view(left_half_widths, n),
      right_view(right_half_widths, n);
  const double reciprocal = 1.0 / noise_scale;
  const SeriesView<double> s(dispersion, n);
  over_blocks(n, thread_count, [&](std::int64_t first_sample, std::int64_t last_sample) {
    for (std::int64_t i = first_sample; i <= last_sample; ++i) {
      const std::int64_t first = i - left_view(i), last = i + right_view(i);
      std::int64_t window_count = 0;
      double sum = 0.0;
      for (std::int64_t j = first; j <= last; ++j) {
        if (is_gap(signal(j))) continue;
        ++window_count;
        sum += a(j);
      }
      if (window_count == 0) {
        s(i) = not_a_number;
        continue;
      }
      const double mean = sum / static_cast<double>(window_count);
      double squares = 0.0;
      for (std::int64_t j = first; j <= last; ++j) {
        if (is_gap(signal(j))) continue;
        const double deviation = a(j) - mean;
        squares += deviation * deviation;
      }
      s(i) = std::sqrt(squares / static_cast<double>(window_count - 1)) * reciprocal;
    }
  });
}

NoiseScale gapped_smooth(std::span<const double> y_values, std::int32_t half_width,
                         std::int32_t min_half_width, std::int32_t pass_count,
                         std::span<double> y_centred, std::span<double> y_adaptive,
                         std::span<double> dispersion, std::int32_t* left_half_widths,
                         std::int32_t* right_half_widths, int thread_count) {
  const auto n = static_cast<std::int64_t>(y_values.size());
  const std::int64_t m = half_width;
  const double* const y = y_values.data();
  WorkingArray<double> scratch = working_array<double>(pass_count > 1 ? y_values.size() : 0);

  const auto centred_window = [n, m](std::int64_t i) {
    return std::pair{std::max<std::int64_t>(1, i - m), std::min(n, i + m)};
  };
  gapped_passes(y, n, pass_count, centred_window, scratch.get(), y_centred.data(), thread_count);

  // The half widths as the program chooses them, from the centred values as
  // they are; `dispersion` holds the change measure meanwhile.
  std::int32_t* const left = left_half_widths;
  std::int32_t* const right = right_half_widths;
  choose_half_widths(n, half_width, min_half_width, y_centred.data(), dispersion.data(), left,
                     right, thread_count);
  const SeriesView<const std::int32_t> left_view(left, n), right_view(right, n);
  const auto adaptive_window = [&](std::int64_t i) {
    return std::pair{i - left_view(i), i + right_view(i)};
  };
  gapped_passes(y, n, pass_count, adaptive_window, scratch.get(), y_adaptive.data(), thread_count);

  const NoiseScale scale = gapped_noise_scale(y, y_adaptive.data(), n,
                                              static_cast<double>(half_width), pass_count);
  gapped_dispersion(y, y_adaptive.data(), n, left, right, scale.noise_scale, dispersion.data(),
                    thread_count);
  return scale;
}

}  // namespace adasmooth
