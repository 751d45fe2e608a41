// The threads of the run's parallel loops: how many there are, from the affinity mask or ADASMOOTH_THREADS.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The stack of each worker thread: the parallel loops keep only a few KiB of
// their own on it.
inline constexpr std::size_t worker_stack_bytes = std::size_t{2} << 20;

// The address space that a run of a full series takes besides its workers'
// stacks: the five series arrays (80 MB), the reader's and the writer's
// buffers, the program and its libraries; about 110 MiB measured, with room.
inline constexpr std::uint64_t run_address_space = std::uint64_t{160} << 20;

// The thread count `count` cut down so that the workers' stacks fit in an
// address space of `limit` bytes beside the run itself: a thread the system
// cannot start would end the process from inside the parallel runtime, with
// no report. Each thread of the count may be started twice (the loops' team
// and the writer's formatting team). At least 1, which starts no thread.
int worker_count_within(int count, std::optional<std::uint64_t> limit);

// Sets the parallel runtime's thread count for the loops that the run starts
// from this thread: ADASMOOTH_THREADS, or else the CPUs of the affinity mask.
// The count is cut to fit an address-space limit (worker_count_within), under
// which the threads also share one heap, and every worker gets a stack of
// worker_stack_bytes.
// Called at start-up once the console interrupts are blocked, so that every
// worker, which the runtime starts later from this thread, inherits the
// blocked mask and the interrupts reach only the thread that waits for them.
void set_worker_count();

// The thread count that the run hands to the smoothing core's parallel steps:
// the one that set_worker_count chose for this thread's parallel loops.
int worker_thread_count();

}  // namespace adasmooth
