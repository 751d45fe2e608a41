// adasmooth: process start-up, the run, and the normal end.
#include "driver/diagnostics.h"
#include "platform/console.h"
#include "platform/process.h"
#include "driver/run.h"
#include "driver/workers.h"

int main() {
  using namespace adasmooth;
  // First of all, so that every thread started later inherits the mask and the
  // interrupts reach only the thread that waits for them.
  platform::block_console_interrupts();
  set_worker_count();
  platform::guard_standard_streams();
  platform::report_write_signals_as_errors();
  platform::set_arithmetic_mode();
  platform::start_console_interrupt_thread(console_interrupt);
  run_main();
  end_run();
}
