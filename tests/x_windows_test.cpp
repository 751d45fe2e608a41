// Tests of smoothing/x_windows.h: windows measured in x, the grid as the sample-based case, uneven x against direct means, the refusals.
#include "smoothing/x_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "smoothing/local_dispersion.h"
#include "smoothing/smoothing.h"
#include "smoothing_test_support.h"

namespace adasmooth {
namespace {

using testing::first_difference;
using testing::hex;

// Uniform doubles in [0, 1) from a fixed seed.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : state_(seed) {}
  double next() {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state_ >> 11) * 0x1p-53;
  }

 private:
  std::uint64_t state_;
};

// A noisy signal of n samples with a step of 10 after sample n / 2.
std::vector<double> step_signal(int n, double noise, std::uint64_t seed) {
  Draws draws(seed);
  std::vector<double> y(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) y[k] = (k >= n / 2 ? 10.0 : 0.0) + noise * (draws.next() - 0.5);
  return y;
}

// Strictly increasing x with steps from 0.05 to 2, a burst of close samples
// and a gap of 15 units, from a fixed seed.
std::vector<double> uneven_x(int n, std::uint64_t seed) {
  Draws draws(seed);
  std::vector<double> x(static_cast<std::size_t>(n));
  double at = -3.0;
  for (int k = 0; k < n; ++k) {
    x[k] = at;
    double step = 0.05 + 1.95 * draws.next();
    if (k % 97 == 40) step = 15.0;
    if (k % 61 < 6) step *= 0.01;
    at += step;
  }
  return x;
}

std::vector<double> grid(int n, double first, double step) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) x[k] = first + step * k;
  return x;
}

// Every output of one chain of calls: the centred and the adaptive average,
// the windows, the noise scale and the local dispersion.
struct Outputs {
  explicit Outputs(std::size_t n) : centred(n), adaptive(n), dispersion(n) {}
  std::vector<double> centred, adaptive, dispersion;
  std::vector<std::int32_t> left, right;
  double noise_scale = 0.0, residual_sigma = 0.0;
};

Outputs sample_based(const std::vector<double>& y, std::int32_t m, std::int32_t m_min,
                     std::int32_t passes, int threads) {
  Outputs out(y.size());
  std::vector<double> working(y.size());
  centred_smooth(y, m, passes, out.centred, threads);
  const AdaptiveResult result =
      adaptive_smooth(y, out.centred, m, m_min, passes, out.adaptive, working, threads);
  local_dispersion(result, out.adaptive, out.dispersion, threads);
  out.left.assign(result.left_half_widths().begin(), result.left_half_widths().end());
  out.right.assign(result.right_half_widths().begin(), result.right_half_widths().end());
  out.noise_scale = result.noise_scale();
  out.residual_sigma = result.residual_sigma();
  return out;
}

Outputs measured_in_x(const std::vector<double>& x, const std::vector<double>& y, double h,
                      double h_min, std::int32_t passes, int threads) {
  Outputs out(y.size());
  std::vector<double> working(y.size());
  centred_smooth_x(x, y, h, passes, out.centred, threads);
  const AdaptiveResultX result =
      adaptive_smooth_x(x, y, out.centred, h, h_min, passes, out.adaptive, working, threads);
  local_dispersion_x(result, out.adaptive, out.dispersion, threads);
  out.left = result.left_half_widths;
  out.right = result.right_half_widths;
  out.noise_scale = result.noise_scale;
  out.residual_sigma = result.residual_sigma;
  return out;
}

void expect_same_bits(const Outputs& expected, const Outputs& actual) {
  EXPECT_EQ(first_difference(expected.centred, actual.centred), -1) << "centred average";
  EXPECT_EQ(expected.left, actual.left);
  EXPECT_EQ(expected.right, actual.right);
  EXPECT_EQ(first_difference(expected.adaptive, actual.adaptive), -1) << "adaptive average";
  EXPECT_EQ(hex(expected.noise_scale), hex(actual.noise_scale));
  EXPECT_EQ(hex(expected.residual_sigma), hex(actual.residual_sigma));
  EXPECT_EQ(first_difference(expected.dispersion, actual.dispersion), -1) << "dispersion";
}

