// The elapsed-time formula between two wall-clock readings.
#include "driver/clock.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace adasmooth {
namespace {

// Checks elapsed times, and the start value kept in between, against exact single-precision
// results. Each row's start goes through clock_start, and what that returns goes to
// elapsed_seconds with the end reading.
TEST(ElapsedSeconds, FollowsTheFormulaBitForBit) {
  struct Row {
    const char* label;
    ClockReading start;
    ClockReading end;
    std::uint32_t bits;  // the expected single-precision value
  };
  // The midnight row expects a negative result: no day is added, so 0 s less 86399 s gives -86399,
  // and the equal hundredths cancel.
  const Row rows[] = {
      // 1 - 90 k lies exactly halfway between two singles; the even one wins.
      {"hundredths borrow",
       {10, 0, 0, 95},
       {10, 0, 1, 5},
       std::bit_cast<std::uint32_t>(0.10000002384185791f)},
      {"across midnight", {23, 59, 59, 50}, {0, 0, 0, 50}, std::bit_cast<std::uint32_t>(-86399.0f)},
      {"no time at all", {8, 30, 0, 0}, {8, 30, 0, 0}, std::bit_cast<std::uint32_t>(0.0f)},
      {"twelve and a half seconds",
       {9, 59, 50, 25},
       {10, 0, 2, 75},
       std::bit_cast<std::uint32_t>(12.5f)},
      {"one hundredth is k", {0, 0, 0, 0}, {0, 0, 0, 1}, std::bit_cast<std::uint32_t>(0.01f)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Comparing bit patterns also tells 0.0 from -0.0, which == would call equal.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(elapsed_seconds(clock_start(row.start), row.end)),
              row.bits);
  }
}

TEST(ClockStart, KeepsSecondsSinceMidnightAndHundredths) {
  ClockStart start = clock_start({23, 59, 59, 99});
  EXPECT_EQ(start.seconds, 86399.0f);
  EXPECT_EQ(start.hundredths, 99.0f);
}

}  // namespace
}  // namespace adasmooth
