// adasmooth: the command line, process start-up, the run, and the normal end.
#include <cstddef>
#include <span>
#include <string>

#include "driver/channel.h"
#include "driver/check.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "driver/run_end.h"
#include "driver/workers.h"
#include "platform/console.h"
#include "platform/cpus.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

// Writes `text` on a standard stream; nothing is left to report a failure to.
void write_text(int stream, const std::string& text) {
  (void)adasmooth::platform::write_file(stream, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace adasmooth;
  // Before anything touches a file: only a run without arguments opens one for writing.
  const CommandLine command =
      parse_command_line(std::span<const char* const>(
          argv + 1, argc > 1 ? static_cast<std::size_t>(argc - 1) : std::size_t{0}));
  switch (command.request) {
    case CommandLine::Request::help:
      write_text(platform::standard_output, std::string(usage_text()));
      return 0;
    case CommandLine::Request::version:
      write_text(platform::standard_output, version_text());
      return 0;
    case CommandLine::Request::unknown:
      write_text(platform::standard_error, unknown_argument_text(command.unknown_argument));
      return unknown_argument_status;
    case CommandLine::Request::check: {
      // A closed standard output must not become the number of a file the check opens.
      platform::guard_standard_streams();
      const CheckReport report = check_run_input(platform::working_directory());
      write_text(platform::standard_output, report.text);
      return report.status;
    }
    case CommandLine::Request::run:
      break;
  }
  // First of all, so that every thread started later inherits the mask and the
  // interrupts reach only the thread that waits for them.
  platform::block_console_interrupts();
  platform::guard_standard_streams();
  platform::report_write_signals_as_errors();
  platform::set_arithmetic_mode();
  (void)platform::set_default_thread_stack(worker_stack_bytes);
  // Before the workers, which get the starts that are left. A run that no
  // interrupt could end stops here, before it touches any file.
  if (const int error = platform::start_console_interrupt_thread(console_interrupt); error != 0)
    end_without_interrupt_thread(error);
  set_worker_count();
  run_main();
}
