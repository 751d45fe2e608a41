// The smoothing core's public interface: the centred average, the adaptive average with its noise scale, and the local dispersion.
#pragma once

#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "adasmooth/smoothing.h needs C++20 or later (for example -std=c++20)"
#endif

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace adasmooth {

// A series of N samples is a span of N doubles, sample i (numbered from 1, as
// the formulas number them) at element i - 1. N may be 0 and is limited only
// by memory. M, Mmin and P are the half width, the lower bound of the
// adaptive half widths and the pass count.
//
// Every call sizes its working storage by N (the local dispersion also by its
// longest window, once for each thread) and releases it on return, except the
// windows that the adaptive average hands on to the local dispersion in its
// result. A failed allocation throws std::bad_alloc on the calling thread,
// never from inside a parallel step, and may leave the outputs partly written. Arguments outside a
// call's domain throw std::invalid_argument, whose what() is one sentence
// naming the argument and what it may be, before any output is written.
// Degenerate arithmetic (zero divisors, roots of negative numbers, values
// that overflow) gives infinities and NaNs that travel into the results
// unchecked; NaN and infinite samples are ordinary input.
//
// The results are fixed to the last bit by the order of operations of each
// step, and are the same for every thread count. Every call takes a trailing
// `thread_count`: the most threads it uses, 0 (the default) for
// default_thread_count(); a count above 256 is taken as 256, a negative count
// is refused. A call may get fewer threads than it asks for, down to one,
// with the same results. The threads are the library's own, kept asleep
// between calls; calls may run from several threads at once, and a child of
// fork() may call it whatever its parent did.
// What runs on several threads:
// - the passes of both averages are recurrences along the series, each pass
//   reading the one before: they run as a pipeline, each pass on a thread of
//   its own, trailing the pass before by more than M + 1 samples (so P passes
//   use at most P threads, and a series of fewer than 32,768 samples runs on
//   one);
// - the adaptive average's change measure and half widths are per sample,
//   cut into one block per thread, and their largest change is combined from
//   the blocks in the order of the series;
// - the noise scale's sums are single sweeps in increasing position: those of
//   the signal and of the adaptive average trail its last pass on one more
//   thread, the residuals' sum follows the passes;
// - the local dispersion's windows, independent once chosen, are cut into one
//   contiguous block per thread.

// The number of threads that thread_count = 0 stands for: the CPUs of the
// process's affinity mask, at least 1 and at most 256.
int default_thread_count();

// ---- The whole computation in one call -----------------------------------
//
// smooth(), at the end of this header, runs the three steps (centred_smooth,
// adaptive_smooth, local_dispersion) in their order, with working storage of
// its own, and gives what a caller of all three gets. Every step needs the
// whole series: the passes are recurrences from the first sample to the
// last, and the adaptive half widths are narrowed relative to the largest
// change of the whole series.

// What a NaN sample is.
enum class NanPolicy {
  // A gap: it takes part in no window of any pass, in no residual and in no
  // window of the local dispersion; the windows stay where they are in sample
  // positions, every output (at a gap too) is formed from the samples of its
  // window that are present, and the noise scale's N is their count. An
  // infinity stays a value, which reaches only the outputs whose windows hold
  // it. Each mean of a pass is then within 2 units in the last place of the
  // exact mean of its window's present samples in that pass's input (unless
  // the window's sum cancels to less than about 1e-12 of its partial sums). A
  // series of finite samples gives the bits of the three steps.
  omit,
  // A value like any other, as in the three steps: a NaN or an infinity
  // spreads through the recurrences into later outputs.
  propagate,
};

struct SmoothingParameters {
  std::int32_t half_width = 0;      // M >= 0
  std::int32_t min_half_width = 0;  // 0 <= Mmin <= M
  std::int32_t pass_count = 1;      // P >= 1
  NanPolicy nan_policy = NanPolicy::omit;
  // An output is a NaN where its window holds fewer present samples than
  // this (the centred window for the centred average, the adaptive window
  // for the adaptive average and the local dispersion); 1 <= min_count <=
  // 2M + 1. With 1, only a window of gaps alone gives a NaN.
  std::int32_t min_count = 1;
};

// Where smooth() writes: three series of N samples.
struct SmoothingOutputs {
  std::span<double> centred;
  std::span<double> adaptive;
  std::span<double> dispersion;
};

// ---- The three steps -------------------------------------------------------

// The iterated centred moving average: P times, every sample is replaced by
// the mean of the previous pass's values within M positions on either side of
// it, the window cut off at both ends of the series.
//
// Domain: y_centred.size() == y_values.size(); half_width >= 0; pass_count >=
// 1; thread_count >= 0. y_centred may be y_values itself (the series is then smoothed in place);
// otherwise the two must not overlap. Writes all of y_centred; never writes
// y_values unless it is y_centred.
void centred_smooth(std::span<const double> y_values, std::int32_t half_width,
                    std::int32_t pass_count, std::span<double> y_centred, int thread_count = 0);

namespace detail {
// Releases a working array of `bytes` as it was obtained (large ones are
// mapped straight from the system, small ones come from the heap).
struct ReleaseWorkingStorage {
  std::size_t bytes = 0;
  void operator()(void* storage) const;
};
}  // namespace detail

// What the adaptive average hands on: its noise scale, the residual spread it
// is formed from, and the window it chose for every sample, which the local
// dispersion sums over. Movable, not copyable; it owns 8 bytes per sample.
class AdaptiveResult {
 public:
  // The noise scale K = (N x sigma) / ((M x sqrt P) x 2) of the residuals of
  // the signal against the adaptive average. The program writes it on the
  // console between the adaptive average and the local dispersion.
  double noise_scale() const { return noise_scale_; }

  // sigma: the standard deviation (divisor N - 1) of the residuals y - a after
  // their mean is taken off, in the units of the signal.
  double residual_sigma() const { return residual_sigma_; }

  // N, and the M of the call.
  std::size_t sample_count() const { return sample_count_; }
  // The same N by its earlier name, kept for the callers that use it.
  std::size_t record_count() const { return sample_count_; }
  std::int32_t half_width() const { return half_width_; }

  // The half widths L(i) and R(i) of sample i at element i - 1: its window is
  // i - L(i) .. i + R(i), always within 1..N.
  std::span<const std::int32_t> left_half_widths() const { return {widths_.get(), sample_count_}; }
  std::span<const std::int32_t> right_half_widths() const {
    return {widths_.get() + sample_count_, sample_count_};
  }

 private:
  friend AdaptiveResult adaptive_smooth(std::span<const double>, std::span<const double>,
                                        std::int32_t, std::int32_t, std::int32_t, std::span<double>,
                                        std::span<double>, int);
  friend AdaptiveResult smooth(std::span<const double>, const SmoothingParameters&,
                               const SmoothingOutputs&, int);
  AdaptiveResult(std::size_t sample_count, std::int32_t half_width);

  double noise_scale_ = 0.0;
  double residual_sigma_ = 0.0;
  std::size_t sample_count_ = 0;
  std::int32_t half_width_ = 0;
  // L(1..N), then R(1..N).
  std::unique_ptr<std::int32_t[], detail::ReleaseWorkingStorage> widths_;
};

// The adaptive moving average: every sample gets a left and a right half
// width of its own, from Mmin up to M, narrowed on the side where the centred
// average `y_centred` changes strongly across the window; then P passes of
// means over those windows fill `y_adaptive`, and the noise scale is formed
// from the residuals y_values - y_adaptive.
//
// `y_centred` is what centred_smooth(y_values, half_width, pass_count, ...)
// wrote; it is only read. `working` is N doubles of working storage that the
// call overwrites (the program passes the array that the local dispersion
// fills next, so the call costs no series of its own).
//
// Domain: every span has y_values.size() elements; 0 <= min_half_width <=
// half_width; pass_count >= 1; thread_count >= 0. y_adaptive and working do not overlap each
// other or either input; the two inputs may be one array.
AdaptiveResult adaptive_smooth(std::span<const double> y_values, std::span<const double> y_centred,
                               std::int32_t half_width, std::int32_t min_half_width,
                               std::int32_t pass_count, std::span<double> y_adaptive,
                               std::span<double> working, int thread_count = 0);

// The local dispersion of every sample: the standard deviation (divisor
// L(i) + R(i)) of the adaptive average over the sample's window, times
// 1 / noise_scale. A window of one sample gives a NaN, as does a window that
// holds an infinity or a NaN.
//
// `adaptive` and `y_adaptive` are the result and the output of one
// adaptive_smooth call, y_adaptive unchanged since. Windows are cut into one
// contiguous block per thread; thread_count threads at most (fewer for short
// series), 0 for default_thread_count().
//
// Domain: y_adaptive.size() == dispersion.size() == adaptive.sample_count();
// thread_count >= 0. dispersion does not overlap y_adaptive. Writes all of
// dispersion.
void local_dispersion(const AdaptiveResult& adaptive, std::span<const double> y_adaptive,
                      std::span<double> dispersion, int thread_count = 0);

// ---- The one call ----------------------------------------------------------

// Smooths `y_values` into `outputs` on up to thread_count threads (0 for
// default_thread_count()), and gives the noise scale, the residual spread and
// the windows of the adaptive average, over the present samples. Throws
// std::invalid_argument (one sentence naming the argument) before writing
// anything when a parameter lies outside its range or an output's size is not
// y_values.size(); std::bad_alloc when the working storage cannot be had. The
// outputs must not overlap each other or y_values.
AdaptiveResult smooth(std::span<const double> y_values, const SmoothingParameters& parameters,
                      const SmoothingOutputs& outputs, int thread_count = 0);

}  // namespace adasmooth
