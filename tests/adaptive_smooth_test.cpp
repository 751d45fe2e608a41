// Tests of the adaptive average: half widths, passes, the noise-scale line and the local dispersion.
#include "smoothing/adaptive_smooth.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "smoothing/adaptive_steps.h"
#include "smoothing/centred_smooth.h"
#include "tests/smoothing_test_support.h"
#include "textio/value_writer.h"

namespace adasmooth {
namespace {

using testing::GuardedSeries;
using testing::hex;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// The console texts of the noise scale that these tests meet, CR LF included.
const std::string zero_line = "  0.000000000000000E+000\r\n";
const std::string nan_line = " NaN" + std::string(20, ' ') + "\r\n";
const std::string infinity_line = " Infinity" + std::string(15, ' ') + "\r\n";

// Collects the console records for the lifetime of the object.
class ConsoleCapture final : public RecordSink {
 public:
  ConsoleCapture() { set_console_channel(this); }
  ~ConsoleCapture() { set_console_channel(&discarding_); }
  void write_record(std::string_view record) override { records.emplace_back(record); }

  std::vector<std::string> records;

 private:
  struct Discarding final : RecordSink {
    void write_record(std::string_view) override {}
  };
  static inline Discarding discarding_;
};

// One call of adaptive_smooth on `values`, in guarded arrays of `capacity`
// (default: exactly the series), with the console captured.
struct AdaptiveRun {
  int record_count;
  GuardedSeries y, adaptive, dispersion;
  ConsoleCapture console;

  AdaptiveRun(const std::vector<double>& values, int half_width, int min_half_width,
              int pass_count)
      : AdaptiveRun(values, half_width, min_half_width, pass_count,
                    static_cast<int>(values.size()), static_cast<int>(values.size())) {}

