// The full-size series that the smoothing benchmarks run on, and their time per sample.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace adasmooth::bench {

inline constexpr std::int32_t full_series_length = 2'000'000;

// Steps every 20,000 samples, a slow sine and uniform noise, from a fixed seed.
inline const std::vector<double>& test_signal() {
  static const std::vector<double> signal = [] {
    std::vector<double> values(full_series_length);
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    for (std::int32_t i = 0; i < full_series_length; ++i) {
      const double step = 5.0 * static_cast<double>((i / 20'000) % 4);
      values[static_cast<std::size_t>(i)] = step + std::sin(i * 1e-5) + noise(random);
    }
    return values;
  }();
  return signal;
}

// Time per sample of the full series, which the report shows with its SI
// prefix (e.g. 8.1ns).
inline void set_per_sample_counter(benchmark::State& state) {
  state.counters["per_sample"] =
      benchmark::Counter(full_series_length, benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
}

}  // namespace adasmooth::bench
