// How evenly the x of a series step: the most common step, and the steps that differ from it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace adasmooth {

// What review_x_steps found. Steps that are not positive are left out of it
// (the check tells of x that do not increase on its own).
struct XSteps {
  // Each i (from 1) whose step x[i] - x[i - 1] is positive and differs from
  // the most common step by more than the tolerance.
  std::vector<std::size_t> uneven;
  // The most common positive step as the note shows it ("1", "0.002778",
  // "7 days", "1 month"); empty when no step is positive.
  std::string common;
  // What x is read as when its steps are counted in days or months: "dates
  // YYYYMMDD" or "months YYYYMM"; empty when x is read as numbers.
  std::string calendar;
  // The last decimal place of x ("0.000001") where a step that far from the
  // most common one counts as even; empty where steps are compared exactly
  // or are all equal.
  std::string tolerance;
  // Every positive step is exactly the most common one.
  bool all_equal = true;
};

// Compares every positive step of `x` with the most common one (the smallest
// of the most common when several are). The step is taken in the unit that x
// is written in:
// - x that are all dates written as YYYYMMDD (19580405) step in days, so that
//   a week from 19580426 to 19580503 is 7 like any other week; x that are all
//   months written as YYYYMM (195812) step in months, so that 195812 to 195901
//   is 1. Compared exactly.
// - Other x are taken as decimal numbers with as many decimals as the most
//   precise of them shows (its shortest text), and their steps as whole numbers
//   of that last decimal place. Where x has decimals and the most common step
//   is at least 2 such units, a step one unit off is the rounding of x to that
//   place (times of 1/360 s written to 6 decimals step by 0.002778 and 0.002777)
//   and counts as even; a missing sample (twice the step) never does.
// - x written with more digits than a double holds exactly as a whole number of
//   its last place: steps within 1e-9 of the size of x are equal.
XSteps review_x_steps(std::span<const double> x);

}  // namespace adasmooth
