// The thread count of the parallel runtime, set once at start-up.
#include "driver/workers.h"

#include <omp.h>

#include <algorithm>
#include <limits>

#include "platform/cpus.h"

namespace adasmooth {

// Settles how many threads the OpenMP loops may use. At start-up set_worker_count takes the wanted
// count, cuts it to the address space and then to the thread starts the system grants, and keeps
// the result in settled_count. Only the value handed to OpenMP is cut further by the current load,
// so fit_workers_to_series can start again from settled_count once the series length is known. It
// must run after set_worker_count, since settled_count is 1 until then.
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

std::optional<std::size_t> runtime_stack_bytes(const std::optional<std::string>& setting) {
  if (!setting) return std::nullopt;
  const std::string& text = *setting;
  std::size_t at = 0;
  const auto skip_blanks = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  };
  skip_blanks();
  if (at == text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
  std::uint64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    // Tested before the multiplication, with room for a digit of 9, so that value * 10 + digit
    // cannot wrap.
    if (value > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
  }
  skip_blanks();
  int shift = 10;
  if (at < text.size()) {
    switch (text[at]) {
      case 'b':
      case 'B':
        shift = 0;
        break;
      case 'k':
      case 'K':
        shift = 10;
        break;
      case 'm':
      case 'M':
        shift = 20;
        break;
      case 'g':
      case 'G':
        shift = 30;
        break;
      default:
        return std::nullopt;
    }
    ++at;
    skip_blanks();
  }
  // Text left after the unit refuses the whole value: "2 m" gives 2097152, but "4MB" gives
  // nothing.
  if (at != text.size()) return std::nullopt;
  // The shift would drop high bits silently, so the size is checked first.
  if (value > (std::numeric_limits<std::size_t>::max() >> shift)) return std::nullopt;
  return static_cast<std::size_t>(value << shift);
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

int thread_starts_for(int count) { return count > 1 ? 2 * count - 1 : 0; }

// Inverts thread_starts_for, rounding down: 15 starts allow 8 threads, 14 only 7.
int worker_count_for_starts(int starts) { return std::max(1, (starts + 1) / 2); }

int worker_count_for_records(std::int64_t record_count, int count) {
  const std::int64_t wanted =
      (std::max<std::int64_t>(record_count, 0) + samples_per_worker - 1) / samples_per_worker;
  return static_cast<int>(std::clamp<std::int64_t>(wanted, 1, std::max(count, 1)));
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

}  // namespace

void set_worker_count() {
  std::optional<std::size_t> chosen_stack =
      runtime_stack_bytes(platform::environment_value("OMP_STACKSIZE"));
  // The second variable counts only when the first gives no usable size.
  if (!chosen_stack)
    chosen_stack = runtime_stack_bytes(platform::environment_value("GOMP_STACKSIZE"));
  const std::size_t stack_bytes = chosen_stack.value_or(worker_stack_bytes);
  const int wanted =
      worker_count(platform::environment_value("ADASMOOTH_THREADS"), platform::usable_cpu_count());
  const std::optional<std::uint64_t> limit = platform::address_space_limit();
  // Under a limit the threads share one heap, so that a thread costs its stack alone.
  if (limit) platform::share_one_heap();
  const int fitting = worker_count_within(wanted, limit, stack_bytes);
  settled_count = fitting;
  if (fitting > 1 && platform::thread_starts_may_be_refused(chosen_stack.has_value())) {
    // For 8 threads 15 starts are tried; if 9 succeed, the count becomes 5.
    const int starts = platform::startable_threads(thread_starts_for(fitting), stack_bytes);
    settled_count = std::min(fitting, worker_count_for_starts(starts));
  }
  omp_set_num_threads(count_for_load_now(settled_count));
}

void fit_workers_to_series(std::int64_t record_count) {
  omp_set_num_threads(count_for_load_now(worker_count_for_records(record_count, settled_count)));
}

// OpenMP keeps this setting per thread, so ask from the thread that set it.
int worker_thread_count() { return omp_get_max_threads(); }

}  // namespace adasmooth
