// Tests of the adaptive average: half widths, passes, the noise scale and the local dispersion.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "smoothing/adaptive_steps.h"
#include "smoothing/local_dispersion.h"
#include "smoothing/smoothing.h"
#include "tests/smoothing_test_support.h"
#include "textio/free_form_record.h"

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

// The noise scales of the calls, each kept as the console line that the
// program writes for it.
class NoiseLines final : public RecordSink {
 public:
  void add(double noise_scale) {
    FreeFormRecord record(*this);
    record.add_double(noise_scale);
    record.end();
  }
  void write_record(std::string_view record) override { records.emplace_back(record); }

  std::vector<std::string> records;
};

// The calls of a run on `values`, in guarded arrays of `capacity` (default:
// exactly the series): the centred average, the adaptive average with the
// dispersion array as its working storage, the noise scale's line, the local
// dispersion.
struct AdaptiveRun {
  int record_count;
  GuardedSeries y, centred, adaptive, dispersion;
  NoiseLines console;

  AdaptiveRun(const std::vector<double>& values, int half_width, int min_half_width, int pass_count)
      : AdaptiveRun(values, half_width, min_half_width, pass_count, static_cast<int>(values.size()),
                    static_cast<int>(values.size())) {}

  AdaptiveRun(const std::vector<double>& values, int half_width, int min_half_width, int pass_count,
              int count, int capacity)
      : record_count(count),
        y(capacity, values),
        centred(capacity),
        adaptive(capacity),
        dispersion(capacity) {
    const auto n = static_cast<std::size_t>(count);
    centred_smooth({y.data(), n}, half_width, pass_count, {centred.data(), n});
    const AdaptiveResult result =
        adaptive_smooth({y.data(), n}, {centred.data(), n}, half_width, min_half_width, pass_count,
                        {adaptive.data(), n}, {dispersion.data(), n});
    console.add(result.noise_scale());
    local_dispersion(result, {adaptive.data(), n}, {dispersion.data(), n}, 2);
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
      {"series no longer than two half widths",
       {s, s, s, s, s},
       3,
       1,
       {0, 1, 1, 1, 1},
       {1, 1, 1, 1, 0}},
      {"lower bound equal to the half width",
       {0, 1, 5, 2, 7, 7, 3},
       2,
       2,
       {0, 1, 2, 2, 2, 2, 2},
       {2, 2, 2, 2, 2, 1, 0}},
      {"lower bound above the half width",
       {4, 4, 4, 4, 4, 4},
       1,
       3,
       {0, 1, 2, 3, 3, 3},
       {3, 3, 3, 2, 1, 0}},
      {"negative lower bound counts as zero", {4, 4, 4, 4}, 2, -5, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"a NaN rise sets neither side", {0, 0, nan, 0, 0}, 1, 0, {0, 1, 1, 1, 0}, {1, 1, 1, 1, 0}},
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
  const std::vector<double> source = {1, 2, 4, 8, 16};
  std::vector<double> scratch(5), smoothed(5);
  adaptive_passes_from(5, 1, left.data(), right.data(), source.data(), scratch.data(),
                       smoothed.data());
  std::vector<double> a(6);
  a[1] = (1.0 + 2.0 + 4.0) * (1.0 / 3.0);
  a[2] = ((0.0 - 0.0) + 3.0 * a[1]) * (1.0 / 3.0);
  a[3] = ((0.0 - 1.0) + 3.0 * a[2]) * (1.0 / 2.0);
  a[4] = (((8.0 + 16.0) - (2.0 + 4.0)) + 2.0 * a[3]) * (1.0 / 2.0);
  a[5] = (1.0 / 3.0) * (4.0 + 8.0 + 16.0);
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE("sample " + std::to_string(i));
    EXPECT_EQ(hex(smoothed[i - 1u]), hex(a[i]));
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

// The result carries the residual spread, the noise scale formed from it as
// K = (N x sigma) / ((M x sqrt P) x 2), and the half widths that the steps
// choose; the local dispersion sums over exactly those windows.
TEST(AdaptiveSmooth, ResultCarriesSigmaTheNoiseScaleAndTheWindows) {
  std::vector<double> values(300);
  std::mt19937_64 random(20240604);
  std::uniform_real_distribution<double> noise(-0.5, 0.5);
  for (int i = 0; i < 300; ++i) values[i] = 4.0 * ((i / 70) % 2) + noise(random);
  const int m = 9, m_min = 2, p = 2;
  std::vector<double> centred(300), adaptive(300), working(300);
  centred_smooth(values, m, p, centred);
  const AdaptiveResult result = adaptive_smooth(values, centred, m, m_min, p, adaptive, working);

  std::vector<double> change(300);
  std::vector<std::int32_t> left(300), right(300);
  choose_half_widths(300, m, m_min, centred.data(), change.data(), left.data(), right.data());
  ASSERT_EQ(result.sample_count(), 300u);
  EXPECT_EQ(result.half_width(), m);
  EXPECT_TRUE(std::equal(left.begin(), left.end(), result.left_half_widths().begin()));
  EXPECT_TRUE(std::equal(right.begin(), right.end(), result.right_half_widths().begin()));

  double offset = 0.0;
  for (int j = 0; j < 300; ++j) offset += values[j] - adaptive[j];
  offset /= 300;
  double squares = 0.0;
  for (int j = 0; j < 300; ++j)
    squares += ((values[j] - adaptive[j]) - offset) * ((values[j] - adaptive[j]) - offset);
  // Sums of another grouping: equal to rounding.
  EXPECT_NEAR(result.residual_sigma(), std::sqrt(squares / 299.0), 1e-12);
  EXPECT_EQ(hex(result.noise_scale()),
            hex((300.0 * result.residual_sigma()) / ((m * std::sqrt(double(p))) * 2.0)));

  std::vector<double> dispersion(300), direct(300), deviations(2 * m + 1);
  local_dispersion(result, adaptive, dispersion, 1);
  LocalDispersion(DispersionMethod::direct, 300, result.noise_scale(), adaptive.data(), left.data(),
                  right.data(), 1)
      .fill(1, 300, deviations.data(), direct.data());
  for (int i = 0; i < 300; ++i) ASSERT_EQ(hex(dispersion[i]), hex(direct[i])) << "sample " << i;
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

// Arguments outside the domain are refused before anything is written.
TEST(AdaptiveSmooth, OutOfDomainArgumentsAreRefusedBeforeAnythingIsWritten) {
  struct Row {
    const char* name;
    int half_width, min_half_width, pass_count;
    std::size_t adaptive_count, working_count, dispersion_count;
    int thread_count;  // of the local dispersion
    const char* refusal;
    int smoothing_thread_count = 0;  // of the adaptive average
  };
  const char* const widths = "min_half_width must lie between 0 and half_width";
  const char* const sizes =
      "y_centred, y_adaptive and working must hold as many samples as y_values";
  const char* const dispersion_sizes =
      "y_adaptive and dispersion must both hold the record_count samples of the adaptive result";
  const Row rows[] = {
      {"negative half width", -1, 0, 1, 6, 6, 6, 1, "half_width must be 0 or more"},
      {"most negative half width", INT_MIN, 0, 1, 6, 6, 6, 1, "half_width must be 0 or more"},
      {"negative lower bound", 3, -4, 1, 6, 6, 6, 1, widths},
      {"lower bound above the half width", 1, 4, 1, 6, 6, 6, 1, widths},
      {"no pass", 1, 0, 0, 6, 6, 6, 1, "pass_count must be 1 or more"},
      {"negative passes", 1, 0, -2, 6, 6, 6, 1, "pass_count must be 1 or more"},
      {"short output", 1, 0, 1, 5, 6, 6, 1, sizes},
      {"long working storage", 1, 0, 1, 6, 7, 6, 1, sizes},
      {"short dispersion", 1, 0, 1, 6, 6, 5, 1, dispersion_sizes},
      {"negative thread count", 1, 0, 1, 6, 6, 6, -1,
       "thread_count must be 0 (the default) or a positive count"},
      {"negative thread count of the average", 1, 0, 1, 6, 6, 6, 1,
       "thread_count must be 0 (the default) or a positive count", -1},
  };
  const std::vector<double> values = {3, 1, 4, 1, 5, 9};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GuardedSeries y(8, values), centred(8, values), adaptive(8), working(8), dispersion(8);
    try {
      const AdaptiveResult result =
          adaptive_smooth({y.data(), 6}, {centred.data(), 6}, row.half_width, row.min_half_width,
                          row.pass_count, {adaptive.data(), row.adaptive_count},
                          {working.data(), row.working_count}, row.smoothing_thread_count);
      // The call itself was in its domain: the refusal is the dispersion's.
      for (int k = 1; k <= 8; ++k) adaptive.data()[k - 1] = testing::sentinel;
      local_dispersion(result, {adaptive.data(), 6}, {dispersion.data(), row.dispersion_count},
                       row.thread_count);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& refusal) {
      EXPECT_STREQ(refusal.what(), row.refusal);
    }
    EXPECT_TRUE(adaptive.untouched_outside(0));
    EXPECT_TRUE(dispersion.untouched_outside(0));
    EXPECT_EQ(y.values(6), values);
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
  centred_smooth({values.data(), static_cast<std::size_t>(n)}, half_width, pass_count,
                 {seed.data(), static_cast<std::size_t>(n)});
  choose_half_widths(n, half_width, min_half_width, seed.data(), change.data(), left.data(),
                     right.data());

  const int reach = half_width;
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
  const double scale_tolerance =
      1e-9 * (1.0 + *std::max_element(values.begin(), values.end(), [](double a, double b) {
                return std::abs(a) < std::abs(b);
              }));
  for (int i = 1; i <= n; ++i) {
    ASSERT_NEAR(run.adaptive.at(i), source[i - 1u], std::abs(scale_tolerance)) << "sample " << i;
  }

  std::vector<double> a = run.adaptive.values(n);
  double offset = 0.0, squares = 0.0;
  for (int j = 0; j < n; ++j) offset += values[j] - a[j];
  offset /= n;
  for (int j = 0; j < n; ++j)
    squares += ((values[j] - a[j]) - offset) * ((values[j] - a[j]) - offset);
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
    AdaptiveRun run(values, row.half_width, row.min_half_width, row.pass_count, row.record_count,
                    row.record_count + 3);
    expect_matches_direct_windows(values, row.half_width, row.min_half_width, row.pass_count, run,
                                  row.record_count + 3);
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

// The passes that adaptive_smooth runs, alternating between its output and
// its working array, give the bits of running them one at a time, each pass
// reading the one before, over the windows that it hands back; for both
// parities of the pass count and on several threads, and neither input is
// written.
TEST(AdaptiveSmooth, AlternatingPassesGiveTheResultsOfOnePassAtATime) {
  const int n = 3000;
  std::mt19937_64 random(20240603);
  std::uniform_real_distribution<double> noise(-0.5, 0.5);
  std::vector<double> signal(n);
  for (int i = 0; i < n; ++i) signal[i] = 5.0 * ((i / 400) % 3) + noise(random);
  for (int passes = 1; passes <= 4; ++passes) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE("passes " + std::to_string(passes) + ", threads " + std::to_string(threads));
      std::vector<double> centred(n);
      centred_smooth(signal, 25, passes, centred);
      const std::vector<double> y = signal, centred_before = centred;
      std::vector<double> adaptive(n), working(n);
      const AdaptiveResult result =
          adaptive_smooth(y, centred, 25, 2, passes, adaptive, working, threads);
      std::vector<double> previous = y, next(n), unused(n);
      for (int pass = 1; pass <= passes; ++pass) {
        adaptive_passes_from(n, 1, result.left_half_widths().data(),
                             result.right_half_widths().data(), previous.data(), unused.data(),
                             next.data());
        previous.swap(next);
      }
      for (int i = 0; i < n; ++i) ASSERT_EQ(hex(adaptive[i]), hex(previous[i])) << "sample " << i;
      EXPECT_EQ(y, signal);
      EXPECT_EQ(centred, centred_before);
    }
  }
}

// The largest change taken in blocks on several threads is the one sweep's
// value, NaNs and signed zeros included: a series long enough for several
// blocks, with the telling values at and around the blocks' first samples.
TEST(MaxChange, BlocksOnSeveralThreadsGiveTheOneSweepsValue) {
  constexpr int n = 200'000;
  struct Row {
    const char* name;
    std::vector<std::pair<int, double>> set;  // (sample, value) over zeros
  };
  const Row rows[] = {
      {"NaN first stays", {{1, nan}, {150'000, 7.0}}},
      {"NaN at every block's start",
       {{1, 1.0},
        {50'001, nan},
        {66'668, nan},
        {100'001, nan},
        {120'000, 3.0},
        {133'335, nan},
        {190'000, 2.0}}},
      {"a block of NaNs alone", {{1, 2.0}, {199'999, 5.0}}},
      {"largest in the last sample", {{n, inf}, {5, 4.0}}},
      {"equal largest, negative zero first", {{1, -0.0}}},
      {"ties across blocks", {{7, 3.0}, {80'000, 3.0}, {199'000, 3.0}}},
      {"negative values only", {{1, -5.0}, {2, -1.0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<double> change(n, 0.0);
    if (std::string(row.name) == "a block of NaNs alone")
      std::fill(change.begin() + 30'000, change.begin() + 190'000, nan);
    if (std::string(row.name) == "negative values only")
      std::fill(change.begin(), change.end(), -9.0);
    for (const auto& [sample, value] : row.set)
      change[static_cast<std::size_t>(sample - 1)] = value;
    double sweep = change[0];
    for (double c : change) sweep = c > sweep ? c : sweep;
    for (const int threads : testing::thread_counts_tried) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      const int used = threads == 0 ? default_thread_count() : threads;
      EXPECT_EQ(hex(max_change(change.data(), n, used)), hex(sweep));
    }
  }
}

// The whole adaptive average on every thread count: windows, the adaptive
// average, what the working storage is left with, sigma and the noise scale
// all have the one thread's bits, from a series long enough for the passes to
// run as a pipeline and the half widths in blocks, at half widths of 0, 1, 2,
// a common one and wider than N/2; also when every team has one thread, or
// two, whatever a call asks for.
TEST(AdaptiveSmoothThreads, EveryThreadCountGivesTheOneThreadBits) {
  constexpr int n = 70'000;
  const std::vector<double> signal = testing::pipeline_signal(n);
  struct Outcome {
    std::vector<double> adaptive, working;
    std::vector<std::int32_t> left, right;
    double sigma, noise_scale;
  };
  const auto smoothed = [&](int half_width, int min_half_width, int passes, int threads) {
    std::vector<double> centred(n);
    centred_smooth(signal, half_width, passes, centred, 1);
    Outcome out{std::vector<double>(n), std::vector<double>(n), {}, {}, 0.0, 0.0};
    const AdaptiveResult result = adaptive_smooth(signal, centred, half_width, min_half_width,
                                                  passes, out.adaptive, out.working, threads);
    out.left.assign(result.left_half_widths().begin(), result.left_half_widths().end());
    out.right.assign(result.right_half_widths().begin(), result.right_half_widths().end());
    out.sigma = result.residual_sigma();
    out.noise_scale = result.noise_scale();
    return out;
  };
  const auto expect_same = [](const Outcome& seen, const Outcome& one) {
    EXPECT_EQ(testing::first_difference(seen.adaptive, one.adaptive), -1);
    EXPECT_EQ(testing::first_difference(seen.working, one.working), -1);
    EXPECT_TRUE(seen.left == one.left);
    EXPECT_TRUE(seen.right == one.right);
    EXPECT_EQ(hex(seen.sigma), hex(one.sigma));
    EXPECT_EQ(hex(seen.noise_scale), hex(one.noise_scale));
  };
  struct Case {
    int half_width, min_half_width;
  };
  for (const Case c :
       {Case{0, 0}, Case{1, 0}, Case{1, 1}, Case{2, 0}, Case{50, 5}, Case{n / 2 + 1, 3}}) {
    for (const int passes : {1, 3, 40}) {
      SCOPED_TRACE("M " + std::to_string(c.half_width) + ", Mmin " +
                   std::to_string(c.min_half_width) + ", P " + std::to_string(passes));
      const Outcome one = smoothed(c.half_width, c.min_half_width, passes, 1);
      for (const int threads : testing::thread_counts_tried) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        expect_same(smoothed(c.half_width, c.min_half_width, passes, threads), one);
      }
      for (const int most : {1, 2}) {
        SCOPED_TRACE("teams of at most " + std::to_string(most));
        const testing::TeamsOfAtMost smaller_teams(most);
        expect_same(smoothed(c.half_width, c.min_half_width, passes, 7), one);
      }
    }
  }
}

}  // namespace
}  // namespace adasmooth
