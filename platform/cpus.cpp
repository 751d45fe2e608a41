// The processors of the affinity mask on POSIX, and environment values.
#include "platform/cpus.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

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

std::optional<std::uint64_t> address_space_limit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

bool set_default_thread_stack(std::size_t bytes) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  const bool set = ::pthread_attr_setstacksize(&attributes, bytes) == 0 &&
                   ::pthread_setattr_default_np(&attributes) == 0;
  ::pthread_attr_destroy(&attributes);
  return set;
}

namespace {

// The threads of a probe wait here until every start has been tried, so that
// all of them count against the limits at once.
struct ProbeGate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
};

struct ProbeThread {
  ProbeGate* gate = nullptr;
  pthread_t handle{};
  pid_t id = 0;  // the system's id of the thread, set by the thread itself
};

void* wait_at_gate(void* argument) {
  auto* const thread = static_cast<ProbeThread*>(argument);
  std::unique_lock lock(thread->gate->mutex);
  thread->id = ::gettid();
  thread->gate->opened.wait(lock, [&] { return thread->gate->open; });
  return nullptr;
}

// Whether the system still lists the thread `id` of this process. A joined
// thread keeps counting against the process-count and pids limits until the
// system has released it, which is when it leaves this list.
bool thread_listed(pid_t id) {
  struct stat status;
  return ::stat(("/proc/self/task/" + std::to_string(id)).c_str(), &status) == 0;
}

}  // namespace

int startable_threads(int wanted, std::size_t stack_bytes) {
  if (wanted <= 0) return 0;
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return 0;
  (void)::pthread_attr_setstacksize(&attributes, stack_bytes);  // refused: the default size
  ProbeGate gate;
  std::vector<ProbeThread> threads(static_cast<std::size_t>(wanted));
  std::size_t started = 0;
  while (started != threads.size()) {
    ProbeThread& thread = threads[started];
    thread.gate = &gate;
    if (::pthread_create(&thread.handle, &attributes, wait_at_gate, &thread) != 0) break;
    ++started;
  }
  ::pthread_attr_destroy(&attributes);
  {
    std::lock_guard lock(gate.mutex);
    gate.open = true;
  }
  gate.opened.notify_all();
  for (std::size_t k = 0; k != started; ++k) ::pthread_join(threads[k].handle, nullptr);
  // Without the list (no /proc) there is nothing to wait on.
  if (!thread_listed(::gettid())) return static_cast<int>(started);
  for (std::size_t k = 0; k != started; ++k) {
    while (thread_listed(threads[k].id)) ::sched_yield();
  }
  return static_cast<int>(started);
}

namespace {

// Whether the cgroup `path` under `base`, or one above it, caps its tasks.
bool pids_capped(const std::string& base, std::string path) {
  for (;;) {
    const std::optional<std::string> cap = small_file_text(base + path + "/pids.max");
    if (cap && *cap != "max\n") return true;
    if (path.empty() || path == "/") return false;
    path.erase(path.rfind('/'));
  }
}

}  // namespace

bool thread_starts_may_be_refused(bool chosen_stack) {
  if (chosen_stack) return true;
  struct rlimit processes;
  if (::getrlimit(RLIMIT_NPROC, &processes) != 0) return true;
  if (processes.rlim_cur != RLIM_INFINITY && ::getuid() != 0) return true;
  const std::optional<std::string> overcommit = small_file_text("/proc/sys/vm/overcommit_memory");
  if (!overcommit || overcommit->starts_with("2")) return true;
  // Lines "id:controllers:path"; no controllers for the unified hierarchy.
  const std::optional<std::string> groups = small_file_text("/proc/self/cgroup");
  if (!groups) return true;
  for (std::size_t at = 0; at < groups->size();) {
    std::size_t end = groups->find('\n', at);
    if (end == std::string::npos) end = groups->size();
    const std::string line = groups->substr(at, end - at);
    at = end + 1;
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      if (pids_capped("/sys/fs/cgroup", path) || pids_capped("/sys/fs/cgroup/unified", path))
        return true;
    } else if (("," + controllers + ",").find(",pids,") != std::string::npos) {
      if (pids_capped("/sys/fs/cgroup/pids", path)) return true;
    }
  }
  return false;
}

void choose_wait_policy_at_start() {
  // Not over a value that the user set, even an empty one.
  (void)::setenv("OMP_WAIT_POLICY", "passive", 0);
}

void share_one_heap() { (void)::mallopt(M_ARENA_MAX, 1); }

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace adasmooth::platform
