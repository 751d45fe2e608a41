// Tests of smooth_x in smoothing/x_windows.h: the one call on x against the calls it is made of, on every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "smoothing/x_windows.h"
#include "smoothing_test_support.h"

namespace adasmooth {
namespace {

using testing::first_difference;

// Each test hands one of these to the smoothing calls and then compares its vectors with those of
// a reference run. spans() passes the three vectors on for smooth_x to write into, so the object
// must outlive the call and n must equal the length of the series.
struct Outputs {
  explicit Outputs(std::size_t n) : centred(n), adaptive(n), dispersion(n) {}
  SmoothingOutputs spans() { return {centred, adaptive, dispersion}; }
  std::vector<double> centred, adaptive, dispersion;
};

// Steps from 0.25 to 1.75 and a noisy step signal, from a fixed seed.
void uneven_series(std::size_t n, std::vector<double>& x, std::vector<double>& y) {
  std::uint64_t state = 12345;
  // Unsigned arithmetic wraps modulo 2^64, so the sequence is the same on every platform. The top
  // 53 bits fit a double exactly, which keeps each draw below 1.
  const auto draw = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  x.resize(n);
  y.resize(n);
  double at = 100.0;
  for (std::size_t k = 0; k < n; ++k) {
    x[k] = at;
    // The step is at least 0.25, so x increases strictly, as smooth_x demands.
    at += 0.25 + 1.5 * draw();
    // Levels alternate every 2500 samples: k = 7600 leaves 2600, so it lies on level 8.
    y[k] = (k % 5000 < 2500 ? 0.0 : 8.0) + draw();
  }
}

// The three calls, as a caller without smooth_x makes them.
AdaptiveResultX three_calls(const std::vector<double>& x, const std::vector<double>& y,
                            double h, double h_min, std::int32_t p, Outputs& out, int threads) {
  centred_smooth_x(x, y, h, p, out.centred, threads);
  // The order matters: this call reads the centred average just written and borrows out.dispersion
  // as working storage, which local_dispersion_x then overwrites with the real result.
  AdaptiveResultX result =
      adaptive_smooth_x(x, y, out.centred, h, h_min, p, out.adaptive, out.dispersion, threads);
  local_dispersion_x(result, out.adaptive, out.dispersion, threads);
  return result;
}

TEST(OneCallOnX, GivesTheBitsOfTheThreeCallsOnEveryThreadCount) {
  // Long enough for the median step to be taken from a bracket of the steps.
  std::vector<double> x, y;
  uneven_series(300000, x, y);
  y[1000] = std::numeric_limits<double>::infinity();
  for (const double h : {3.0, 40.0}) {
    SCOPED_TRACE(h);
    Outputs expected(y.size());
    const AdaptiveResultX reference = three_calls(x, y, h, h / 8, 3, expected, 1);
    for (const int threads : {1, 4, 7}) {
      SCOPED_TRACE(threads);
      Outputs out(y.size());
      // Without a NaN in y, omitting NaNs with a minimum count of 1 must change nothing against
      // the plain calls.
      const AdaptiveResultX got =
          smooth_x(x, y, {h, h / 8, 3, NanPolicy::omit, 1}, out.spans(), threads);
      EXPECT_EQ(first_difference(out.centred, expected.centred), -1);
      EXPECT_EQ(first_difference(out.adaptive, expected.adaptive), -1);
      EXPECT_EQ(first_difference(out.dispersion, expected.dispersion), -1);
      EXPECT_EQ(got.left_half_widths, reference.left_half_widths);
      EXPECT_EQ(got.right_half_widths, reference.right_half_widths);
      // Comparing bits lets equal NaNs match and tells 0.0 from -0.0, neither of which == does.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got.noise_scale),
                std::bit_cast<std::uint64_t>(reference.noise_scale));
      EXPECT_EQ(got.median_step, reference.median_step);
    }
  }
}

TEST(OneCallOnX, MedianStepOfALongSeriesIsTheMiddleOfTheSortedSteps) {
  // An odd and an even count of steps, long enough to be taken from a bracket.
  for (const std::size_t n : {300000u, 300001u}) {
    SCOPED_TRACE(n);
    std::vector<double> x, y;
    uneven_series(n, x, y);
    std::vector<double> steps(n - 1);
    // Steps are taken from the stored x, since the rounding in the running position makes them
    // differ from the drawn ones.
    for (std::size_t k = 0; k + 1 < n; ++k) steps[k] = x[k + 1] - x[k];
    std::sort(steps.begin(), steps.end());
    // 299999 steps give middle 149999, the median itself; 300000 give 149999 too, the lower of the
    // two that are averaged.
    const std::size_t middle = (steps.size() - 1) / 2;
    const double expected = steps.size() % 2 == 1
                                ? steps[middle]
                                : steps[middle] + (steps[middle + 1] - steps[middle]) * 0.5;
    for (const int threads : {1, 6}) {
      Outputs out(n);
      EXPECT_EQ(smooth_x(x, y, {2.0}, out.spans(), threads).median_step, expected);
    }
  }
}

TEST(OneCallOnX, GapsGiveTheSameBitsOnEveryThreadCount) {
  std::vector<double> x, y;
  uneven_series(200000, x, y);
  for (std::size_t k = 70000; k < 70300; ++k) y[k] = std::numeric_limits<double>::quiet_NaN();
  y[5] = std::numeric_limits<double>::quiet_NaN();
  Outputs expected(y.size());
  const AdaptiveResultX reference =
      smooth_x(x, y, {20.0, 2.0, 2, NanPolicy::omit, 3}, expected.spans(), 1);
  // Sample 70150 is 150 steps from the nearest number, at least 37.5 in x, so its window of half
  // width 20 holds none.
  EXPECT_TRUE(std::isnan(expected.centred[70150]));
  // The lone gap at 5 is filled: steps below 1.75 put at least 11 samples within 20 to its right,
  // above the minimum count of 3.
  EXPECT_FALSE(std::isnan(expected.centred[5]));
  for (const int threads : {3, 8}) {
    SCOPED_TRACE(threads);
    Outputs out(y.size());
    const AdaptiveResultX got =
        smooth_x(x, y, {20.0, 2.0, 2, NanPolicy::omit, 3}, out.spans(), threads);
    EXPECT_EQ(first_difference(out.centred, expected.centred), -1);
    EXPECT_EQ(first_difference(out.adaptive, expected.adaptive), -1);
    EXPECT_EQ(first_difference(out.dispersion, expected.dispersion), -1);
    EXPECT_EQ(got.left_half_widths, reference.left_half_widths);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.noise_scale),
              std::bit_cast<std::uint64_t>(reference.noise_scale));
  }
}

TEST(OneCallOnX, RefusesBadArgumentsInOneLine) {
  const std::vector<double> x{0.0, 1.0, 1.0}, y{1.0, 2.0, 3.0};
  Outputs out(3);
  // Returns the message, or "accepted" when nothing is thrown, so a missing refusal shows up as a
  // text mismatch. Another exception type escapes and fails the test.
  const auto refusal = [&](const std::vector<double>& abscissa, SmoothingParametersX parameters) {
    try {
      smooth_x(abscissa, y, parameters, out.spans());
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(refusal(x, {1.0}), "x must increase strictly: x[2] is not greater than x[1]");
  // The abscissa is valid here and below, so only the parameter can be the cause.
  EXPECT_EQ(refusal({0.0, 1.0, 2.0}, {1.0, 0.0, 1, NanPolicy::omit, 0}),
            "min_count must be 1 or more");
  EXPECT_EQ(refusal({0.0, 1.0, 2.0}, {1.0, 2.0}), "min_half_width must lie between 0 and half_width");
}

}  // namespace
}  // namespace adasmooth
