// The local wall clock on POSIX.
#include "platform/clock.h"

#include <time.h>

namespace adasmooth::platform {

LocalTime local_time() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm fields;
  ::localtime_r(&now.tv_sec, &fields);
  return {fields.tm_hour, fields.tm_min, fields.tm_sec, static_cast<int>(now.tv_nsec / 1000000)};
}

}  // namespace adasmooth::platform
