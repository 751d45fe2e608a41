// The console interrupts on POSIX: SIGINT, SIGQUIT and SIGHUP, blocked everywhere and awaited on one thread.
#include "platform/console.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>

namespace adasmooth::platform {

namespace {

sigset_t console_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGQUIT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

int signal_number(ConsoleEvent event) {
  switch (event) {
    case ConsoleEvent::control_c:
      return SIGINT;
    case ConsoleEvent::control_break:
      return SIGQUIT;
    case ConsoleEvent::window_close:
      return SIGHUP;
  }
  return SIGINT;
}

void block_console_interrupts() {
  sigset_t set = console_signal_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int start_console_interrupt_thread(void (*handler)(ConsoleEvent)) try {
  std::thread([handler] {
    sigset_t set = console_signal_set();
    for (;;) {
      int received = 0;
      if (::sigwait(&set, &received) != 0) continue;
      if (received == SIGINT) handler(ConsoleEvent::control_c);
      if (received == SIGQUIT) handler(ConsoleEvent::control_break);
      if (received == SIGHUP) handler(ConsoleEvent::window_close);
    }
  }).detach();
  return 0;
} catch (const std::system_error& refused) {
  return refused.code().value() != 0 ? refused.code().value() : EAGAIN;
}

}  // namespace adasmooth::platform
