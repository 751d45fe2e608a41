// Benchmarks of the averages on x beside the sample-based calls: a full-size series, the centred average, then the adaptive one with its local dispersion.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/full_series.h"
#include "smoothing/smoothing.h"
#include "smoothing/x_windows.h"

namespace adasmooth {
namespace {

constexpr std::int32_t series_length = bench::full_series_length;
using bench::set_per_sample_counter;
using bench::test_signal;

// Uneven x: steps drawn from 0.2 to 1.8 (median 1), and after every fifth
// sample a step of 3, as dates that skip weekends.
const std::vector<double>& uneven_x() {
  static const std::vector<double> x = [] {
    std::vector<double> values(series_length);
    std::mt19937_64 random(54321);
    std::uniform_real_distribution<double> step(0.2, 1.8);
    double at = 0.0;
    for (std::int32_t i = 0; i < series_length; ++i) {
      values[static_cast<std::size_t>(i)] = at;
      at += i % 5 == 4 ? 3.0 : step(random);
    }
    return values;
  }();
  return x;
}

// The three calls of a run. Arguments: half width M (in samples, or in x
// with a median step of 1), passes, threads; the lower bound is M / 4.
void BM_Samples(benchmark::State& state) {
  const auto m = static_cast<std::int32_t>(state.range(0));
  const auto passes = static_cast<std::int32_t>(state.range(1));
  const auto threads = static_cast<int>(state.range(2));
  const std::vector<double>& y = test_signal();
  std::vector<double> centred(series_length), adaptive(series_length), dispersion(series_length);
  for (auto _ : state) {
    centred_smooth(y, m, passes, centred, threads);
    const AdaptiveResult result =
        adaptive_smooth(y, centred, m, m / 4, passes, adaptive, dispersion, threads);
    local_dispersion(result, adaptive, dispersion, threads);
    benchmark::DoNotOptimize(dispersion.data());
    benchmark::ClobberMemory();
  }
  set_per_sample_counter(state);
}

void BM_UnevenX(benchmark::State& state) {
  const double h = static_cast<double>(state.range(0));
  const auto passes = static_cast<std::int32_t>(state.range(1));
  const auto threads = static_cast<int>(state.range(2));
  const std::vector<double>& y = test_signal();
  const std::vector<double>& x = uneven_x();
  std::vector<double> centred(series_length), adaptive(series_length), dispersion(series_length);
  for (auto _ : state) {
    centred_smooth_x(x, y, h, passes, centred, threads);
    const AdaptiveResultX result = adaptive_smooth_x(x, y, centred, h, std::floor(h / 4), passes,
                                                     adaptive, dispersion, threads);
    local_dispersion_x(result, adaptive, dispersion, threads);
    benchmark::DoNotOptimize(dispersion.data());
    benchmark::ClobberMemory();
  }
  set_per_sample_counter(state);
}

#define ADASMOOTH_X_BENCH(name)                                       \
  BENCHMARK(name)                                                     \
      ->ArgNames({"M", "P", "threads"})                               \
      ->ArgsProduct({{50, 500, 5000}, {1, 3}, {1, 6}})                \
      ->Unit(benchmark::kMillisecond)                                 \
      ->UseRealTime()
ADASMOOTH_X_BENCH(BM_Samples);
ADASMOOTH_X_BENCH(BM_UnevenX);

}  // namespace
}  // namespace adasmooth
