// The steps of x that the check compares: their unit, the most common step and the tolerance.
#include "driver/x_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace adasmooth {
namespace {

// The uneven entries are zero-based indexes of the value that a step leads to: in 1, 2, 3, 5, 6
// the step of 2 ends at index 3. The calendar and tolerance texts default to empty, which is then
// what the row expects.
struct Row {
  const char* name;
  std::vector<double> x;
  std::vector<std::size_t> uneven;
  std::string common;
  std::string calendar = {};
  std::string tolerance = {};
};

// Steps are counted in units of the last decimal place of x. In the rounded times the steps are
// 2778 and 2777 units, which pass as equal, while 2780 is two units off and is marked. With steps
// of a single unit the same allowance would let a doubled step pass, so there is none. Dates and
// months are stepped by the calendar only when every value is a valid one.
TEST(XSteps, ComparesEachStepWithTheMostCommonInTheUnitOfX) {
  const Row rows[] = {
      {"one value has no step", {5}, {}, ""},
      {"whole x with a gap", {1, 2, 3, 5, 6}, {3}, "1"},
      {"the first step is the odd one", {1, 3, 4, 5, 6}, {1}, "1"},
      {"a tie goes to the smaller step", {0, 1, 3, 4, 6}, {2, 4}, "1"},
      {"steps that are not positive are left out", {1, 2, 2, 3, 1, 2}, {}, "1"},
      {"nothing increases", {3, 2, 1}, {}, ""},
      {"decimals of binary fractions", {0.1, 0.2, 0.3, 0.4, 0.6}, {4}, "0.1"},
      {"rounded times, one unit off",
       {0, 0.002778, 0.005556, 0.008333, 0.011111, 0.013889},
       {},
       "0.002778",
       "",
       "0.000001"},
      {"rounded times, two units off",
       {0, 0.002778, 0.005556, 0.008336},
       {3},
       "0.002778",
       "",
       "0.000001"},
      {"a step of one unit has no tolerance", {0.1, 0.2, 0.4, 0.5}, {2}, "0.1"},
      {"dates over the turn of a month and a year",
       {19581220, 19581227, 19590103, 19590110, 19590124, 19590131},
       {4},
       "7 days",
       "dates YYYYMMDD"},
      {"months over the turn of a year, one missing",
       {195810, 195811, 195812, 195901, 195903, 195904},
       {4},
       "1 month",
       "months YYYYMM"},
      {"a number that is no date keeps x as numbers", {19580131, 19580132, 19580133}, {}, "1"},
      {"a number that is no month keeps x as numbers", {195811, 195812, 195813}, {}, "1"},
      {"x written to more digits than whole units of its last place keep",
       {0.1, 0.30000000000000004, 0.5000000000000001, 0.7000000000000001, 1.1},
       {4},
       "0.19999999999999996"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const XSteps steps = review_x_steps(row.x);
    EXPECT_EQ(steps.uneven, row.uneven);
    EXPECT_EQ(steps.common, row.common);
    EXPECT_EQ(steps.calendar, row.calendar);
    EXPECT_EQ(steps.tolerance, row.tolerance);
  }
}

}  // namespace
}  // namespace adasmooth
