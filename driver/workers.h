// The threads of the run's parallel steps: how many there are, from the affinity mask or ADASMOOTH_THREADS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/thread_team.h"
#include "smoothing/thread_count.h"

namespace adasmooth {

// The thread count that a value of ADASMOOTH_THREADS gives: a whole number of
// 1 or more written in decimal digits alone is taken as it is, up to
// max_thread_count (a larger one is taken as max_thread_count). Anything else
// (no variable, an empty value, 0, a sign, blanks, letters) is passed over
// without a word, and the count is `usable_cpus`: a setting can never change
// what a run writes, only its time, so a mistyped one costs no more than the
// default.
int worker_count(const std::optional<std::string>& setting, int usable_cpus);

// The stack of every thread that the run starts without a size of its own
// (the result formatter's): as small as the team's.
inline constexpr std::size_t worker_stack_bytes = platform::team_stack_bytes;

// The address space that a run of a full series takes besides its threads'
// stacks: the five series arrays (80 MB), the reader's and the writer's
// buffers, the program and its libraries; about 110 MiB measured, with room.
inline constexpr std::uint64_t run_address_space = std::uint64_t{160} << 20;

// The thread count `count` cut down so that the threads' stacks, of
// `stack_bytes` each, fit in an address space of `limit` bytes beside the run
// itself: each count but the calling thread may take a thread of the
// smoothing's team and one of the result formatter's. A thread that the
// system refuses only makes a team smaller, but a stack taken would leave
// the run's own storage short. At least 1, which starts no thread.
int worker_count_within(int count, std::optional<std::uint64_t> limit,
                        std::size_t stack_bytes = worker_stack_bytes);

// The thread count `count` cut to the processors that other work leaves
// idle: `online` processors less the `others` tasks of other processes and
// threads runnable on them. Each thread of a parallel step waits for the
// slowest at its end, so that a team larger than the idle processors waits
// on threads the system has set aside; on a machine whose every processor is
// busy the count is 1. The others may run on processors outside the
// affinity mask: where the mask leaves the run fewer processors than are
// idle, the count keeps them all. At least 1; nothing known of the others
// leaves `count`.
int worker_count_for_load(int count, std::optional<int> others, int online);

// Settles the run's thread count: ADASMOOTH_THREADS, or else the CPUs of the
// affinity mask, cut to fit an address-space limit (worker_count_within),
// under which the threads also share one heap. The steps of the loading take
// it cut to the processors idle now (worker_count_for_load). Starts no
// thread: the team's threads start when a step first needs them, from this
// thread or one it started, and so inherit the blocked console interrupts.
void set_worker_count();

// Sets the thread count for the series of `record_count` samples just
// loaded: fitted_thread_count of the count that set_worker_count settled on,
// cut to the processors that other work leaves idle now
// (worker_count_for_load).
void fit_workers_to_series(std::int64_t record_count);

// The thread count that the run hands to its parallel steps: the one that
// set_worker_count, or fit_workers_to_series after it, chose.
int worker_thread_count();

}  // namespace adasmooth
