// Raising a failure: the listing of the calls taken where it happened, the end of the process marked.
#include "driver/failure.h"

#include <new>
#include <utility>

#include "driver/run_lock.h"
#include "platform/call_stack.h"

namespace adasmooth {

namespace {

// The listing's own calls, left out: call_stack and raise_failure.
constexpr int listing_skip = 2;

// Released when an allocation fails. Large enough to come from a mapping of
// its own, so that releasing it gives the address space back for the
// report's own small allocations and the call listing.
constexpr std::size_t report_reserve_bytes = std::size_t{1} << 20;
char* report_reserve = nullptr;

// Written and read on the run's thread only, under the run lock.
RaisedFailures raised;

}  // namespace

void raise_failure(Failure failure) {
  failure.calls = platform::call_stack(failure_call_lines, listing_skip);
  {
    // Marked under the lock: an interrupt that has the channels now ends the
    // process before this mark, one that gets them later finds it.
    const ChannelLock lock = lock_channels();
    mark_failure_raised();
    ++raised.count;
    raised.last_channel = failure.channel_number;
  }
  throw RunFailure(std::move(failure));
}

RaisedFailures raised_failures() {
  const ChannelLock lock = lock_channels();
  return raised;
}

void reserve_memory_for_report() {
  if (report_reserve == nullptr) report_reserve = new (std::nothrow) char[report_reserve_bytes];
}

void release_memory_for_report() {
  delete[] report_reserve;
  report_reserve = nullptr;
}

std::string storage_text(std::string_view what, std::size_t bytes) {
  std::string digits = std::to_string(bytes);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  std::string text(what);
  text += " (";
  text += digits;
  text += " bytes)";
  return text;
}

}  // namespace adasmooth