// x = a + k d with every value exact: the windows in x are the windows in
// samples, and every result has the sample-based bits with M = h / d. The
// grids with the same d and another a are the same grid shifted, which must
// change nothing. The short series reach the cases where the width rivals
// the series.
TEST(GridOfExactSteps, GivesTheBitsOfTheSampleBasedCall) {
  struct Grid {
    double first, step;
  };
  const Grid grids[] = {{0.0, 1.0}, {-12.5, 0.75}, {1048576.0 - 12.5, 0.75}, {1e6, 3.0}};
  for (const Grid& g : grids) {
    for (const int n : {1, 2, 3, 4, 5, 9, 14, 400}) {
      const std::vector<double> y = step_signal(n, 3.0, 7 + static_cast<std::uint64_t>(n));
      const std::vector<double> x = grid(n, g.first, g.step);
      for (const std::int32_t m : {0, 2, 7}) {
        for (const std::int32_t m_min : {0, 1}) {
          if (m_min > m) continue;
          for (const std::int32_t passes : {1, 3}) {
            SCOPED_TRACE("a = " + std::to_string(g.first) + ", d = " + std::to_string(g.step) +
                         ", N = " + std::to_string(n) + ", M = " + std::to_string(m) +
                         ", Mmin = " + std::to_string(m_min) + ", P = " + std::to_string(passes));
            expect_same_bits(sample_based(y, m, m_min, passes, 1),
                             measured_in_x(x, y, m * g.step, m_min * g.step, passes, 1));
          }
        }
      }
    }
  }
}

// Long enough for the passes to run as a pipeline and the widths in blocks:
// every thread count gives the sample-based bits on a grid.
TEST(GridOfExactSteps, GivesTheSampleBasedBitsOnEveryThreadCount) {
  const std::vector<double> y = testing::pipeline_signal(70000);
  const std::vector<double> x = grid(70000, 5.0, 0.5);
  const Outputs expected = sample_based(y, 40, 3, 3, 1);
  for (const int threads : testing::thread_counts_tried) {
    SCOPED_TRACE("threads = " + std::to_string(threads));
    expect_same_bits(expected, measured_in_x(x, y, 20.0, 1.5, 3, threads));
  }
}

TEST(UnevenX, EveryThreadCountGivesTheSameBits) {
  const std::vector<double> y = testing::pipeline_signal(70000);
  const std::vector<double> x = uneven_x(70000, 3);
  const Outputs expected = measured_in_x(x, y, 30.0, 2.0, 3, 1);
  for (const int threads : testing::thread_counts_tried) {
    SCOPED_TRACE("threads = " + std::to_string(threads));
    expect_same_bits(expected, measured_in_x(x, y, 30.0, 2.0, 3, threads));
  }
}

// One pass on uneven x, bursts and gaps included, against each window summed
// afresh: the windows are exactly those of |x(j) - x(i)| <= h, and the
// means agree to within the rounding that the recurrence carries along the
// series (a few hundred samples here, each step adding at most a few units in
// the last place of the largest value).
TEST(UnevenX, CentredAverageIsTheMeanOfTheSamplesWithinTheWidth) {
  const int n = 300;
  const std::vector<double> x = uneven_x(n, 11);
  const std::vector<double> y = step_signal(n, 4.0, 5);
  for (const double h : {0.0, 0.01, 0.7, 2.5, 9.0, 60.0, 1e4}) {
    SCOPED_TRACE("h = " + std::to_string(h));
    std::vector<double> centred(n);
    std::vector<std::int32_t> left(n), right(n);
    centred_windows(x, h, left, right);
    centred_smooth_x(x, y, h, 1, centred, 1);
    for (int i = 0; i < n; ++i) {
      double sum = 0.0;
      int count = 0, first = n, last = -1;
      for (int j = 0; j < n; ++j) {
        if (std::abs(x[j] - x[i]) <= h) {
          sum += y[j];
          ++count;
          first = std::min(first, j);
          last = std::max(last, j);
        }
      }
      ASSERT_EQ(left[i], i - first) << "sample " << i;
      ASSERT_EQ(right[i], last - i) << "sample " << i;
      EXPECT_NEAR(centred[i], sum / count, 1e-11) << "sample " << i;
    }
  }
}

