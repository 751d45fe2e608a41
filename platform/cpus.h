// The processors the process may run on, and the settings it finds in its environment.
#pragma once

#include <optional>
#include <string>

namespace adasmooth::platform {

// How many CPUs the process may run on: the CPUs of its affinity mask (which
// a container's or a job's cpuset, or taskset, narrows), at least 1. When the
// system cannot tell the mask, the processors online.
int usable_cpu_count();

// The value of the environment variable `name`, or nothing when it is not set.
std::optional<std::string> environment_value(const char* name);

}  // namespace adasmooth::platform
