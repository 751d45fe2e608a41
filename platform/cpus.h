// The processors that the process may use, and how busy the system is with other work.
//
// Calls the system directly, not through the table of system_calls.h: this
// library goes with the installed smoothing core, which carries no table, and
// each of its calls has a fallback (the processors online, at least one) when
// it fails.
#pragma once

#include <optional>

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

}  // namespace adasmooth::platform