  AdaptiveRun(const std::vector<double>& values, int half_width, int min_half_width,
              int pass_count, int count, int capacity)
      : record_count(count), y(capacity, values), adaptive(capacity), dispersion(capacity) {
    adaptive_smooth(capacity, count, half_width, min_half_width, pass_count, y.data(),
                    adaptive.data(), dispersion.data());
  }
};

std::vector<double> step_series() {
  std::vector<double> values(24, 0.0);
  for (int i = 8; i < 16; ++i) values[static_cast<std::size_t>(i)] = 10.0;
  return values;
}

TEST(TruncateToInt32, TruncatesTowardZeroAndMapsTheUnrepresentableToTheMostNegative) {
  struct Row {
    double value;
    std::int32_t expected;
  };
  const Row rows[] = {
      {2.9, 2},
      {-2.9, -2},
      {-0.5, 0},
      {0.0, 0},
      {2147483647.9, 2147483647},
      {-2147483648.9, INT32_MIN},
      {2147483648.0, INT32_MIN},
      {-2147483649.0, INT32_MIN},
      {1e300, INT32_MIN},
      {inf, INT32_MIN},
      {-inf, INT32_MIN},
      {nan, INT32_MIN},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(hex(row.value));
    EXPECT_EQ(truncate_to_int32(row.value), row.expected);
  }
}

TEST(MaxChange, TakesNoNaNAfterTheFirstSampleAndKeepsOneAtTheFirst) {
  struct Row {
    const char* name;
    std::vector<double> change;
    double expected;
  };
  const Row rows[] = {
      {"single zero", {0.0}, 0.0},
      {"largest in the middle", {0.0, 3.0, 2.0}, 3.0},
      {"NaN later is skipped", {1.0, nan, 4.0, nan}, 4.0},
      {"NaN first stays", {nan, 5.0, inf}, nan},
      {"infinity", {0.0, inf, 2.0}, inf},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const double q = max_change(row.change.data(), static_cast<int>(row.change.size()));
    if (std::isnan(row.expected)) {
      EXPECT_TRUE(std::isnan(q)) << hex(q);
    } else {
      EXPECT_EQ(hex(q), hex(row.expected));
    }
  }
}

TEST(ChooseHalfWidths, NarrowsTowardTheRisingChangeAndKeepsWindowsInTheSeries) {
  const double s = testing::sentinel;
  struct Row {
    const char* name;
    std::vector<double> centred;
    int half_width, min_half_width;
    std::vector<int> left, right;
  };
  const Row rows[] = {
      {"steps of the 24-sample example",
       {0, 0, 0, 0, 0, 0, 2, 4, 6, 8, 10, 10, 10, 10, 8, 6, 4, 2, 0, 0, 0, 0, 0, 0},
       2,
       0,
       {0, 1, 2, 2, 2, 2, 2, 0, 0, 0, 1, 1, 2, 2, 2, 0, 0, 0, 1, 1, 2, 2, 2, 2},
       {2, 2, 2, 2, 1, 1, 0, 0, 2, 2, 2, 1, 1, 1, 0, 0, 2, 2, 2, 2, 2, 2, 1, 0}},
      // No change is measured, so the centred average is never read.
      {"series no longer than two half widths", {s, s, s, s, s}, 3, 1, {0, 1, 1, 1, 1},
       {1, 1, 1, 1, 0}},
      {"lower bound equal to the half width", {0, 1, 5, 2, 7, 7, 3}, 2, 2, {0, 1, 2, 2, 2, 2, 2},
       {2, 2, 2, 2, 2, 1, 0}},
      {"lower bound above the half width", {4, 4, 4, 4, 4, 4}, 1, 3, {0, 1, 2, 3, 3, 3},
       {3, 3, 3, 2, 1, 0}},
      {"negative lower bound counts as zero", {4, 4, 4, 4}, 2, -5, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"a NaN rise sets neither side", {0, 0, nan, 0, 0}, 1, 0, {0, 1, 1, 1, 0},
       {1, 1, 1, 1, 0}},
      {"single sample", {7}, 0, 0, {0}, {0}},
      {"huge half width", {1, 2, 3}, INT_MAX, 0, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int n = static_cast<int>(row.centred.size());
    std::vector<double> change(row.centred.size());
    std::vector<std::int32_t> left(row.centred.size()), right(row.centred.size());
    choose_half_widths(n, row.half_width, row.min_half_width, row.centred.data(), change.data(),
                       left.data(), right.data());
    EXPECT_EQ(std::vector<int>(left.begin(), left.end()), row.left);
    EXPECT_EQ(std::vector<int>(right.begin(), right.end()), row.right);
  }
}

// Hand-set windows that take every path of a pass: the first sample, an
// unchanged window, a left end moving forward, both ends jumping forward, and a
// left end moving back (summed afresh). Integer sources keep every sum exact in
// any grouping; the rounding comes from the reciprocals and the rebuilt sums.
TEST(AdaptivePasses, MeansMultiplyByTheReciprocalAndRebuildThePreviousSum) {
  const std::vector<std::int32_t> left = {0, 1, 1, 0, 2}, right = {2, 1, 0, 1, 0};
  std::vector<double> source = {1, 2, 4, 8, 16}, smoothed(5);
  adaptive_passes(5, 1, left.data(), right.data(), source.data(), smoothed.data());
  std::vector<double> a(6);
  a[1] = (1.0 + 2.0 + 4.0) * (1.0 / 3.0);
  a[2] = ((0.0 - 0.0) + 3.0 * a[1]) * (1.0 / 3.0);
  a[3] = ((0.0 - 1.0) + 3.0 * a[2]) * (1.0 / 2.0);
  a[4] = (((8.0 + 16.0) - (2.0 + 4.0)) + 2.0 * a[3]) * (1.0 / 2.0);
  a[5] = (1.0 / 3.0) * (4.0 + 8.0 + 16.0);
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE("sample " + std::to_string(i));
    EXPECT_EQ(hex(smoothed[i - 1u]), hex(a[i]));
    EXPECT_EQ(hex(source[i - 1u]), hex(a[i]));
  }
}

// No window of the step example straddles a step, so the adaptive average is
// the signal itself, every residual is zero and the noise scale is zero; every
// dispersion is then 0 x infinity or a single-sample 0 / 0.
TEST(AdaptiveSmooth, StepExampleKeepsTheStepsExactly) {
  const std::vector<double> values = step_series();
  AdaptiveRun run(values, 2, 0, 1);
  for (int i = 1; i <= 24; ++i) {
    SCOPED_TRACE("sample " + std::to_string(i));
    EXPECT_EQ(hex(run.adaptive.at(i)), hex(values[static_cast<std::size_t>(i - 1)]));
    EXPECT_TRUE(std::isnan(run.dispersion.at(i))) << hex(run.dispersion.at(i));
  }
  EXPECT_EQ(run.console.records, std::vector<std::string>{zero_line});
}

TEST(AdaptiveSmooth, DegenerateSeriesWriteTheNoiseScaleTheArithmeticGives) {
  struct Row {
    const char* name;
    std::vector<double> values;
    int half_width, min_half_width, pass_count;
    std::string line;
  };
  const Row rows[] = {
      // 0 x -0 over a positive divisor: a zero, shown without its sign.
      {"empty series", {}, 2, 1, 1, zero_line},
      {"single sample", {3.5}, 2, 1, 1, nan_line},
      {"half width 0, a rounding residual", {1.0, 1e-20, 5.0}, 0, 0, 1, infinity_line},
      {"half width 0, no residual", {1.0, 2.0, 3.0}, 0, 0, 1, nan_line},
      {"no pass", {1.0, 4.0, 2.0, 8.0}, 1, 0, 0, nan_line},
      {"negative passes", {1.0, 4.0, 2.0, 8.0}, 1, 0, -2, nan_line},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AdaptiveRun run(row.values, row.half_width, row.min_half_width, row.pass_count);
    EXPECT_EQ(run.console.records, std::vector<std::string>{row.line});
    EXPECT_TRUE(run.adaptive.untouched_outside(run.record_count));
    EXPECT_TRUE(run.dispersion.untouched_outside(run.record_count));
    EXPECT_TRUE(run.y.untouched_outside(run.record_count));
  }
}

TEST(AdaptiveSmooth, SingleSampleWindowsHaveNaNDispersion) {
  AdaptiveRun one({3.5}, 2, 1, 1);
  EXPECT_EQ(hex(one.adaptive.at(1)), hex(3.5));
  EXPECT_TRUE(std::isnan(one.dispersion.at(1)));

  // Every later sample takes the update (s(i) - s(i - 1)) + a(i - 1).
  AdaptiveRun zero_width({1.0, 1e-20, 5.0}, 0, 0, 1);
  const double expected[] = {1.0, 0.0, 5.0};
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(hex(zero_width.adaptive.at(i)), hex(expected[i - 1])) << i;
    EXPECT_TRUE(std::isnan(zero_width.dispersion.at(i))) << i;
  }
}

// With no pass the adaptive average is the signal, not whatever the caller left.
TEST(AdaptiveSmooth, NoPassLeavesTheSignalAsTheAdaptiveAverage) {
  const std::vector<double> values = {1.0, 4.0, 2.0, 8.0, 5.7};
  for (int passes : {0, -1}) {
    SCOPED_TRACE("passes " + std::to_string(passes));
    AdaptiveRun run(values, 1, 0, passes);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(hex(run.adaptive.at(i)), hex(values[i - 1u]));
  }
}

// An infinite noise scale has a zero reciprocal: every finite window deviation
// becomes a dispersion of 0, and an infinite one a NaN.
TEST(AdaptiveSmooth, InfiniteNoiseScaleZeroesTheFiniteDispersions) {
  std::vector<double> values(12, 0.0);
  values[6] = 1e308;
  values[7] = -1e308;
  AdaptiveRun run(values, 1, 1, 1);
  EXPECT_EQ(run.console.records, std::vector<std::string>{infinity_line});
  EXPECT_EQ(hex(run.dispersion.at(1)), hex(0.0));
  EXPECT_EQ(hex(run.dispersion.at(2)), hex(0.0));
  EXPECT_TRUE(std::isnan(run.dispersion.at(7))) << hex(run.dispersion.at(7));
}

TEST(AdaptiveSmooth, NegativeLowerBoundActsAsZero) {
  const std::vector<double> values = {0, 1, 0, 3, 9, 9, 8, 9, 2, 1, 0, 1};
  AdaptiveRun negative(values, 3, -4, 2);
  AdaptiveRun zero(values, 3, 0, 2);
  for (int i = 1; i <= 12; ++i) {
    EXPECT_EQ(hex(negative.adaptive.at(i)), hex(zero.adaptive.at(i))) << i;
    EXPECT_EQ(hex(negative.dispersion.at(i)), hex(zero.dispersion.at(i))) << i;
  }
  EXPECT_EQ(negative.console.records, zero.console.records);
}

TEST(AdaptiveSmooth, OutOfRangeCountsOrHalfWidthWriteNothingAtAll) {
  struct Row {
    const char* name;
    int record_count, capacity, half_width;
  };
  const Row rows[] = {
      {"negative half width", 6, 6, -1},
      {"most negative half width", 6, 6, INT_MIN},
      {"negative record count", -2, 6, 1},
      {"record count beyond capacity", 7, 6, 1},
  };
  const std::vector<double> values = {3, 1, 4, 1, 5, 9};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AdaptiveRun run(values, row.half_width, 0, 1, row.record_count, row.capacity);
    EXPECT_TRUE(run.adaptive.untouched_outside(0));
    EXPECT_TRUE(run.dispersion.untouched_outside(0));
    EXPECT_EQ(run.y.values(6), values);
    EXPECT_TRUE(run.console.records.empty());
  }
}

