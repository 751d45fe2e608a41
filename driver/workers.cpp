// The thread count of the parallel runtime, set once at start-up.
#include "driver/workers.h"

#include <omp.h>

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

void set_worker_count() {
  omp_set_num_threads(
      worker_count(platform::environment_value("ADASMOOTH_THREADS"), platform::usable_cpu_count()));
}

}  // namespace adasmooth
