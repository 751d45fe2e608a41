// The thread count of a call of the core: the caller's, or the CPUs of the affinity mask for 0.
#pragma once

namespace adasmooth {

// `thread_count` as a call uses it: 0 gives default_thread_count(), a
// positive count stays as it is. A negative count is refused with
// std::invalid_argument, before the call writes anything.
int resolved_thread_count(int thread_count);

}  // namespace adasmooth
