// The adaptive moving average: half widths from the change of the centred average, the passes, the noise scale and the local dispersion.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/thread_team.h"
#include "smoothing/adaptive_steps.h"
#include "smoothing/pass_pipeline.h"
#include "smoothing/series_view.h"
#include "smoothing/smoothing.h"
#include "smoothing/thread_count.h"
#include "smoothing/working_storage.h"

namespace adasmooth {
namespace {

using Series = SeriesView<double>;
using ConstSeries = SeriesView<const double>;
using ConstWidths = SeriesView<const std::int32_t>;

}  // namespace

std::int32_t truncate_to_int32(double value) {
  // Written as a range test that a NaN fails; the cast truncates toward zero.
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<std::int32_t>(value);
  return INT32_MIN;
}

namespace {

// The largest of samples first..last, the NaNs passed over: -infinity,
// replaced by each value that compares greater, so that of equal values the
// first stays. -infinity when the block holds nothing greater, which no
// combination below takes. Over the whole series this is what the first
// sample, replaced by every later value that compares greater, comes to,
// unless the first sample is a NaN.
double largest_in_block(const ConstSeries& c, std::int64_t first, std::int64_t last) {
  double largest = -std::numeric_limits<double>::infinity();
  for (std::int64_t j = first; j <= last; ++j) largest = c(j) > largest ? c(j) : largest;
  return largest;
}

// Q from the blocks' largest values in the order of the series: the first
// sample, replaced by each block's largest value that compares greater, so
// exactly the value of the one sweep: a NaN in the first sample is never
// replaced, and a block with nothing greater than -infinity is never taken.
double combined_max_change(double first_sample, const double* block_largest, int blocks) {
  double largest = first_sample;
  for (int b = 0; b < blocks; ++b) {
    if (block_largest[b] > largest) largest = block_largest[b];
  }
  return largest;
}

}  // namespace

double max_change(const double* change_measure, std::int64_t sample_count, int thread_count) {
  const ConstSeries c(change_measure, sample_count);
  const int blocks = block_count(sample_count, thread_count);
  std::vector<double> block_largest(static_cast<std::size_t>(blocks),
                                    -std::numeric_limits<double>::infinity());
  for_each_block(sample_count, blocks, [&](int b, const Block& block) {
    block_largest[static_cast<std::size_t>(b)] = largest_in_block(c, block.first, block.last);
  });
  return combined_max_change(c(1), block_largest.data(), blocks);
}

namespace {

// The arguments of choose_half_widths, as the blocks read them.
struct WidthChoice {
  std::int64_t n;
  std::int32_t half_width;
  std::int32_t lower_bound;
  const double* centred;
  double* change_measure;
  std::int32_t* left;
  std::int32_t* right;
};

// The first steps over samples first..last: every half width M, the change
// measure where it is taken and 0 elsewhere; gives the block's largest change.
double measure_block(const WidthChoice& choice, std::int64_t first, std::int64_t last) {
  const std::int64_t n = choice.n;
  const std::int64_t m = choice.half_width;
  const ConstSeries a(choice.centred, n);
  const Series c(choice.change_measure, n);
  const SeriesView<std::int32_t> left(choice.left, n), right(choice.right, n);
  for (std::int64_t i = first; i <= last; ++i) {
    left(i) = choice.half_width;
    right(i) = choice.half_width;
  }
  // The change is measured only where the whole span i-m..i+m lies in the
  // series; it is +0 at the samples before and after.
  const std::int64_t measured_first = std::max(first, m + 1);
  const std::int64_t measured_last = std::min(last, n - m);
  for (std::int64_t i = first; i <= last && i < measured_first; ++i) c(i) = +0.0;
  for (std::int64_t i = measured_first; i <= measured_last; ++i)
    c(i) = std::abs(a(i + m) - a(i - m));
  for (std::int64_t i = std::max(first, measured_last + 1); i <= last; ++i) c(i) = +0.0;
  return largest_in_block(ConstSeries(choice.change_measure, n), first, last);
}

// The half widths of samples first..last, from the change measure (all of it
// final) and 1 / Q.
void narrow_block(const WidthChoice& choice, double reciprocal, std::int64_t first,
                  std::int64_t last) {
  const std::int64_t n = choice.n;
  const double full = static_cast<double>(choice.half_width);
  const std::int32_t lower_bound = choice.lower_bound;
  const ConstSeries c(choice.change_measure, n);
  const SeriesView<std::int32_t> left(choice.left, n), right(choice.right, n);
  for (std::int64_t i = first; i <= last; ++i) {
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

}  // namespace

void choose_half_widths(std::int64_t sample_count, std::int32_t half_width,
                        std::int32_t min_half_width, const double* centred, double* change_measure,
                        std::int32_t* left_half_widths, std::int32_t* right_half_widths,
                        int thread_count) {
  const std::int64_t n = sample_count;
  if (n == 0) return;
  const WidthChoice choice{n,
                           half_width,
                           std::max(min_half_width, std::int32_t{0}),
                           centred,
                           change_measure,
                           left_half_widths,
                           right_half_widths};

  // Every step is per sample except the largest change, which each block
  // finds for itself and one thread combines in the order of the series.
  const int blocks = block_count(n, thread_count);
  std::vector<double> block_largest(static_cast<std::size_t>(blocks),
                                    -std::numeric_limits<double>::infinity());
  for_each_block(n, blocks, [&](int b, const Block& block) {
    block_largest[static_cast<std::size_t>(b)] = measure_block(choice, block.first, block.last);
  });
  // Q = 0 gives an infinite reciprocal: every t is then a NaN (or 0 x inf) and
  // every narrowed half width falls to the lower bound through the conversion.
  const double reciprocal =
      1.0 / combined_max_change(change_measure[0], block_largest.data(), blocks);
  for_each_block(n, blocks, [&](int, const Block& block) {
    narrow_block(choice, reciprocal, block.first, block.last);
  });
}

namespace {

// The state that one sample of a pass hands to the next: the previous
// window and its mean.
struct PassState {
  Window previous;
  double previous_mean;
};

// Samples first..last (2 <= first) of a pass. The state lives in locals
// while the samples run: the next sample's update depends on the mean, and
// reading it back from memory would lengthen that chain by a store and a load.
PassState pass_samples(const ConstSeries& s, const Series& a, const ConstWidths& left,
                       const ConstWidths& right, std::int64_t first, std::int64_t last,
                       PassState state) {
  Window previous = state.previous;
  double previous_mean = state.previous_mean;
  for (std::int64_t i = first; i <= last; ++i) {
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
  return {previous, previous_mean};
}

// One pass from `source` into `smoothed`, two distinct arrays. Each mean is a
// sum times the rounded reciprocal of the window length. Where both ends of
// the window stay or move forward, the previous window's sum is rebuilt from
// its stored mean, so rounding carries along such runs: every sum here is
// added in plain order, and the pass costs one chain of a multiplication, an
// addition and a multiplication per sample.
// The samples go a chunk at a time, each chunk published to the pass after.
void one_pass(std::int64_t n, const ConstWidths& left, const ConstWidths& right,
              const double* source, double* smoothed, const PassStage& stage) {
  const ConstSeries s(source, n);
  const Series a(smoothed, n);
  // Samples up to `last` are formed before the pass after this one is told.
  std::int64_t last = std::min(n, pipeline_chunk);
  stage.await(last);
  const Window window = window_of(left, right, 1);
  PassState state{
      window, range_sum(s, window.first, window.last) * (1.0 / static_cast<double>(window.length))};
  a(1) = state.previous_mean;
  std::int64_t first = 2;
  for (;;) {
    state = pass_samples(s, a, left, right, first, last, state);
    stage.publish(last);
    if (last == n) break;
    first = last + 1;
    last = std::min(n, last + pipeline_chunk);
    stage.await(last);
  }
}

// The widest half width of any sample: how far a pass reads beyond the
// sample it writes.
std::int64_t widest_half_width(std::int64_t n, const ConstWidths& left, const ConstWidths& right) {
  std::int32_t widest = 0;
  for (std::int64_t i = 1; i <= n; ++i) widest = std::max({widest, left(i), right(i)});
  return widest;
}

// The arrays of the passes from `first_input`, which write `buffer` and
// `smoothed` in turn so that the last pass writes `smoothed`; pass k reads
// what pass k - 1 wrote. first_input may be `buffer` only when the first pass
// writes `smoothed`.
struct PassArrays {
  std::int64_t pass_count;
  const double* first_input;
  double* buffer;
  double* smoothed;

  double* output_of(std::int64_t pass) const {
    return (pass_count - pass) % 2 == 0 ? smoothed : buffer;
  }
  const double* input_of(std::int64_t pass) const {
    return pass == 1 ? first_input : output_of(pass - 1);
  }
};

// Runs the passes over `arrays`, as a pipeline on up to thread_count threads;
// no half width exceeds `reach`.
void alternating_passes(std::int64_t n, const ConstWidths& left, const ConstWidths& right,
                        const PassArrays& arrays, std::int64_t reach, int thread_count) {
  const auto pass = [&](std::int64_t k, const PassStage& stage) {
    one_pass(n, left, right, arrays.input_of(k), arrays.output_of(k), stage);
  };
  run_pipelined(arrays.pass_count, thread_count, n, reach, pass);
}

}  // namespace

void adaptive_passes_from(std::int64_t sample_count, std::int32_t pass_count,
                          const std::int32_t* left_half_widths,
                          const std::int32_t* right_half_widths, const double* signal,
                          double* scratch, double* smoothed, int thread_count) {
  const std::int64_t n = sample_count;
  if (n == 0 || pass_count <= 0) return;
  const ConstWidths left(left_half_widths, n), right(right_half_widths, n);
  alternating_passes(n, left, right, {pass_count, signal, scratch, smoothed},
                     widest_half_width(n, left, right), thread_count);
}

// The noise scale from SY and SA, the sums of the signal and of the adaptive
// average in increasing position.
NoiseScale noise_scale_from_sums(std::int64_t sample_count, std::int32_t half_width,
                                 std::int32_t pass_count, const double* y_values,
                                 const double* y_adaptive, double signal_sum, double adaptive_sum) {
  const double n = static_cast<double>(sample_count);
  double square_sum = +0.0;
  if (sample_count >= 1) {
    // The offset is the difference of the two sums, not the sum of differences.
    const double offset = (signal_sum - adaptive_sum) / n;
    square_sum = residual_square_sum(y_values, y_adaptive, sample_count, offset);
  }
  const double sigma = std::sqrt(square_sum / (n - 1.0));
  const double divisor =
      (static_cast<double>(half_width) * std::sqrt(static_cast<double>(pass_count))) * 2.0;
  return {sigma, (n * sigma) / divisor};
}

AdaptiveResult::AdaptiveResult(std::size_t sample_count, std::int32_t half_width)
    : sample_count_(sample_count),
      half_width_(half_width),
      widths_(working_array<std::int32_t>(2 * sample_count)) {}

AdaptiveResult adaptive_smooth(std::span<const double> y_values, std::span<const double> y_centred,
                               std::int32_t half_width, std::int32_t min_half_width,
                               std::int32_t pass_count, std::span<double> y_adaptive,
                               std::span<double> working, int thread_count) {
  const std::size_t size = y_values.size();
  if (y_centred.size() != size || y_adaptive.size() != size || working.size() != size)
    throw std::invalid_argument(
        "y_centred, y_adaptive and working must hold as many samples as y_values");
  if (half_width < 0) throw std::invalid_argument("half_width must be 0 or more");
  if (min_half_width < 0 || min_half_width > half_width)
    throw std::invalid_argument("min_half_width must lie between 0 and half_width");
  if (pass_count < 1) throw std::invalid_argument("pass_count must be 1 or more");
  const int threads = resolved_thread_count(thread_count);
  const auto n = static_cast<std::int64_t>(size);
  AdaptiveResult result(size, half_width);
  std::int32_t* const left = result.widths_.get();
  std::int32_t* const right = left + size;
  choose_half_widths(n, half_width, min_half_width, y_centred.data(), working.data(), left, right,
                     threads);
  // The first pass reads the signal itself and the passes alternate between
  // `working` and `y_adaptive`, ending in `y_adaptive`: the results are those
  // of copying the signal into `working` and each pass's result back into it,
  // without the copies. With 0 <= Mmin <= M no half width exceeds M.
  //
  // One more stage trails the last pass: the noise scale's sums SY and SA,
  // each added in increasing position as the adaptive average comes, so
  // that only the residuals' sum, which needs both, is left after the passes.
  double signal_sum = 0.0;
  double adaptive_sum = 0.0;
  if (n > 0) {
    const ConstWidths left_widths(left, n), right_widths(right, n);
    const PassArrays arrays{pass_count, y_values.data(), working.data(), y_adaptive.data()};
    const auto stage = [&](std::int64_t k, const PassStage& progress) {
      if (k <= pass_count) {
        one_pass(n, left_widths, right_widths, arrays.input_of(k), arrays.output_of(k), progress);
        return;
      }
      const ConstSeries y(y_values.data(), n);
      const ConstSeries a(y_adaptive.data(), n);
      double sy = 0.0;
      double sa = 0.0;
      for (std::int64_t first = 1; first <= n;) {
        const std::int64_t last = std::min(n, first + pipeline_chunk - 1);
        progress.await(last);
        for (std::int64_t j = first; j <= last; ++j) {
          sy += y(j);
          sa += a(j);
        }
        first = last + 1;
      }
      signal_sum = sy;
      adaptive_sum = sa;
    };
    run_pipelined(std::int64_t{pass_count} + 1, threads, n, half_width, stage);
  }

  const NoiseScale scale = noise_scale_from_sums(n, half_width, pass_count, y_values.data(),
                                                 y_adaptive.data(), signal_sum, adaptive_sum);
  result.residual_sigma_ = scale.residual_sigma;
  result.noise_scale_ = scale.noise_scale;
  return result;
}

}  // namespace adasmooth
