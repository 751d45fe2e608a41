// Cost of writing the result records, the per-sample work of the result files, against the general exact formatters.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "textio/exact_fields.h"
#include "textio/result_record.h"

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

// The record as the general exact formatters give it, one to_chars rounding
// per exponent field: the baseline that the result-record fields are measured
// against.
void write_exact_record(adasmooth::RecordSink& channel, std::span<const double> values) {
  char record[34];
  std::size_t length = 8;
  adasmooth::format_fixed_field(values[0], 8, record);
  for (std::size_t i = 1; i < values.size(); ++i) {
    record[length++] = ' ';
    adasmooth::format_exponent_field(values[i], 11, 5, record + length);
    length += 11;
  }
  record[length++] = '\r';
  record[length++] = '\n';
  channel.write_record(std::string_view(record, length));
}

void set_counters(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());
  state.counters["ns_per_record"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Writes records of `Count` values of the sample series through `write`.
template <std::size_t Count, void (*write)(adasmooth::RecordSink&, std::span<const double>)>
void records(benchmark::State& state) {
  const Samples samples(sample_count);
  AppendingSink sink;
  sink.buffer.reserve(sample_count * (10 + 12 * Count));
  std::size_t i = 0;
  for (auto _ : state) {
    if (i == sample_count) {
      i = 0;
      sink.buffer.clear();
    }
    const std::array<double, 3> values{samples.x[i], samples.y[i], samples.s[i]};
    write(sink, std::span<const double>(values.data(), Count));
    ++i;
  }
  benchmark::DoNotOptimize(sink.buffer.data());
  set_counters(state);
}

// The program's two records, through the writer that the run uses.
void write_centred_record(adasmooth::RecordSink& channel, std::span<const double> values) {
  adasmooth::write_result_record(channel, adasmooth::CentredRecord{values[0], values[1]});
}
void write_adaptive_record(adasmooth::RecordSink& channel, std::span<const double> values) {
  adasmooth::write_result_record(channel,
                                 adasmooth::AdaptiveRecord{values[0], values[1], values[2]});
}

void BM_ResultRecordTwoValues(benchmark::State& state) { records<2, write_centred_record>(state); }
BENCHMARK(BM_ResultRecordTwoValues);

void BM_ResultRecordThreeValues(benchmark::State& state) {
  records<3, write_adaptive_record>(state);
}
BENCHMARK(BM_ResultRecordThreeValues);

void BM_ExactResultRecordTwoValues(benchmark::State& state) {
  records<2, write_exact_record>(state);
}
BENCHMARK(BM_ExactResultRecordTwoValues);

void BM_ExactResultRecordThreeValues(benchmark::State& state) {
  records<3, write_exact_record>(state);
}
BENCHMARK(BM_ExactResultRecordThreeValues);

// Values across the whole exponent range (a logistic sequence scaled by varied
// powers of two), for the exponent field.
std::vector<double> spread_values() {
  std::vector<double> values(sample_count);
  double v = 0.3;
  for (std::size_t i = 0; i < sample_count; ++i) {
    v = v * 3.9 * (1.0 - v);
    values[i] = std::ldexp(v - 0.5, static_cast<int>(i % 200) - 100);
  }
  return values;
}

// Values that the fixed field shows: sample positions, and as many values with
// fractions and signs within its range.
std::vector<double> fixed_values() {
  std::vector<double> values(sample_count);
  double v = 0.3;
  for (std::size_t i = 0; i < sample_count; ++i) {
    v = v * 3.9 * (1.0 - v);
    values[i] = i % 2 == 0 ? static_cast<double>(i * 487 + 1) : (v - 0.2) * 2e6;
  }
  return values;
}

// One field at a time.
template <void (*format)(double, char*), std::vector<double> (*make_values)()>
void fields(benchmark::State& state) {
  const std::vector<double> values = make_values();
  char field[11];
  std::size_t i = 0;
  for (auto _ : state) {
    if (i == sample_count) i = 0;
    format(values[i++], field);
    benchmark::DoNotOptimize(field);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void exact_exponent_field(double v, char* out) { adasmooth::format_exponent_field(v, 11, 5, out); }

void BM_ExponentField(benchmark::State& state) {
  fields<adasmooth::format_result_exponent_field, spread_values>(state);
}
BENCHMARK(BM_ExponentField);

void BM_ExactExponentField(benchmark::State& state) {
  fields<exact_exponent_field, spread_values>(state);
}
BENCHMARK(BM_ExactExponentField);

void exact_fixed_field(double v, char* out) { adasmooth::format_fixed_field(v, 8, out); }

void BM_FixedField(benchmark::State& state) {
  fields<adasmooth::format_result_fixed_field, fixed_values>(state);
}
BENCHMARK(BM_FixedField);

void BM_ExactFixedField(benchmark::State& state) { fields<exact_fixed_field, fixed_values>(state); }
BENCHMARK(BM_ExactFixedField);

}  // namespace
