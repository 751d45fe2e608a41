// The ends of the process once the run has started: after a failure, before the interrupt thread, at an interrupt.
#include "driver/run_end.h"

#include <string>

#include "driver/channel.h"
#include "driver/diagnostics.h"
#include "driver/failure.h"
#include "driver/run_lock.h"
#include "platform/call_stack.h"
#include "platform/files.h"
#include "platform/process.h"

namespace adasmooth {

void end_after(const Failure& failure) {
  begin_ending(true);
  // A result not yet renamed over its old file leaves the old one as it was.
  for (int number : result_channels) channel(number).abandon_replacement();
  // A file that the run has not yet written stays as it was.
  if (failure.condition == Condition::out_of_memory) {
    for (int number : every_channel) channel(number).drop_pending_output();
  }
  const std::string report = failure_report(failure);
  // Nothing is left to report a failure of the report itself to.
  (void)platform::write_file(platform::standard_error, report.data(), report.size());
  close_other_channels(failure.channel_number);
  platform::exit_process(exit_status(severe(failure.condition)));
}

void end_without_interrupt_thread(int error) {
  Failure failure(Condition::thread_start_refused, console_channel, "CON", error,
                  "the console interrupts");
  failure.calls = platform::call_stack(failure_call_lines, 1);
  const std::string report = failure_report(failure);
  (void)platform::write_file(platform::standard_error, report.data(), report.size());
  platform::exit_process(exit_status(severe(failure.condition)));
}

void console_interrupt(const platform::ConsoleSignal& interrupt) {
  // Never returns while the run's thread is ending the process itself.
  ChannelLock lock = lock_channels_for_interrupt();
  begin_ending(true);
  const std::string line = interrupt_line(interrupt);
  (void)platform::write_file(platform::standard_error, line.data(), line.size());
  // Not held: the run's thread is stuck in the system with the channels.
  // Closed quietly, a result not yet renamed over its old file leaves the old one whole.
  if (lock.owns_lock()) close_other_channels(0);
  platform::exit_process(128 + interrupt.signal);
}

}  // namespace adasmooth
