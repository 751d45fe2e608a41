// The local wall clock as the system tells it.
//
// Calls the system directly, not through the table of system_calls.h: the
// clock cannot fail on a clock id that the system always has.
#pragma once

namespace adasmooth::platform {

// One reading of the local wall clock.
struct LocalTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};
LocalTime local_time();

}  // namespace adasmooth::platform
