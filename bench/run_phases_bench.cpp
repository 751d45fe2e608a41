// The three phases of a full run of 2,000,000 pairs, each through the run's own code: loading, smoothing, writing; and the check of the same input.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/channel.h"
#include "driver/check.h"
#include "driver/result_writing.h"
#include "driver/run.h"
#include "driver/workers.h"
#include "smoothing/smoothing.h"
#include "textio/free_form_reader.h"

namespace adasmooth {
namespace {

// The thread count as the program settles it at start-up (ADASMOOTH_THREADS,
// or every CPU of the affinity mask), on the thread that runs the phases.
[[maybe_unused]] const bool threads_settled = [] {
  adasmooth::set_worker_count();
  return true;
}();

}  // namespace

namespace {

namespace fs = std::filesystem;

fs::path scratch(const char* name) { return fs::temp_directory_path() / name; }

// The five series of a run, loaded once from a generated data file.
struct Series {
  std::vector<double> x, y, centred, adaptive, dispersion;
  std::int32_t count = 0;
};

// A data file like bench/make_signal.py writes: a header, then x = 1..N and y
// with 17 significant digits (steps, a slow sine and noise), CR LF line ends.
const fs::path& data_file() {
  static const fs::path path = [] {
    const fs::path file = scratch("adasmooth_phases_data.txt");
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::fputs("x y\r\n", out);
    std::uint64_t state = 42;
    char record[64];
    for (std::int32_t i = 1; i <= series_capacity; ++i) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      const double noise = static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
      const double level = 5.0 * static_cast<double>((i / 50'000) % 4);
      const double y = level + 3.0 * std::sin(i * 3e-6) + noise;
      char* p = std::to_chars(record, record + sizeof record, i).ptr;
      *p++ = ' ';
      p = std::to_chars(p, record + sizeof record, y, std::chars_format::scientific, 16).ptr;
      *p++ = '\r';
      *p++ = '\n';
      std::fwrite(record, 1, static_cast<std::size_t>(p - record), out);
    }
    std::fclose(out);
    return file;
  }();
  return path;
}

std::int32_t load_into(Series& s) {
  open_channel(1, data_file().string(), OpenStatus::old);
  // load_series skips the header itself.
  const std::int32_t count = load_series(channel(1), s.x.data(), s.y.data());
  close_channel(1);
  return count;
}

Series& series() {
  static Series s = [] {
    Series loaded;
    for (auto* v : {&loaded.x, &loaded.y, &loaded.centred, &loaded.adaptive, &loaded.dispersion})
      v->assign(series_capacity, 0.0);
    loaded.count = load_into(loaded);
    return loaded;
  }();
  return s;
}

// Both smoothers as the run calls them, the noise scale dropped.
void smooth(Series& s, std::int32_t m, std::int32_t m_min) {
  const auto n = static_cast<std::size_t>(s.count);
  const std::span<const double> y(s.y.data(), n);
  const std::span<double> centred(s.centred.data(), n), adaptive(s.adaptive.data(), n),
      dispersion(s.dispersion.data(), n);
  const int threads = worker_thread_count();
  centred_smooth(y, m, 3, centred, threads);
  const AdaptiveResult result =
      adaptive_smooth(y, centred, m, m_min, 3, adaptive, dispersion, threads);
  local_dispersion(result, adaptive, dispersion, threads);
}

void report_per_pair(benchmark::State& state, std::int32_t count) {
  state.counters["ns_per_pair"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * count,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Opening the data file, skipping its header and reading every pair.
void Phase1_Load(benchmark::State& state) {
  Series& s = series();
  for (auto _ : state) {
    if (load_into(s) != series_capacity) state.SkipWithError("not every pair was loaded");
  }
  report_per_pair(state, s.count);
}
BENCHMARK(Phase1_Load)->Unit(benchmark::kMillisecond);

// adasmooth --check on the same file: every pair read as the loading reads
// it, and watched; it should cost about what the loading does.
void Phase1_Check(benchmark::State& state) {
  const fs::path folder = scratch("adasmooth_phases_check");
  fs::create_directories(folder);
  std::FILE* control = std::fopen((folder / "datos.dat").c_str(), "wb");
  std::fprintf(control, "'%s'\nc.txt\na.txt\n50\n5\n3\n", data_file().c_str());
  std::fclose(control);
  for (auto _ : state) {
    const CheckReport report = check_run_input(folder.string());
    if (report.status != 0) state.SkipWithError(report.text.c_str());
  }
  report_per_pair(state, series_capacity);
  fs::remove_all(folder);
}
BENCHMARK(Phase1_Check)->Unit(benchmark::kMillisecond);

// Both smoothers, as the run times them; the argument is (M, Mmin), P = 3.
void Phase2_Smooth(benchmark::State& state) {
  Series& s = series();
  const auto m = static_cast<std::int32_t>(state.range(0));
  const auto m_min = static_cast<std::int32_t>(state.range(1));
  for (auto _ : state) smooth(s, m, m_min);
  report_per_pair(state, s.count);
}
BENCHMARK(Phase2_Smooth)
    ->Args({50, 5})
    ->Args({500, 50})
    ->Args({50000, 5000})
    ->Unit(benchmark::kMillisecond);

// Both result files, created and cut, one record to each per sample.
void Phase3_Write(benchmark::State& state) {
  Series& s = series();
  smooth(s, 50, 5);
  const fs::path first = scratch("adasmooth_phases_centred.txt");
  const fs::path second = scratch("adasmooth_phases_adaptive.txt");
  for (auto _ : state) {
    open_channel(1, first.string(), OpenStatus::unknown);
    open_channel(2, second.string(), OpenStatus::unknown);
    write_results(s.count, s.x.data(), s.centred.data(), s.adaptive.data(), s.dispersion.data());
    close_channel(1);
    close_channel(2);
  }
  report_per_pair(state, s.count);
  fs::remove(first);
  fs::remove(second);
}
BENCHMARK(Phase3_Write)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace adasmooth
