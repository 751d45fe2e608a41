// The wall-clock readings around the smoothing and the elapsed-time formula.
#include "driver/clock.h"

#include "platform/clock.h"

namespace adasmooth {

namespace {

std::int32_t seconds_since_midnight(const ClockReading& reading) {
  return 3600 * std::int32_t{reading.hour} + 60 * std::int32_t{reading.minute} +
         std::int32_t{reading.second};
}

}  // namespace

ClockReading read_clock() {
  platform::LocalTime now = platform::local_time();
  return {static_cast<std::int16_t>(now.hour), static_cast<std::int16_t>(now.minute),
          static_cast<std::int16_t>(now.second), static_cast<std::int16_t>(now.millisecond / 10)};
}

ClockStart clock_start(const ClockReading& reading) {
  return {static_cast<float>(seconds_since_midnight(reading)),
          static_cast<float>(reading.hundredths)};
}

float elapsed_seconds(const ClockStart& start, const ClockReading& end) {
  constexpr float k = 0.01f;
  // Both differences are exact in double; the product and the sum are rounded
  // in double, and only the stored result to single.
  double seconds =
      static_cast<double>(seconds_since_midnight(end)) - static_cast<double>(start.seconds);
  double hundredths = static_cast<double>(end.hundredths) - static_cast<double>(start.hundredths);
  return static_cast<float>(seconds + hundredths * static_cast<double>(k));
}

}  // namespace adasmooth
