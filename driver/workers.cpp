// The thread count of the parallel runtime, set once at start-up.
#include "driver/workers.h"

#include <omp.h>

#include <algorithm>

#include "platform/cpus.h"

namespace adasmooth {

int worker_count(const std::optional<std::string>& setting, int usable_cpus) {
  const int fallback = usable_cpus > 0 ? usable_cpus : 1;
  if (!setting || setting->empty() || setting->size() > 9) return fallback;
  int count = 0;
  for (char c : *setting) {
    if (c < '0' || c > '9') return fallback;
    count = count * 10 + (c - '0');
  }
  return count >= 1 && count <= max_worker_count ? count : fallback;
}

int worker_count_within(int count, std::optional<std::uint64_t> limit) {
  count = std::max(count, 1);
  if (!limit) return count;
  // A thread's stack and the guard page below it, for each of its two teams.
  constexpr std::uint64_t per_count = 2 * (worker_stack_bytes + 64 * 1024);
  const std::uint64_t spare = *limit > run_address_space ? *limit - run_address_space : 0;
  const std::uint64_t fits = 1 + spare / per_count;
  return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), fits));
}

void set_worker_count() {
  (void)platform::set_default_thread_stack(worker_stack_bytes);
  const int wanted =
      worker_count(platform::environment_value("ADASMOOTH_THREADS"), platform::usable_cpu_count());
  const std::optional<std::uint64_t> limit = platform::address_space_limit();
  // Under a limit the threads share one heap, so that a thread costs its stack alone.
  if (limit) platform::share_one_heap();
  omp_set_num_threads(worker_count_within(wanted, limit));
}

int worker_thread_count() { return omp_get_max_threads(); }

}  // namespace adasmooth
