// The console interrupts on POSIX: SIGINT, SIGQUIT, SIGHUP, SIGTERM and the other silently fatal signals, blocked everywhere and awaited on one thread.
#include "platform/console.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>

#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace adasmooth::platform {

namespace {

// The real-time signals' names: RTMIN, RTMIN+1, ... up to RTMAX.
std::string_view real_time_name(int offset) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> made;
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
      made.push_back(signal == SIGRTMIN ? std::string("RTMIN")
                                        : "RTMIN+" + std::to_string(signal - SIGRTMIN));
    }
    return made;
  }();
  return names[static_cast<std::size_t>(offset)];
}

// The four console events first, then every other signal that would end the
// process silently by default (none of those that stop it, dump its core or
// that the program reports itself as a failed write).
const std::vector<ConsoleSignal>& console_signal_table() {
  static const std::vector<ConsoleSignal> table = [] {
    std::vector<ConsoleSignal> rows = {
        {ConsoleEvent::control_c, SIGINT, "INT"},
        {ConsoleEvent::control_break, SIGQUIT, "QUIT"},
        {ConsoleEvent::window_close, SIGHUP, "HUP"},
        {ConsoleEvent::termination, SIGTERM, "TERM"},
        {ConsoleEvent::termination, SIGUSR1, "USR1"},
        {ConsoleEvent::termination, SIGUSR2, "USR2"},
        {ConsoleEvent::termination, SIGALRM, "ALRM"},
        {ConsoleEvent::termination, SIGVTALRM, "VTALRM"},
        {ConsoleEvent::termination, SIGPROF, "PROF"},
        {ConsoleEvent::termination, SIGIO, "IO"},
        {ConsoleEvent::termination, SIGPWR, "PWR"},
#ifdef SIGSTKFLT
        {ConsoleEvent::termination, SIGSTKFLT, "STKFLT"},
#endif
    };
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
      rows.push_back({ConsoleEvent::termination, signal, real_time_name(signal - SIGRTMIN)});
    return rows;
  }();
  return table;
}

sigset_t console_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const ConsoleSignal& row : console_signal_table()) sigaddset(&set, row.signal);
  return set;
}

}  // namespace

std::span<const ConsoleSignal> console_signals() { return console_signal_table(); }

void block_console_interrupts() {
  sigset_t set = console_signal_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int start_console_interrupt_thread(void (*handler)(const ConsoleSignal&)) try {
  // Made before the thread starts: the table is built once, on this thread.
  const std::span<const ConsoleSignal> table = console_signals();
  std::thread([handler, table] {
    sigset_t set = console_signal_set();
    for (;;) {
      int received = 0;
      if (::sigwait(&set, &received) != 0) continue;
      for (const ConsoleSignal& row : table)
        if (row.signal == received) handler(row);
    }
  }).detach();
  return 0;
} catch (const std::system_error& refused) {
  return refused.code().value() != 0 ? refused.code().value() : EAGAIN;
}

}  // namespace adasmooth::platform
