// The thread count of a call of the core: the caller's, or the CPUs of the affinity mask for 0.
#include "smoothing/thread_count.h"

#include <stdexcept>

#include "platform/cpus.h"
#include "smoothing/smoothing.h"

namespace adasmooth {

int default_thread_count() { return platform::usable_cpu_count(); }

int resolved_thread_count(int thread_count) {
  if (thread_count < 0)
    throw std::invalid_argument("thread_count must be 0 (the default) or a positive count");
  return thread_count == 0 ? default_thread_count() : thread_count;
}

}  // namespace adasmooth
