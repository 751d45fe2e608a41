// Start-up settings and the exit on POSIX: guarded standard streams, ignored write signals, the floating-point mode.
#include "platform/process.h"

#include <fcntl.h>
#include <fenv.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cfenv>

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

}  // namespace adasmooth::platform
