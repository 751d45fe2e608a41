// The local dispersion in blocks of samples on all threads, by direct window sums or by exact sliding sums.
#include "smoothing/local_dispersion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/thread_team.h"
#include "smoothing/adaptive_steps.h"
#include "smoothing/instruction_set.h"
#include "smoothing/series_sums.h"
#include "smoothing/series_view.h"
#include "smoothing/smoothing.h"
#include "smoothing/thread_count.h"

namespace adasmooth {
namespace {

using ConstSeries = SeriesView<const double>;
using ConstWidths = SeriesView<const std::int32_t>;

// sqrt(SQ / (L + R)) x (1 / K), the divisor the window length - 1 in double.
double dispersion_of(double square_sum, std::int64_t length, double reciprocal) {
  return std::sqrt(square_sum / static_cast<double>(length - 1)) * reciprocal;
}

// The direct form over samples first..last: the mean of each window, then the
// squared deviations from it, never a variance from running sums of squares in
// floating point. Each window is summed afresh in the grouping of
// series_sums.h, which depends on the window's length alone; so every sample
// gets the bits of the one-block sweep. The means of up to 32 windows are
// formed before their square sums, so that neighbouring sums overlap in the
// processor rather than wait on a division and a root between them. The
// second sweep keeps each deviation in the deviation buffer as it adds its
// square: the buffer is the working storage that holds a window's deviations.
[[gnu::always_inline]] inline void direct_block(std::int64_t n, double reciprocal,
                                                const double* y_adaptive, const ConstWidths& left,
                                                const ConstWidths& right, std::int64_t first,
                                                std::int64_t last, double* deviation_buffer,
                                                double* dispersion) {
  const ConstSeries a(y_adaptive, n);
  const SeriesView<double> out(dispersion, n);
  constexpr std::int64_t block = 32;
  double means[block];
  for (std::int64_t start = first; start <= last; start += block) {
    const std::int64_t end = std::min(last, start + block - 1);
    for (std::int64_t i = start; i <= end; ++i) {
      const Window window = window_of(left, right, i);
      means[i - start] = series_sum(a.from(window.first, window.length), window.length) /
                         static_cast<double>(window.length);
    }
    for (std::int64_t i = start; i <= end; ++i) {
      const Window window = window_of(left, right, i);
      const double square_sum = squared_deviation_sum(
          a.from(window.first, window.length), window.length, means[i - start], deviation_buffer);
      out(i) = dispersion_of(square_sum, window.length, reciprocal);
    }
  }
}

void direct_block_baseline(std::int64_t n, double reciprocal, const double* y_adaptive,
                           const ConstWidths& left, const ConstWidths& right, std::int64_t first,
                           std::int64_t last, double* deviation_buffer, double* dispersion) {
  direct_block(n, reciprocal, y_adaptive, left, right, first, last, deviation_buffer, dispersion);
}

ADASMOOTH_TARGET_AVX2 void direct_block_avx2(std::int64_t n, double reciprocal,
                                             const double* y_adaptive, const ConstWidths& left,
                                             const ConstWidths& right, std::int64_t first,
                                             std::int64_t last, double* deviation_buffer,
                                             double* dispersion) {
  direct_block(n, reciprocal, y_adaptive, left, right, first, last, deviation_buffer, dispersion);
}

// The exact form over samples first..last with accumulators of size class C.
// From one window to the next the accumulators take in the values that enter
// and give back those that leave, at either end and in either direction,
// from whichever of the last two windows held lies nearer; a window that
// would cost more to reach that way than to sum is summed afresh.
// Both give the same exact sums. The samples go in groups: first the sliding
// sums of the group, kept per sample, then the means, then the square sums,
// then the roots; the divisions and roots of a group then overlap instead of
// each waiting at the end of its sample's chain of integer work.
// A window whose exact sum rounds to an infinity is summed directly in
// `deviation_buffer`; with a null buffer it is left, and the call returns false.
template <int C>
bool exact_block(std::int64_t n, double reciprocal, const double* y_adaptive,
                 const ConstWidths& left, const ConstWidths& right, std::int32_t unit_exponent,
                 std::int64_t first, std::int64_t last, double* deviation_buffer,
                 double* dispersion) {
  using Moments = WindowMoments<C, 2 * C, 2 * C + 3>;
  const ConstSeries a(y_adaptive, n);
  const SeriesView<double> out(dispersion, n);
  // Two accumulators, each with the window it holds: where the windows
  // alternate between two runs (the narrowed side switching from one sample
  // to the next, as on unevenly sampled series), each run slides its own.
  Moments slots[2] = {Moments(unit_exponent), Moments(unit_exponent)};
  Window held[2] = {{0, -1, 0}, {0, -1, 0}};
  int recent = 0;  // the slot last used; the other is refilled first
  // A move of more samples than this is a jump to another run, not a step of
  // the same one; an accumulator is copied for far less than that.
  constexpr std::int64_t far_move = 64;
  bool finished = true;
  constexpr std::int64_t group = 16;
  Moments kept[group] = {Moments(unit_exponent), Moments(unit_exponent), Moments(unit_exponent),
                         Moments(unit_exponent), Moments(unit_exponent), Moments(unit_exponent),
                         Moments(unit_exponent), Moments(unit_exponent), Moments(unit_exponent),
                         Moments(unit_exponent), Moments(unit_exponent), Moments(unit_exponent),
                         Moments(unit_exponent), Moments(unit_exponent), Moments(unit_exponent),
                         Moments(unit_exponent)};
  double means[group];
  double square_sums[group];
  for (std::int64_t start = first; start <= last; start += group) {
    const std::int64_t count = std::min(group, last - start + 1);
    for (std::int64_t k = 0; k < count; ++k) {
      const Window window = window_of(left, right, start + k);
      const auto moves_from = [&](int slot) {
        return held[slot].length == 0 ? window.length
                                      : std::abs(window.first - held[slot].first) +
                                            std::abs(window.last - held[slot].last);
      };
      const std::int64_t recent_moves = moves_from(recent);
      const std::int64_t other_moves = moves_from(1 - recent);
      int slot = other_moves < recent_moves ? 1 - recent : recent;
      const std::int64_t moves = std::min(recent_moves, other_moves);
      if (slot == recent && moves > far_move && moves < window.length) {
        // A jump away from the run just used: slide a copy, so that the run
        // keeps its accumulator for when the windows come back to it.
        slots[1 - recent] = slots[recent];
        held[1 - recent] = held[recent];
        slot = 1 - recent;
      }
      Moments& moments = slots[slot];
      const Window previous = held[slot];
      if (moves >= window.length) {
        // Refilled in the slot not used last, which keeps the other run.
        slot = 1 - recent;
        Moments& fresh = slots[slot];
        fresh.clear();
        for (std::int64_t j = window.first; j <= window.last; ++j) fresh.add(a(j));
      } else {
        for (std::int64_t j = window.first; j < previous.first; ++j) moments.add(a(j));
        for (std::int64_t j = previous.first; j < window.first; ++j) moments.remove(a(j));
        for (std::int64_t j = previous.last + 1; j <= window.last; ++j) moments.add(a(j));
        for (std::int64_t j = window.last + 1; j <= previous.last; ++j) moments.remove(a(j));
      }
      held[slot] = window;
      recent = slot;
      kept[k] = slots[slot];
    }
    for (std::int64_t k = 0; k < count; ++k) {
      // Infinite or NaN values leave a NaN here, and so does an infinite sum.
      const double sum = kept[k].nonfinite_count() != 0 ? std::numeric_limits<double>::quiet_NaN()
                                                        : kept[k].rounded_sum();
      means[k] = sum / static_cast<double>(window_of(left, right, start + k).length);
    }
    for (std::int64_t k = 0; k < count; ++k) {
      const std::int64_t length = window_of(left, right, start + k).length;
      square_sums[k] =
          std::isfinite(means[k]) ? kept[k].square_deviation_sum(means[k], length) : means[k];
    }
    for (std::int64_t k = 0; k < count; ++k) {
      const std::int64_t i = start + k;
      out(i) = dispersion_of(square_sums[k], window_of(left, right, i).length, reciprocal);
      if (std::isinf(means[k])) {
        // Every grouping of this sum overflows too, or comes within rounding
        // of doing so: the direct sums give what one of them gives.
        if (deviation_buffer == nullptr) {
          finished = false;
          continue;
        }
        direct_block_baseline(n, reciprocal, y_adaptive, left, right, i, i, deviation_buffer,
                              dispersion);
      }
    }
  }
  return finished;
}

using ExactBlock = bool (*)(std::int64_t, double, const double*, const ConstWidths&,
                            const ConstWidths&, std::int32_t, std::int64_t, std::int64_t, double*,
                            double*);

template <int... C>
constexpr ExactBlock exact_block_of(int size_class, std::integer_sequence<int, C...>) {
  ExactBlock chosen = nullptr;
  ((chosen = size_class == C + 1 ? exact_block<C + 1> : chosen), ...);
  return chosen;
}

}  // namespace

LocalDispersion::LocalDispersion(DispersionMethod method, std::int64_t sample_count,
                                 double noise_scale, const double* y_adaptive,
                                 const std::int32_t* left_half_widths,
                                 const std::int32_t* right_half_widths, int thread_count,
                                 InstructionSet set)
    : method_(method),
      sample_count_(sample_count),
      reciprocal_(1.0 / noise_scale),
      y_adaptive_(y_adaptive),
      left_(left_half_widths),
      right_(right_half_widths),
      set_(set) {
  const std::int64_t n = sample_count_;
  // One block of the series per thread, each with its own longest window.
  constexpr std::int64_t shortest_block = std::int64_t{1} << 15;
  const int blocks =
      static_cast<int>(std::clamp<std::int64_t>(n / shortest_block, 1, std::max(thread_count, 1)));
  std::vector<std::int64_t> block_longest(static_cast<std::size_t>(blocks), 1);
  for_each_block(n, blocks, [&](int b, const Block& block) {
    std::int64_t longest = 1;
    for (std::int64_t k = block.first - 1; k < block.last; ++k)
      longest = std::max(longest, std::int64_t{left_[k]} + right_[k] + 1);
    block_longest[static_cast<std::size_t>(b)] = longest;
  });
  longest_window_ = *std::max_element(block_longest.begin(), block_longest.end());
  if (method_ != DispersionMethod::exact) return;
  layout_ = moment_layout(y_adaptive_, n, longest_window_, thread_count);
  size_class_ = moment_size_class(layout_);
  if (size_class_ == 0 || !squares_stay_normal(layout_)) method_ = DispersionMethod::direct;
}

bool LocalDispersion::fill(std::int64_t first, std::int64_t last, double* deviation_buffer,
                           double* dispersion) const {
  const std::int64_t n = sample_count_;
  const ConstWidths left(left_, n);
  const ConstWidths right(right_, n);
  if (method_ == DispersionMethod::exact) {
    const ExactBlock block =
        exact_block_of(size_class_, std::make_integer_sequence<int, max_moment_size_class>{});
    return block(n, reciprocal_, y_adaptive_, left, right, layout_.unit_exponent, first, last,
                 deviation_buffer, dispersion);
  }
  auto block = set_ == InstructionSet::avx2 ? direct_block_avx2 : direct_block_baseline;
  block(n, reciprocal_, y_adaptive_, left, right, first, last, deviation_buffer, dispersion);
  return true;
}

void local_dispersion_in_parallel(DispersionMethod method, std::int64_t sample_count,
                                  double noise_scale, const double* y_adaptive,
                                  const std::int32_t* left_half_widths,
                                  const std::int32_t* right_half_widths, double* dispersion,
                                  int thread_count) {
  const std::int64_t n = sample_count;
  if (n <= 0) return;
  const int threads = std::max(thread_count, 1);
  const LocalDispersion job(method, sample_count, noise_scale, y_adaptive, left_half_widths,
                            right_half_widths, threads);
  const auto longest = static_cast<std::size_t>(job.longest_window());
  // The direct method needs a deviation buffer in every block; the exact one
  // only where a window's sum overflows, which is rare enough to finish such
  // blocks afterwards, one by one, in a single buffer.
  const bool exact = job.method() == DispersionMethod::exact;
  // No more direct blocks than windows of the longest length fit in the
  // series, so that their buffers together stay about the series' size
  // whatever the thread count.
  const std::int64_t most_blocks = exact ? n : std::max<std::int64_t>(1, n / job.longest_window());
  const auto blocks = static_cast<int>(std::min<std::int64_t>({threads, n, most_blocks}));
  const std::size_t buffered_blocks = exact ? 0 : static_cast<std::size_t>(blocks);
  auto buffers = std::make_unique_for_overwrite<double[]>(buffered_blocks * longest);
  auto finished = std::make_unique<bool[]>(static_cast<std::size_t>(blocks));
  for_each_block(n, blocks, [&](int b, const Block& block) {
    double* buffer = exact ? nullptr : buffers.get() + static_cast<std::size_t>(b) * longest;
    finished[static_cast<std::size_t>(b)] = job.fill(block.first, block.last, buffer, dispersion);
  });
  std::unique_ptr<double[]> late_buffer;
  for (int b = 0; b < blocks; ++b) {
    if (finished[static_cast<std::size_t>(b)]) continue;
    if (!late_buffer) late_buffer = std::make_unique_for_overwrite<double[]>(longest);
    const Block block = block_of(n, b, blocks);
    job.fill(block.first, block.last, late_buffer.get(), dispersion);
  }
}

void local_dispersion(const AdaptiveResult& adaptive, std::span<const double> y_adaptive,
                      std::span<double> dispersion, int thread_count) {
  if (y_adaptive.size() != adaptive.sample_count() || dispersion.size() != adaptive.sample_count())
    throw std::invalid_argument(
        "y_adaptive and dispersion must both hold the record_count samples of the adaptive result");
  const int threads = resolved_thread_count(thread_count);
  local_dispersion_in_parallel(dispersion_method_for(adaptive.half_width()),
                               static_cast<std::int64_t>(adaptive.sample_count()),
                               adaptive.noise_scale(), y_adaptive.data(),
                               adaptive.left_half_widths().data(),
                               adaptive.right_half_widths().data(), dispersion.data(), threads);
}

}  // namespace adasmooth
