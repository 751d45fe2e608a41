// The thread count of a call of the core: the caller's, capped, or the CPUs of the affinity mask for 0.
#include "smoothing/thread_count.h"

#include <algorithm>
#include <stdexcept>

#include "platform/cpus.h"
#include "platform/thread_team.h"
#include "smoothing/smoothing.h"

namespace adasmooth {

static_assert(max_thread_count == platform::max_team_members,
              "a call asks the team for no more members than a team can have");

int default_thread_count() {
  return std::min(platform::usable_cpu_count(), max_thread_count);
}

int resolved_thread_count(int thread_count) {
  if (thread_count < 0)
    throw std::invalid_argument("thread_count must be 0 (the default) or a positive count");
  return thread_count == 0 ? default_thread_count() : std::min(thread_count, max_thread_count);
}

int fitted_thread_count(std::int64_t sample_count, int count) {
  const std::int64_t wanted =
      (std::max<std::int64_t>(sample_count, 0) + samples_per_worker - 1) / samples_per_worker;
  return static_cast<int>(
      std::clamp<std::int64_t>(wanted, 1, std::clamp(count, 1, max_thread_count)));
}

}  // namespace adasmooth
