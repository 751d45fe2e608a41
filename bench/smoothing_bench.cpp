// Benchmarks of the smoothing core on a full-size series: time per sample of both routines and of each adaptive step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/full_series.h"
#include "smoothing/adaptive_steps.h"
#include "smoothing/local_dispersion.h"
#include "smoothing/series_sums.h"
#include "smoothing/smoothing.h"

namespace adasmooth {
namespace {

constexpr std::int32_t series_capacity = bench::full_series_length;
using bench::set_per_sample_counter;
using bench::test_signal;

// Arguments: half width, passes, threads (0: the default, every CPU of the
// affinity mask; the passes use at most one each).
void BM_CentredSmooth(benchmark::State& state) {
  const auto half_width = static_cast<std::int32_t>(state.range(0));
  const auto passes = static_cast<std::int32_t>(state.range(1));
  const auto threads = static_cast<int>(state.range(2));
  const std::vector<double>& signal = test_signal();
  std::vector<double> smoothed(series_capacity);
  for (auto _ : state) {
    centred_smooth(signal, half_width, passes, smoothed, threads);
    benchmark::DoNotOptimize(smoothed.data());
    benchmark::ClobberMemory();
  }
  set_per_sample_counter(state);
}
BENCHMARK(BM_CentredSmooth)
    ->ArgNames({"M", "P", "threads"})
    ->ArgsProduct({{50, 500, 50000}, {3}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: half width, lower bound of the half widths, passes.
void BM_AdaptiveSmooth(benchmark::State& state) {
  const auto half_width = static_cast<std::int32_t>(state.range(0));
  const auto min_half_width = static_cast<std::int32_t>(state.range(1));
  const auto passes = static_cast<std::int32_t>(state.range(2));
  const std::vector<double>& signal = test_signal();
  std::vector<double> centred(series_capacity), adaptive(series_capacity),
      dispersion(series_capacity);
  // The centred average that the run hands in, formed once outside the timing.
  centred_smooth(signal, half_width, passes, centred);
  for (auto _ : state) {
    // Both calls, as the run makes them, on the default thread count.
    const AdaptiveResult result =
        adaptive_smooth(signal, centred, half_width, min_half_width, passes, adaptive, dispersion);
    local_dispersion(result, adaptive, dispersion, 0);
    benchmark::DoNotOptimize(dispersion.data());
    benchmark::ClobberMemory();
  }
  set_per_sample_counter(state);
}
BENCHMARK(BM_AdaptiveSmooth)
    ->Args({50, 5, 3})
    ->Args({500, 50, 3})
    ->Args({50000, 5000, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The inputs of every step of the adaptive average, formed once by the steps
// before it, so that each step can be timed on its own.
struct AdaptiveStages {
  std::int32_t half_width, min_half_width, pass_count;
  std::vector<double> centred, change, adaptive;
  std::vector<std::int32_t> left, right;

  AdaptiveStages(std::int32_t m, std::int32_t m_min, std::int32_t p)
      : half_width(m),
        min_half_width(m_min),
        pass_count(p),
        centred(series_capacity),
        change(series_capacity),
        adaptive(series_capacity),
        left(series_capacity),
        right(series_capacity) {
    const std::vector<double>& signal = test_signal();
    centred_smooth(signal, m, p, centred);
    choose_half_widths(series_capacity, m, m_min, centred.data(), change.data(), left.data(),
                       right.data());
    std::vector<double> scratch(series_capacity);
    adaptive_passes_from(series_capacity, p, left.data(), right.data(), signal.data(),
                         scratch.data(), adaptive.data());
  }

  static const AdaptiveStages& of(const benchmark::State& state) {
    // One set per argument list at a time: rebuilt only when the arguments change.
    static std::vector<AdaptiveStages> cache;
    const auto m = static_cast<std::int32_t>(state.range(0));
    const auto m_min = static_cast<std::int32_t>(state.range(1));
    const auto p = static_cast<std::int32_t>(state.range(2));
    if (cache.empty() || cache[0].half_width != m || cache[0].min_half_width != m_min ||
        cache[0].pass_count != p) {
      cache.clear();
      cache.emplace_back(m, m_min, p);
    }
    return cache[0];
  }
};

// The fourth argument of a step case that runs on several threads, the
// threads it may use (0: every CPU of the affinity mask).
int step_threads(const benchmark::State& state) {
  return state.range(3) == 0 ? default_thread_count() : static_cast<int>(state.range(3));
}

// Arguments of the step cases: half width, lower bound of the half widths,
// passes and, for the steps that run on several threads, the threads.
void BM_Step_HalfWidths(benchmark::State& state) {
  const AdaptiveStages& stages = AdaptiveStages::of(state);
  std::vector<double> change(series_capacity);
  std::vector<std::int32_t> left(series_capacity), right(series_capacity);
  const int threads = step_threads(state);
  for (auto _ : state) {
    choose_half_widths(series_capacity, stages.half_width, stages.min_half_width,
                       stages.centred.data(), change.data(), left.data(), right.data(), threads);
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  }
  set_per_sample_counter(state);
}

void BM_Step_Passes(benchmark::State& state) {
  const AdaptiveStages& stages = AdaptiveStages::of(state);
  std::vector<double> scratch(series_capacity), smoothed(series_capacity);
  const std::vector<double>& signal = test_signal();
  const int threads = step_threads(state);
  for (auto _ : state) {
    adaptive_passes_from(series_capacity, stages.pass_count, stages.left.data(),
                         stages.right.data(), signal.data(), scratch.data(), smoothed.data(),
                         threads);
    benchmark::DoNotOptimize(smoothed.data());
    benchmark::ClobberMemory();
  }
  set_per_sample_counter(state);
}

void BM_Step_NoiseScale(benchmark::State& state) {
  const AdaptiveStages& stages = AdaptiveStages::of(state);
  for (auto _ : state) {
    const double* y = test_signal().data();
    const double* a = stages.adaptive.data();
    benchmark::DoNotOptimize(
        noise_scale_from_sums(series_capacity, stages.half_width, stages.pass_count, y, a,
                              ordered_sum(y, series_capacity), ordered_sum(a, series_capacity))
            .noise_scale);
  }
  set_per_sample_counter(state);
}

void BM_Step_LocalDispersion(benchmark::State& state) {
  const AdaptiveStages& stages = AdaptiveStages::of(state);
  std::vector<double> deviations(2 * static_cast<std::size_t>(stages.half_width) + 1);
  std::vector<double> dispersion(series_capacity);
  for (auto _ : state) {
    LocalDispersion(DispersionMethod::direct, series_capacity, 0.25, stages.adaptive.data(),
                    stages.left.data(), stages.right.data(), 1)
        .fill(1, series_capacity, deviations.data(), dispersion.data());
    benchmark::DoNotOptimize(dispersion.data());
    benchmark::ClobberMemory();
  }
  set_per_sample_counter(state);
}

#define ADASMOOTH_STEP_CASES(step) \
  BENCHMARK(step)->Args({50, 5, 3})->Args({500, 50, 3})->Unit(benchmark::kMillisecond)
#define ADASMOOTH_THREADED_STEP_CASES(step)         \
  BENCHMARK(step)                                   \
      ->ArgNames({"M", "Mmin", "P", "threads"})     \
      ->ArgsProduct({{50}, {5}, {3}, {1, 0}})       \
      ->ArgsProduct({{500}, {50}, {3}, {1, 0}})     \
      ->ArgsProduct({{50000}, {5000}, {3}, {1, 0}}) \
      ->Unit(benchmark::kMillisecond)               \
      ->UseRealTime()
ADASMOOTH_THREADED_STEP_CASES(BM_Step_HalfWidths);
ADASMOOTH_THREADED_STEP_CASES(BM_Step_Passes);
ADASMOOTH_STEP_CASES(BM_Step_NoiseScale);
ADASMOOTH_STEP_CASES(BM_Step_LocalDispersion);

// Arguments: half width, lower bound, passes, method (0 direct, 1 exact),
// threads (0: the default, every CPU of the affinity mask).
void BM_LocalDispersion(benchmark::State& state) {
  const AdaptiveStages& stages = AdaptiveStages::of(state);
  const auto method = state.range(3) == 0 ? DispersionMethod::direct : DispersionMethod::exact;
  const int threads =
      state.range(4) == 0 ? default_thread_count() : static_cast<int>(state.range(4));
  std::vector<double> dispersion(series_capacity);
  for (auto _ : state) {
    local_dispersion_in_parallel(method, series_capacity, 0.25, stages.adaptive.data(),
                                 stages.left.data(), stages.right.data(), dispersion.data(),
                                 threads);
    benchmark::DoNotOptimize(dispersion.data());
    benchmark::ClobberMemory();
  }
  set_per_sample_counter(state);
}
BENCHMARK(BM_LocalDispersion)
    ->ArgNames({"M", "Mmin", "P", "exact", "threads"})
    ->ArgsProduct({{50}, {5}, {3}, {0, 1}, {1, 0}})
    ->ArgsProduct({{5000}, {500}, {3}, {0, 1}, {1, 0}})
    ->ArgsProduct({{50000}, {5000}, {3}, {0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The crossing of the two methods on one thread, which sets
// exact_dispersion_half_width.
BENCHMARK(BM_LocalDispersion)
    ->Name("BM_LocalDispersion_Crossing")
    ->ArgNames({"M", "Mmin", "P", "exact", "threads"})
    ->ArgsProduct({{100, 200, 300, 400}, {10}, {3}, {0, 1}, {1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace adasmooth
