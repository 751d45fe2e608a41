// The processors and the address space the process may use, its threads' stacks, and the settings it finds in its environment.
//
// Calls the system directly, not through the table of system_calls.h: this
// library goes with the installed smoothing core, which carries no table, and
// each of its calls has a fallback (the processor count, no limit) when it fails.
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

// The stack size of every thread started later without a size of its own
// (the team's threads have theirs, platform/thread_team.h). Without it each
// takes the main thread's stack limit, 8 MiB as a rule. Returns false when
// the system refuses the size.
bool set_default_thread_stack(std::size_t bytes);

// Makes every thread allocate from the one heap of the process. Otherwise the
// C library gives a thread that allocates while others do a heap of its own,
// each holding 64 MiB of address space, which a tight address-space limit
// cannot spare.
void share_one_heap();

// The value of the environment variable `name`, or nothing when it is not set.
std::optional<std::string> environment_value(const char* name);

}  // namespace adasmooth::platform
