// The processors of the affinity mask on POSIX, and the tasks ready to run.
#include "platform/cpus.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace adasmooth::platform {

int usable_cpu_count() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const int count = CPU_COUNT(&mask);
    if (count > 0) return count;
  }
  return online_cpu_count();
}

int online_cpu_count() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

namespace {

// The first bytes of a small system file, or nothing when it cannot be read.
std::optional<std::string> small_file_text(const std::string& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  char buffer[4096];
  const ssize_t got = ::read(file, buffer, sizeof buffer);
  ::close(file);
  if (got < 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(got));
}

}  // namespace

std::optional<int> other_runnable_tasks() {
  // "1.00 0.50 0.25 3/412 9876": the fourth field's first number is the tasks
  // runnable now, the calling one among them.
  const std::optional<std::string> text = small_file_text("/proc/loadavg");
  if (!text) return std::nullopt;
  std::size_t at = 0;
  for (int field = 0; field < 3; ++field) {
    at = text->find(' ', at);
    if (at == std::string::npos) return std::nullopt;
    ++at;
  }
  int runnable = 0;
  bool digits = false;
  for (; at < text->size() && (*text)[at] >= '0' && (*text)[at] <= '9'; ++at) {
    if (runnable > 1000000) return std::nullopt;
    runnable = runnable * 10 + ((*text)[at] - '0');
    digits = true;
  }
  if (!digits || at == text->size() || (*text)[at] != '/') return std::nullopt;
  return std::max(runnable - 1, 0);
}

}  // namespace adasmooth::platform
