// The local wall clock and the elapsed time between two of its readings.
#pragma once

#include <cstdint>

namespace adasmooth {

// One reading of the local wall clock, to the hundredth of a second.
struct ClockReading {
  std::int16_t hour;        // 0..23
  std::int16_t minute;      // 0..59
  std::int16_t second;      // 0..59
  std::int16_t hundredths;  // 0..99: the milliseconds / 10, the remainder dropped
};

ClockReading read_clock();

// The start of the timed interval as the run keeps it: its seconds since
// midnight and its hundredths, each a single-precision value (both exact).
struct ClockStart {
  float seconds;
  float hundredths;
};

ClockStart clock_start(const ClockReading& reading);

// The seconds from `start` to `end`: (T2 - T1) + (C2 - C1) x k, k the single
// value nearest 0.01, formed in double and rounded once to single. It knows
// nothing of dates: across midnight it is the true time less 86,400.
float elapsed_seconds(const ClockStart& start, const ClockReading& end);

}  // namespace adasmooth
