// adasmooth: process start-up, the run, and the normal end.
#include "driver/diagnostics.h"
#include "platform/console.h"
#include "platform/process.h"
#include "driver/run.h"
#include "driver/workers.h"
#include "platform/cpus.h"

namespace {

// Before any library of the process starts, the parallel runtime among them:
// its threads wait for work by sleeping unless the user chose otherwise
// (OMP_WAIT_POLICY). Spinning, they would keep every CPU busy between the
// parallel loops, and on a machine shared with other work the run's own
// thread would wait for a CPU in its sequential steps.
void prefer_sleeping_workers(int, char**, char**) {
  adasmooth::platform::set_environment_default("OMP_WAIT_POLICY", "PASSIVE");
}
[[gnu::used, gnu::section(".preinit_array")]] void (*const wait_policy)(int, char**, char**) =
    &prefer_sleeping_workers;

}  // namespace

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
