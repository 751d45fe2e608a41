// Raising a failure: the listing of the calls taken where it happened, the run lock held up to its report.
#include "driver/failure.h"

#include <new>
#include <utility>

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

}  // namespace

RunFailure::RunFailure(Failure failure)
    : failure_(std::move(failure)), hold_(std::make_shared<ChannelLock>(lock_channels())) {}

void raise_failure(Failure failure) {
  failure.calls = platform::call_stack(failure_call_lines, listing_skip);
  throw RunFailure(std::move(failure));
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
