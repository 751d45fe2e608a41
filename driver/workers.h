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

// The stack of each of the parallel runtime's workers that a value of
// OMP_STACKSIZE gives, as the runtime reads it: a whole number in decimal
// digits, then at most one unit letter (B, K, M or G, either case; K when
// there is none), blanks allowed around both. Nothing for no variable or a
// value that the runtime passes over, which then keeps its default.
std::optional<std::size_t> runtime_stack_bytes(const std::optional<std::string>& setting);

// The thread count `count` cut down so that the workers' stacks, of
// `stack_bytes` each, fit in an address space of `limit` bytes beside the run
// itself: a thread the system cannot start would end the process from inside
// the parallel runtime, with no report. At least 1, which starts no thread.
int worker_count_within(int count, std::optional<std::uint64_t> limit,
                        std::size_t stack_bytes = worker_stack_bytes);

// The threads that a count of `count` starts: each thread of the count but the
// calling one may be started twice (the loops' team and the writer's
// formatting team), and the formatting team's leader once. None for 1.
int thread_starts_for(int count);

// The largest count whose thread starts (thread_starts_for) fit in `starts`,
// the starts that the system allows: at least 1, which starts no thread.
int worker_count_for_starts(int starts);

// The samples that each thread must have to do before another one pays for
// its start and its waits: below this a series is smoothed on one thread.
inline constexpr std::int64_t samples_per_worker = 10000;

// The thread count for a series of `record_count` samples out of `count`
// usable: one per samples_per_worker samples, rounded up, at least 1.
int worker_count_for_records(std::int64_t record_count, int count);

// The thread count `count` cut to the processors that other work leaves
// idle: `online` processors less the `others` tasks of other processes and
// threads runnable on them. Each thread of a parallel loop waits for the
// slowest at its end, so that a team larger than the idle processors waits
// on threads the system has set aside; on a machine whose every processor is
// busy the count is 1. The others may run on processors outside the
// affinity mask: where the mask leaves the run fewer processors than are
// idle, the count keeps them all. At least 1; nothing known of the others
// leaves `count`.
int worker_count_for_load(int count, std::optional<int> others, int online);

// Sets the parallel runtime's thread count for the loops that the run starts
// from this thread: ADASMOOTH_THREADS, or else the CPUs of the affinity mask.
// The count is cut to fit an address-space limit (worker_count_within), under
// which the threads also share one heap, and then to the threads that the
// system lets the process start (a process-count limit, a cgroup's pids
// limit, a stack size it refuses), tried once here: a start refused inside
// the parallel runtime would end the process with no report. The loops of
// the loading take the count cut to the processors idle now
// (worker_count_for_load). The runtime's idle workers sleep unless
// OMP_WAIT_POLICY says otherwise.
// Called at start-up once the console interrupts are blocked and their thread
// runs, so that every worker, which the runtime starts later from this
// thread, inherits the blocked mask, and the interrupt thread is counted.
void set_worker_count();

// Sets the runtime's thread count for the series of `record_count` samples
// just loaded: worker_count_for_records of the count that set_worker_count settled on, cut to the
// processors that other work leaves idle now (worker_count_for_load).
void fit_workers_to_series(std::int64_t record_count);

// The thread count that the run hands to the smoothing core's parallel steps:
// the one that set_worker_count, or fit_workers_to_series after it, chose
// for this thread's parallel loops.
int worker_thread_count();

}  // namespace adasmooth
