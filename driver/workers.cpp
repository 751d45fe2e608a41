// The run's thread count, settled once at start-up and fitted to the series once it is loaded.
#include "driver/workers.h"

#include <algorithm>

#include "platform/cpus.h"
#include "platform/process.h"

namespace adasmooth {

int worker_count(const std::optional<std::string>& setting, int usable_cpus) {
  const int fallback = std::clamp(usable_cpus, 1, max_thread_count);
  if (!setting || setting->empty()) return fallback;
  int count = 0;
  for (char c : *setting) {
    if (c < '0' || c > '9') return fallback;
    count = std::min(count * 10 + (c - '0'), max_thread_count + 1);
  }
  return count >= 1 ? std::min(count, max_thread_count) : fallback;
}

int worker_count_within(int count, std::optional<std::uint64_t> limit, std::size_t stack_bytes) {
  count = std::max(count, 1);
  if (!limit) return count;
  // A thread's stack and the guard page below it, for each of its two teams.
  const std::uint64_t per_count = 2 * (std::uint64_t{stack_bytes} + 64 * 1024);
  // A limit at or below run_address_space leaves 0 here instead of wrapping, and so one thread.
  // With 512 MiB and 2 MiB stacks, 352 MiB are spare at 4.125 MiB per count, so 86 threads fit.
  const std::uint64_t spare = *limit > run_address_space ? *limit - run_address_space : 0;
  const std::uint64_t fits = 1 + spare / per_count;
  return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), fits));
}

int worker_count_for_load(int count, std::optional<int> others, int online) {
  count = std::max(count, 1);
  if (!others || online <= 0) return count;
  // Negative when the others outnumber the processors; the clamp then gives 1.
  const std::int64_t idle = std::int64_t{online} - *others;
  return static_cast<int>(std::clamp<std::int64_t>(idle, 1, count));
}

namespace {

// The count before any cut for load or series length.
int settled_count = 1;

int count_for_load_now(int count) {
  return worker_count_for_load(count, platform::other_runnable_tasks(),
                               platform::online_cpu_count());
}

void use_count(int count) { platform::set_default_team_size(count); }

}  // namespace

void set_worker_count() {
  const int wanted =
      worker_count(platform::environment_value("ADASMOOTH_THREADS"), platform::usable_cpu_count());
  const std::optional<std::uint64_t> limit = platform::address_space_limit();
  // Under a limit the threads share one heap, so that a thread costs its stack alone.
  if (limit) platform::share_one_heap();
  settled_count = worker_count_within(wanted, limit);
  use_count(count_for_load_now(settled_count));
}

void fit_workers_to_series(std::int64_t record_count) {
  use_count(count_for_load_now(fitted_thread_count(record_count, settled_count)));
}

int worker_thread_count() { return platform::default_team_size(); }

}  // namespace adasmooth
