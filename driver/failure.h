// A failure of the run as a value: what failed, on which channel, where in the input, and the calls active there.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "textio/condition.h"

namespace adasmooth {

// Everything the report of a failed operation shows. `system_error` is the
// system's code when the operation failed in a system call whose error no
// condition names (0 when none); `detail` fills the first "%s" of the
// driver's own templates; `place` holds the lines that say where a read
// statement stopped (place_lines), empty when the failure lies in no record;
// `calls` is the listing of the calls active where the failure was raised,
// one line each, innermost first (empty where the platform gives none).
struct Failure {
  Failure() = default;
  // The failure of `condition` on channel `channel_number`, whose file is
  // `file_name` as the report shows it; the listing is taken when it is raised.
  Failure(Condition condition, int channel_number, std::string file_name, int system_error = 0,
          std::string detail = {}, std::string place = {})
      : condition(condition),
        channel_number(channel_number),
        file_name(std::move(file_name)),
        system_error(system_error),
        detail(std::move(detail)),
        place(std::move(place)) {}

  Condition condition = Condition::none;
  int channel_number = 0;
  std::string file_name;
  int system_error = 0;
  std::string detail;
  std::string place;
  std::string calls;
};

// What raise_failure throws: the failure and nothing else. Only run_main
// catches it: it reports the failure, closes the other channels and ends the
// process. The raise has already marked the process as ending, so that an
// interrupt never takes the channels between the raise and that report; a
// test that catches the failure and goes on has no interrupt to fear.
class RunFailure final : public std::exception {
 public:
  explicit RunFailure(Failure failure) : failure_(std::move(failure)) {}
  const Failure& failure() const { return failure_; }
  const char* what() const noexcept override { return "adasmooth run failure"; }

 private:
  Failure failure_;
};

// At most this many calls are taken into a failure's listing.
inline constexpr int failure_call_lines = 20;

// Takes the listing of the active calls into `failure`, marks the process as
// ending (from then on an interrupt leaves the channels to run_main's report)
// and throws the failure as a RunFailure. Every failed operation of the run
// ends here.
[[noreturn]] void raise_failure(Failure failure);

// How many failures raise_failure has raised in this process, and the channel
// of the last one: a guard that sees the count grow while it stood knows that
// the unwinding which passes it is a failure of the run, and on which channel.
struct RaisedFailures {
  unsigned count = 0;
  int last_channel = 0;
};
RaisedFailures raised_failures();

// Keeps a little memory aside for a failed allocation, whose report must still
// be able to format its line and its call listing when the process has no more
// to get. Called when the run starts; calling it again keeps what it holds.
void reserve_memory_for_report();

// Lets go of the memory that reserve_memory_for_report keeps: the first step
// of raising Condition::out_of_memory.
void release_memory_for_report();

// "what (N bytes)", N with a comma between each three digits: the detail of
// Condition::out_of_memory.
std::string storage_text(std::string_view what, std::size_t bytes);

}  // namespace adasmooth
