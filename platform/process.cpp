// Start-up settings and the exit on POSIX: guarded standard streams, ignored write signals, the floating-point mode, limits, stacks, the heap, the environment.
#include "platform/process.h"

#include <fcntl.h>
#include <fenv.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cfenv>
#include <cstdlib>

#include "platform/files.h"

namespace adasmooth::platform {

void guard_standard_streams() {
  for (int stream : {standard_input, standard_output, standard_error}) {
    if (::fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free handle is `stream` itself, the lower ones being open.
    // Read-only, so that console output fails and is reported.
    int handle = ::open("/dev/null", O_RDONLY);
    if (handle >= 0 && handle != stream) ::close(handle);
  }
}

void report_write_signals_as_errors() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

void set_arithmetic_mode() {
  std::fesetround(FE_TONEAREST);
  ::fedisableexcept(FE_ALL_EXCEPT);
  std::feclearexcept(FE_ALL_EXCEPT);
}

void exit_process(int status) { ::_exit(status); }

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

void share_one_heap() { (void)::mallopt(M_ARENA_MAX, 1); }

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace adasmooth::platform
