// A listing of the active calls, where the system can give one.
//
// Calls the system directly, not through the table of system_calls.h: a
// listing that cannot be had is only shorter, so no test needs to make these
// calls fail.
#pragma once

#include <string>

namespace adasmooth::platform {

// Lines naming the active calls, innermost first, at most `max_lines`, leaving
// out the innermost `skip` calls (the listing's own machinery). Each line ends
// with a line feed; empty when the platform gives no listing.
std::string call_stack(int max_lines, int skip);

}  // namespace adasmooth::platform
