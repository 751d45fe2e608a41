// Benchmarks of the smoothing core on a full-size series: time per sample of both routines.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "smoothing/adaptive_smooth.h"
#include "smoothing/centred_smooth.h"
#include "textio/value_writer.h"

namespace adasmooth {
namespace {

constexpr std::int32_t series_capacity = 2'000'000;

// Steps every 20,000 samples, a slow sine and uniform noise, from a fixed seed.
const std::vector<double>& test_signal() {
  static const std::vector<double> signal = [] {
    std::vector<double> values(series_capacity);
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    for (std::int32_t i = 0; i < series_capacity; ++i) {
      const double step = 5.0 * static_cast<double>((i / 20'000) % 4);
      values[static_cast<std::size_t>(i)] = step + std::sin(i * 1e-5) + noise(random);
    }
    return values;
  }();
  return signal;
}

// The noise-scale line would otherwise reach the terminal once per iteration.
struct DiscardingSink final : RecordSink {
  void write_record(std::string_view) override {}
};

// Time per sample, which the report shows with its SI prefix (e.g. 8.1ns).
void set_per_sample_counter(benchmark::State& state) {
  state.counters["per_sample"] =
      benchmark::Counter(series_capacity, benchmark::Counter::kIsIterationInvariantRate |
                                              benchmark::Counter::kInvert);
}

// Arguments: half width, passes.
void BM_CentredSmooth(benchmark::State& state) {
  const auto half_width = static_cast<std::int32_t>(state.range(0));
  const auto passes = static_cast<std::int32_t>(state.range(1));
  const std::vector<double>& signal = test_signal();
  std::vector<double> smoothed(series_capacity);
  for (auto _ : state) {
    centred_smooth(series_capacity, series_capacity, signal.data(), half_width, passes,
                   smoothed.data());
    benchmark::DoNotOptimize(smoothed.data());
    benchmark::ClobberMemory();
  }
  set_per_sample_counter(state);
}
BENCHMARK(BM_CentredSmooth)->Args({50, 3})->Args({500, 3})->Unit(benchmark::kMillisecond);

// Arguments: half width, lower bound of the half widths, passes.
void BM_AdaptiveSmooth(benchmark::State& state) {
  const auto half_width = static_cast<std::int32_t>(state.range(0));
  const auto min_half_width = static_cast<std::int32_t>(state.range(1));
  const auto passes = static_cast<std::int32_t>(state.range(2));
  const std::vector<double>& signal = test_signal();
  std::vector<double> adaptive(series_capacity), dispersion(series_capacity);
  DiscardingSink discarding;
  set_console_channel(&discarding);
  for (auto _ : state) {
    adaptive_smooth(series_capacity, series_capacity, half_width, min_half_width, passes,
                    signal.data(), adaptive.data(), dispersion.data());
    benchmark::DoNotOptimize(dispersion.data());
    benchmark::ClobberMemory();
  }
  set_per_sample_counter(state);
}
BENCHMARK(BM_AdaptiveSmooth)
    ->Args({50, 5, 3})
    ->Args({500, 50, 3})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace adasmooth