// On uneven x each adaptive mean comes from running sums: every pass is the
// mean of the previous pass over the sample's own window, to within the
// rounding of a sum formed once.
TEST(UnevenX, AdaptiveAverageIsTheMeanOverEachSamplesWindow) {
  const int n = 300;
  const std::vector<double> x = uneven_x(n, 5);
  const std::vector<double> y = step_signal(n, 2.0, 3);
  for (const std::int32_t passes : {1, 2}) {
    SCOPED_TRACE(std::to_string(passes) + " passes");
    const Outputs out = measured_in_x(x, y, 6.0, 1.0, passes, 1);
    std::vector<double> expected = y;
    for (std::int32_t pass = 0; pass < passes; ++pass) {
      std::vector<double> next(n);
      for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int j = i - out.left[i]; j <= i + out.right[i]; ++j) sum += expected[j];
        next[i] = sum / (out.left[i] + out.right[i] + 1);
      }
      expected = next;
    }
    for (int i = 0; i < n; ++i) EXPECT_NEAR(out.adaptive[i], expected[i], 1e-12) << "sample " << i;
  }
}

// On uneven x the adaptive windows of neighbouring samples often alternate
// between two runs (left side narrowed, then right side narrowed). The
// exact local dispersion slides each run in its own accumulator; its sums
// depend only on the windows, so sliding gives every sample the bits that
// summing its window alone gives.
TEST(UnevenX, ExactDispersionOfAlternatingWindowsIsThatOfEachWindowAlone) {
  const int n = 5000;
  std::vector<double> a(n);
  std::vector<std::int32_t> left(n), right(n);
  Draws draws(31);
  for (int i = 0; i < n; ++i) {
    a[i] = std::round(1000.0 * (draws.next() - 0.3)) / 64.0;
    const bool narrowed_left = i % 2 == 0 || i % 7 == 3;
    left[i] = std::min(i, narrowed_left ? 40 + i % 5 : 400);
    right[i] = std::min(n - 1 - i, narrowed_left ? 400 : 40 + i % 3);
  }
  const LocalDispersion job(DispersionMethod::exact, n, 0.75, a.data(), left.data(),
                            right.data(), 1);
  ASSERT_EQ(job.method(), DispersionMethod::exact);
  std::vector<double> buffer(static_cast<std::size_t>(job.longest_window()));
  std::vector<double> slid(n), alone(n);
  job.fill(1, n, buffer.data(), slid.data());
  for (int i = 1; i <= n; ++i) job.fill(i, i, buffer.data(), alone.data());
  EXPECT_EQ(first_difference(slid, alone), -1);
}

// An infinity in the signal reaches the windows that hold it and no others:
// the running sums would carry it on, so such a pass adds each window itself.
TEST(UnevenX, AnInfiniteSampleReachesOnlyTheWindowsThatHoldIt) {
  const int n = 200;
  const std::vector<double> x = uneven_x(n, 8);
  std::vector<double> y = step_signal(n, 1.0, 4);
  y[90] = HUGE_VAL;
  std::vector<double> centred(n);
  std::vector<std::int32_t> left(n), right(n);
  centred_windows(x, 3.0, left, right);
  centred_smooth_x(x, y, 3.0, 1, centred, 1);
  for (int i = 0; i < n; ++i) {
    const bool holds = i - left[i] <= 90 && 90 <= i + right[i];
    EXPECT_EQ(std::isinf(centred[i]), holds) << "sample " << i << ": " << centred[i];
  }
}

TEST(UnevenX, CentredAverageInPlaceEqualsTheCopy) {
  const std::vector<double> x = uneven_x(500, 2);
  std::vector<double> y = step_signal(500, 1.0, 9);
  for (const std::int32_t passes : {1, 2, 3}) {
    std::vector<double> copy(y.size());
    centred_smooth_x(x, y, 4.0, passes, copy, 1);
    std::vector<double> in_place = y;
    centred_smooth_x(x, in_place, 4.0, passes, in_place, 1);
    EXPECT_EQ(first_difference(copy, in_place), -1) << passes << " passes";
  }
}