// The reference of a whole call: the routine's own centred seed and half widths
// (pinned down exactly above), then every pass window summed afresh, then the
// dispersion of the routine's adaptive average in two sweeps. The passes rebuild
// each window sum from the previous mean, so their rounding runs along a pass
// while the reference rounds each window on its own; the sums' grouping is free
// too. They agree to a small multiple of the rounding unit, hence a tolerance.
void expect_matches_direct_windows(const std::vector<double>& values, int half_width,
                                   int min_half_width, int pass_count, AdaptiveRun& run,
                                   int capacity) {
  const int n = static_cast<int>(values.size());
  std::vector<double> seed(static_cast<std::size_t>(capacity)), change(seed.size());
  std::vector<std::int32_t> left(seed.size()), right(seed.size());
  centred_smooth(capacity, n, values.data(), half_width, pass_count, seed.data());
  if (pass_count <= 0) std::copy(values.begin(), values.end(), seed.begin());
  choose_half_widths(n, half_width, min_half_width, seed.data(), change.data(), left.data(),
                     right.data());

  const int reach = std::max(half_width, std::max(min_half_width, 0));
  std::vector<double> source = values;
  for (int pass = 0; pass < pass_count; ++pass) {
    std::vector<double> next(source.size());
    for (int i = 1; i <= n; ++i) {
      const int l = left[i - 1u], r = right[i - 1u];
      ASSERT_TRUE(l >= 0 && l <= std::min(reach, i - 1)) << "left of " << i << ": " << l;
      ASSERT_TRUE(r >= 0 && r <= std::min(reach, n - i)) << "right of " << i << ": " << r;
      double sum = 0.0;
      for (int j = i - l; j <= i + r; ++j) sum += source[j - 1u];
      next[i - 1u] = sum / (l + r + 1);
    }
    source = next;
  }
  const double scale_tolerance = 1e-9 * (1.0 + *std::max_element(values.begin(), values.end(),
                                                                   [](double a, double b) {
                                                                     return std::abs(a) <
                                                                            std::abs(b);
                                                                   }));
  for (int i = 1; i <= n; ++i) {
    ASSERT_NEAR(run.adaptive.at(i), source[i - 1u], std::abs(scale_tolerance)) << "sample " << i;
  }

  std::vector<double> a = run.adaptive.values(n);
  double offset = 0.0, squares = 0.0;
  for (int j = 0; j < n; ++j) offset += values[j] - a[j];
  offset /= n;
  for (int j = 0; j < n; ++j) squares += ((values[j] - a[j]) - offset) * ((values[j] - a[j]) - offset);
  const double scale =
      n * std::sqrt(squares / (n - 1)) / (2.0 * half_width * std::sqrt(double(pass_count)));
  for (int i = 1; i <= n; ++i) {
    const int l = left[i - 1u], r = right[i - 1u];
    double mean = 0.0, deviation = 0.0;
    for (int j = i - l; j <= i + r; ++j) mean += a[j - 1u];
    mean /= (l + r + 1);
    for (int j = i - l; j <= i + r; ++j) deviation += (a[j - 1u] - mean) * (a[j - 1u] - mean);
    const double expected = std::sqrt(deviation / (l + r)) / scale;
    const double got = run.dispersion.at(i);
    if (std::isnan(expected)) {
      ASSERT_TRUE(std::isnan(got)) << "sample " << i << " " << hex(got);
    } else {
      ASSERT_NEAR(got, expected, 1e-9 * (1.0 + std::abs(expected))) << "sample " << i;
    }
  }
  ASSERT_EQ(run.console.records.size(), 1u);
  EXPECT_TRUE(run.adaptive.untouched_outside(n));
  EXPECT_TRUE(run.dispersion.untouched_outside(n));
  EXPECT_TRUE(run.y.untouched_outside(n));
}

