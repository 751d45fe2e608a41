// The thread policy of the core's callers: what a call's thread count means, its cap, and the count fitted to a series.
#pragma once

#include <cstdint>

namespace adasmooth {

// The most threads a call uses: a larger count is taken as this many, since
// the results are the same for every count.
inline constexpr int max_thread_count = 256;

// `thread_count` as a call uses it: 0 gives default_thread_count(), a count
// above max_thread_count gives max_thread_count, any other positive count
// stays as it is. A negative count is refused with std::invalid_argument,
// before the call writes anything.
int resolved_thread_count(int thread_count);

// The samples that each thread must have to do before another one pays for
// its start and its waits: below this a series is smoothed on one thread.
inline constexpr std::int64_t samples_per_worker = 10000;

// The thread count for a series of `sample_count` samples out of `count`
// usable: one per samples_per_worker samples, rounded up, at least 1 and at
// most `count` (itself taken as 1 below 1 and as max_thread_count above it).
// What the program and the Python module use when no count is asked for,
// with default_thread_count() as `count`.
int fitted_thread_count(std::int64_t sample_count, int count);

}  // namespace adasmooth
