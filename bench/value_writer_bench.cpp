// Cost of writing the result records: the per-sample work of the result files.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "textio/value_writer.h"

namespace {

// Appends every record to one buffer that is cleared, not freed, between runs,
// so that only the writer's own work is measured.
class AppendingSink final : public adasmooth::RecordSink {
 public:
  void write_record(std::string_view record) override { buffer.append(record); }
  std::string buffer;
};

// A series shaped like the program's: x the sample position, y a smooth curve
// with noise-sized digits, s a dispersion around 1.
struct Samples {
  std::vector<double> x, y, s;
  explicit Samples(std::size_t count) : x(count), y(count), s(count) {
    double v = 0.123456789;
    for (std::size_t i = 0; i < count; ++i) {
      v = v * 3.9 * (1.0 - v);  // a logistic sequence: varied digits, no library random source
      x[i] = static_cast<double>(i + 1);
      y[i] = (v - 0.5) * 1234.5;
      s[i] = v * 2.0;
    }
  }
};

constexpr std::size_t sample_count = 4096;

void BM_ResultRecordTwoValues(benchmark::State& state) {
  const Samples samples(sample_count);
  AppendingSink sink;
  sink.buffer.reserve(sample_count * 22);
  std::size_t i = 0;
  for (auto _ : state) {
    if (i == sample_count) {
      i = 0;
      sink.buffer.clear();
    }
    const std::array<double, 2> values{samples.x[i], samples.y[i]};
    adasmooth::write_result_record(sink, values);
    ++i;
  }
  benchmark::DoNotOptimize(sink.buffer.data());
  state.SetItemsProcessed(state.iterations());
  state.counters["ns_per_record"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ResultRecordTwoValues);

void BM_ResultRecordThreeValues(benchmark::State& state) {
  const Samples samples(sample_count);
  AppendingSink sink;
  sink.buffer.reserve(sample_count * 34);
  std::size_t i = 0;
  for (auto _ : state) {
    if (i == sample_count) {
      i = 0;
      sink.buffer.clear();
    }
    const std::array<double, 3> values{samples.x[i], samples.y[i], samples.s[i]};
    adasmooth::write_result_record(sink, values);
    ++i;
  }
  benchmark::DoNotOptimize(sink.buffer.data());
  state.SetItemsProcessed(state.iterations());
  state.counters["ns_per_record"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ResultRecordThreeValues);

}  // namespace