// Arguments at and beyond the ends of the domain: windows may grow past 2M + 1
// or shrink to a sample, and the series may be shorter than the half width.
TEST(AdaptiveSmooth, UnusualWidthsStayWithinTheSeriesAndAverageTheirWindows) {
  struct Row {
    const char* name;
    int record_count, half_width, min_half_width, pass_count;
  };
  const Row rows[] = {
      {"lower bound above the half width", 10, 1, 4, 2},
      {"lower bound far above the series", 6, 1, 1000, 1},
      {"lower bound equal to the half width", 15, 3, 3, 2},
      {"series no longer than two half widths", 6, 3, 1, 2},
      {"series shorter than the half width", 4, 9, 2, 1},
      {"huge half width", 5, INT_MAX, 0, 1},
      {"two samples", 2, 1, 0, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<double> values;
    for (int k = 1; k <= row.record_count; ++k) values.push_back((k % 3) * 2.5 + k);
    // Three positions past the series, within the capacity, hold sentinels.
    AdaptiveRun run(values, row.half_width, row.min_half_width, row.pass_count,
                    row.record_count, row.record_count + 3);
    expect_matches_direct_windows(values, row.half_width, row.min_half_width, row.pass_count,
                                  run, row.record_count + 3);
  }
}

TEST(AdaptiveSmooth, AgreesWithDirectWindowMeansOnRandomSeries) {
  std::mt19937_64 random(20240601);
  std::uniform_int_distribution<int> length(1, 200), half_width(0, 15), passes(1, 3);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = length(random), m = half_width(random), p = passes(random);
    const int m_min = std::uniform_int_distribution<int>(0, m)(random);
    SCOPED_TRACE("N " + std::to_string(n) + " M " + std::to_string(m) + " Mmin " +
                 std::to_string(m_min) + " P " + std::to_string(p));
    std::vector<double> values(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) values[i] = 10.0 * ((i / 25) % 3) + noise(random);
    AdaptiveRun run(values, m, m_min, p);
    expect_matches_direct_windows(values, m, m_min, p, run, n);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace adasmooth
