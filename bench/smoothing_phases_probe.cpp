// The program's smoothing phases on a given series, once, in a fresh process as a run has them: python_bench.py times the Python module against it.
//
//   smoothing_phases_probe SERIES_FILE M MMIN P
//
// SERIES_FILE holds the samples y as raw native float64 values. The probe
// settles its threads as the program does at start-up and once the series is
// loaded, keeps the five series arrays in one block of zeroed storage from the
// system as the run does (y written in it, the other four untouched until the
// smoothing; x written by a team, which starts the team's threads as the
// run's loading does), then times the three calls of the run's smoothing phase with a
// steady clock and prints "<milliseconds> ms, <threads> threads".
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "driver/run_input.h"
#include "driver/workers.h"
#include "platform/storage.h"
#include "platform/thread_team.h"
#include "smoothing/smoothing.h"

int main(int argc, char** argv) {
  using namespace adasmooth;
  if (argc != 5) {
    std::fprintf(stderr, "usage: smoothing_phases_probe SERIES_FILE M MMIN P\n");
    return 2;
  }
  const auto m = static_cast<std::int32_t>(std::atoi(argv[2]));
  const auto m_min = static_cast<std::int32_t>(std::atoi(argv[3]));
  const auto p = static_cast<std::int32_t>(std::atoi(argv[4]));
  set_worker_count();

  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fseek(in, 0, SEEK_END);
  const auto n = static_cast<std::size_t>(std::ftell(in)) / sizeof(double);
  std::fseek(in, 0, SEEK_SET);
  // x, y, centred, adaptive, dispersion: arrays of the run's capacity, or of
  // the series when it is longer.
  const std::size_t capacity = n > static_cast<std::size_t>(series_capacity)
                                   ? n
                                   : static_cast<std::size_t>(series_capacity);
  const std::size_t bytes = 5 * capacity * sizeof(double);
  auto* const storage = static_cast<double*>(platform::obtain_zeroed_storage(bytes));
  if (storage == nullptr) return 1;
  double* const x = storage;
  double* const y = storage + capacity;
  if (std::fread(y, sizeof(double), n, in) != n) return 1;
  std::fclose(in);
  fit_workers_to_series(static_cast<std::int64_t>(n));
  const auto count = static_cast<std::int64_t>(n);
  platform::run_team(worker_thread_count(), [&](int member, int members) {
    for (std::int64_t i = count * member / members; i < count * (member + 1) / members; ++i)
      x[i] = static_cast<double>(i + 1);
  });

  const std::span<const double> y_values(y, n);
  const std::span<double> centred(storage + 2 * capacity, n),
      adaptive(storage + 3 * capacity, n), dispersion(storage + 4 * capacity, n);
  const auto start = std::chrono::steady_clock::now();
  const int threads = worker_thread_count();
  centred_smooth(y_values, m, p, centred, threads);
  const AdaptiveResult result =
      adaptive_smooth(y_values, centred, m, m_min, p, adaptive, dispersion, threads);
  local_dispersion(result, adaptive, dispersion, threads);
  const std::chrono::duration<double, std::milli> elapsed =
      std::chrono::steady_clock::now() - start;
  std::printf("%.3f ms, %d threads\n", elapsed.count(), threads);
  platform::release_storage(storage, bytes);
  return 0;
}