// Uneven noisy x with a step of 10: the centred average ramps across the
// step over the width, while the adaptive windows of the samples next to it
// stop at the step, so they keep their own level.
TEST(UnevenX, AdaptiveAverageKeepsAStepThatTheCentredOneRamps) {
  const int n = 400;
  Draws draws(17);
  std::vector<double> x(n);
  for (int k = 1; k < n; ++k) x[k] = x[k - 1] + 0.2 + 1.6 * draws.next();
  const std::vector<double> y = step_signal(n, 0.5, 23);
  const Outputs out = measured_in_x(x, y, 12.0, 0.0, 1, 1);
  for (int k = 1; k <= 3; ++k) {
    const int before = n / 2 - k, after = n / 2 + k - 1;
    EXPECT_GT(out.centred[before], 1.0) << "sample " << before;
    EXPECT_LT(out.centred[after], 9.0) << "sample " << after;
    EXPECT_LT(std::abs(out.adaptive[before] - 0.0), 0.5) << "sample " << before;
    EXPECT_LT(std::abs(out.adaptive[after] - 10.0), 0.5) << "sample " << after;
    EXPECT_LT(before + out.right[before], n / 2) << "sample " << before;
    EXPECT_GE(after - out.left[after], n / 2) << "sample " << after;
  }
}

// Each bad argument is refused with one line naming it, or x's first bad
// element, and nothing is written.
TEST(ArgumentsOnX, AreRefusedInOneLineNamingTheFirstBadElement) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  struct Row {
    std::vector<double> x;
    double h, h_min;
    std::string message;
  };
  const Row rows[] = {
      {{0, 1, 2, 2, 1}, 1.0, 0.0, "x must increase strictly: x[3] is not greater than x[2]"},
      {{0, 1, 0.5, 3, 4}, 1.0, 0.0, "x[2] is not greater than x[1]"},
      {{0, 1, nan, 3, 4}, 1.0, 0.0, "x must be finite: x[2] is NaN"},
      {{0, 1, 2, 3, inf}, 1.0, 0.0, "x must be finite: x[4] is infinite"},
      {{-inf, 1, 2, 3, 4}, 1.0, 0.0, "x[0] is infinite"},
      {{0, 1, 2, 3}, 1.0, 0.0, "x must hold as many values as y_values (4 against 5)"},
      {{0, 1, 2, 3, 4}, -0.5, 0.0, "half_width must be a finite length of 0 or more"},
      {{0, 1, 2, 3, 4}, nan, 0.0, "half_width must be a finite length of 0 or more"},
      {{0, 1, 2, 3, 4}, inf, 0.0, "half_width must be a finite length of 0 or more"},
      {{0, 1, 2, 3, 4}, 1.0, 1.5, "min_half_width must lie between 0 and half_width"},
      {{0, 1, 2, 3, 4}, 1.0, -1.0, "min_half_width must lie between 0 and half_width"},
  };
  const std::vector<double> y = {1, 2, 3, 4, 5};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    std::vector<double> centred(5, testing::sentinel), adaptive(5, testing::sentinel),
        working(5);
    const auto expect_refusal = [&](auto call, bool checks_min) {
      if (!checks_min && row.message.starts_with("min_half_width")) return;
      try {
        call();
        ADD_FAILURE() << "not refused";
      } catch (const std::invalid_argument& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(row.message), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
      }
    };
    expect_refusal([&] { centred_smooth_x(row.x, y, row.h, 1, centred); }, false);
    expect_refusal(
        [&] { adaptive_smooth_x(row.x, y, y, row.h, row.h_min, 1, adaptive, working); }, true);
    EXPECT_TRUE(testing::is_sentinel(centred[0]) && testing::is_sentinel(adaptive[0]));
  }
}

}  // namespace
}  // namespace adasmooth
