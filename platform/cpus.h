// The processors and the address space the process may use, its threads' stacks, and the settings it finds in its environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace adasmooth::platform {

// How many CPUs the process may run on: the CPUs of its affinity mask (which
// a container's or a job's cpuset, or taskset, narrows), at least 1. When the
// system cannot tell the mask, the processors online.
int usable_cpu_count();

// The processors online, at least 1.
int online_cpu_count();

// How many tasks of other processes and threads the system has ready to run
// or running at this instant, on any processor (the calling thread is not
// counted), or nothing when the system does not tell.
std::optional<int> other_runnable_tasks();

// The most bytes of address space the process may take (its RLIMIT_AS, as
// `ulimit -v` sets it), or nothing when it is unlimited.
std::optional<std::uint64_t> address_space_limit();

// The stack size of every thread started later without a size of its own,
// the parallel runtime's workers among them (unless OMP_STACKSIZE gives them
// one). Without it each takes the main thread's stack limit, 8 MiB as a rule.
// Returns false when the system refuses the size.
bool set_default_thread_stack(std::size_t bytes);

// Makes every thread allocate from the one heap of the process. Otherwise the
// C library gives a thread that allocates while others do a heap of its own,
// each holding 64 MiB of address space, which a tight address-space limit
// cannot spare.
void share_one_heap();

// How many threads with stacks of `stack_bytes` the system lets the process
// start at once besides those it runs, trying `wanted` at most: a process-count
// limit, a cgroup's pids limit or a stack that the address space cannot hold
// refuses the rest. A size that the thread library refuses (too small, say)
// is tried at the default size, as the parallel runtime then does. Every
// thread tried has ended, and no longer counts against any limit, when this
// returns; their signals are those of the calling thread.
int startable_threads(int wanted, std::size_t stack_bytes);

// Whether the system might refuse the process a thread start: a process-count
// limit that applies to it (the superuser is exempt), a pids limit of its
// cgroup or of one above it, strict overcommit, or a stack of a size that the
// user chose (`chosen_stack`). When none of these holds, startable_threads
// need not be asked, which costs a start and an end of every thread tried.
// Unknown (no /proc) counts as might.
bool thread_starts_may_be_refused(bool chosen_stack);

// Makes the parallel runtime's idle workers sleep rather than spin, unless the
// user has set OMP_WAIT_POLICY. The runtime reads its environment once, as it
// starts: GCC's as its start-up code runs, LLVM's at the first parallel loop.
// The program makes this call from its first start-up entry
// (platform/wait_policy_at_start.cpp, linked into the program alone), which
// runs after the C library has set up the environment and before the runtime,
// linked into the program, starts.
void choose_wait_policy_at_start();

// The value of the environment variable `name`, or nothing when it is not set.
std::optional<std::string> environment_value(const char* name);

}  // namespace adasmooth::platform
