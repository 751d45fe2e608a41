// The threads of the run's parallel loops: how many there are, from the affinity mask or ADASMOOTH_THREADS.
#pragma once

#include <optional>
#include <string>

namespace adasmooth {

// The most threads that ADASMOOTH_THREADS may ask for.
inline constexpr int max_worker_count = 256;

// The thread count that a value of ADASMOOTH_THREADS gives: a whole number of
// 1 to max_worker_count written in decimal digits alone is taken as it is.
// Anything else (no variable, an empty value, 0, a sign, blanks, letters, a
// larger number) is passed over without a word, and the count is
// `usable_cpus`: a setting can never change what a run writes, only its time,
// so a mistyped one costs no more than the default.
int worker_count(const std::optional<std::string>& setting, int usable_cpus);

// Sets the parallel runtime's thread count for the loops that the run starts
// from this thread: ADASMOOTH_THREADS, or else the CPUs of the affinity mask.
// Called at start-up once the console interrupts are blocked, so that every
// worker, which the runtime starts later from this thread, inherits the
// blocked mask and the interrupts reach only the thread that waits for them.
void set_worker_count();

}  // namespace adasmooth
