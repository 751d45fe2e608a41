// The console interrupts on POSIX: SIGINT, SIGQUIT, SIGHUP and SIGTERM, blocked everywhere and awaited on one thread.
#include "platform/console.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>

namespace adasmooth::platform {

namespace {

// The mask, the wait and the dispatch all read these rows, so a signal added here is blocked,
// awaited and passed on together.
constexpr ConsoleSignal console_signal_table[] = {
    {ConsoleEvent::control_c, SIGINT},
    {ConsoleEvent::control_break, SIGQUIT},
    {ConsoleEvent::window_close, SIGHUP},
    {ConsoleEvent::termination, SIGTERM},
};

sigset_t console_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const ConsoleSignal& row : console_signal_table) sigaddset(&set, row.signal);
  return set;
}

}  // namespace

std::span<const ConsoleSignal> console_signals() { return console_signal_table; }

int signal_number(ConsoleEvent event) {
  for (const ConsoleSignal& row : console_signal_table)
    if (row.event == event) return row.signal;
  // Reached only by a value outside the enumeration, since each enumerator has a row.
  return SIGINT;
}

void block_console_interrupts() {
  sigset_t set = console_signal_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int start_console_interrupt_thread(void (*handler)(ConsoleEvent)) try {
  // The thread inherits its creator's mask, so block_console_interrupts must come first: an
  // unblocked SIGTERM could take its default action instead of reaching sigwait. Detached because
  // the loop never ends and a join would hang.
  std::thread([handler] {
    sigset_t set = console_signal_set();
    for (;;) {
      int received = 0;
      if (::sigwait(&set, &received) != 0) continue;
      for (const ConsoleSignal& row : console_signal_table)
        if (row.signal == received) handler(row.event);
    }
  }).detach();
  return 0;
} catch (const std::system_error& refused) {
  // A code of 0 would read as success to the caller, so EAGAIN stands in.
  return refused.code().value() != 0 ? refused.code().value() : EAGAIN;
}

}  // namespace adasmooth::platform
