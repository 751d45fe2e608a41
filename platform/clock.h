// The local wall clock as the system tells it.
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
