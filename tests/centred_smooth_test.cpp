// Tests of the iterated centred moving average: exact recurrences, cut-off ends and out-of-range arguments.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "smoothing/smoothing.h"
#include "tests/smoothing_test_support.h"

namespace adasmooth {
namespace {

using testing::GuardedSeries;
using testing::hex;

// Runs centred_smooth on the first `record_count` of `values` (default: all)
// in arrays of `capacity` (default: exactly the series) whose unused positions
// and guards hold sentinels.
struct CentredRun {
  GuardedSeries input;
  GuardedSeries output;

  CentredRun(const std::vector<double>& values, int half_width, int pass_count,
             std::optional<int> record_count = {}, std::optional<int> capacity = {})
      : input(capacity.value_or(static_cast<int>(values.size())), values),
        output(capacity.value_or(static_cast<int>(values.size()))) {
    const auto n = static_cast<std::size_t>(record_count.value_or(static_cast<int>(values.size())));
    centred_smooth({input.data(), n}, half_width, pass_count, {output.data(), n});
  }
};

std::vector<double> squares(int count) {
  std::vector<double> values;
  for (int k = 1; k <= count; ++k) values.push_back(double(k) * k);
  return values;
}

TEST(CentredSmooth, SquaresComeWithinFewUlpsOfTheExactMeans) {
  struct Fraction {
    double numerator, denominator;
  };
  struct Row {
    int pass_count;
    std::vector<Fraction> exact;
  };
  const Row rows[] = {
      {1,
       {{14, 3},
        {15, 2},
        {11, 1},
        {18, 1},
        {27, 1},
        {38, 1},
        {51, 1},
        {66, 1},
        {147, 2},
        {245, 3}}},
      {2,
       {{139, 18},
        {247, 24},
        {409, 30},
        {203, 10},
        {29, 1},
        {40, 1},
        {511, 10},
        {1861, 30},
        {1633, 24},
        {1327, 18}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("passes " + std::to_string(row.pass_count));
    CentredRun run(squares(10), 2, row.pass_count);
    for (int i = 1; i <= 10; ++i) {
      SCOPED_TRACE("sample " + std::to_string(i));
      const Fraction f = row.exact[static_cast<std::size_t>(i - 1)];
      // The quotient is the exact value correctly rounded.
      EXPECT_LE(testing::ulp_distance(run.output.at(i), f.numerator / f.denominator), 4)
          << hex(run.output.at(i));
    }
  }
}

// Integer inputs make every window sum exact in any grouping, so the outputs are
// fixed by the recurrences alone: a mean formed as a quotient where a product by
// the reciprocal is due (7 x (1/3) is not 7 / 3 in binary) would show here.
TEST(CentredSmooth, EachPhaseFormsItsOperationsInTheirOrder) {
  const std::vector<double> w = {1, 2, 4, 8, 3, 5};
  CentredRun run(w, 2, 1);
  std::vector<double> ys(7);
  ys[1] = (1.0 / 3.0) * (w[0] + w[1] + w[2]);
  ys[2] = (3.0 * ys[1] + w[3]) / 4.0;
  ys[3] = (4.0 * ys[2] + w[4]) / 5.0;
  ys[5] = (1.0 / 4.0) * (w[2] + w[3] + w[4] + w[5]);
  ys[6] = (4.0 * ys[5] - w[2]) / 3.0;
  ys[4] = (w[5] - w[0]) * (1.0 / 5.0) + ys[3];
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(hex(run.output.at(i)), hex(ys[i])) << "sample " << i;
}

TEST(CentredSmooth, HalfWidthZeroFormsRunningDifferencesRatherThanACopy) {
  CentredRun run({1.0, 1e-20, 5.0}, 0, 1);
  EXPECT_EQ(hex(run.output.at(1)), hex(1.0));
  EXPECT_EQ(hex(run.output.at(2)), hex(0.0));
  EXPECT_EQ(hex(run.output.at(3)), hex(5.0));
}

// Every interior output builds on the one before, so a huge or infinite input
// leaves its mark on the interior after it has left the window.
TEST(CentredSmooth, HugeInputMarksTheInteriorAfterLeavingTheWindow) {
  const double inf = std::numeric_limits<double>::infinity();
  const double g = 1.0 / 5.0;
  const double huge_mean = (1e300 - 1.0) * g + 1.0;
  struct Row {
    const char* name;
    double sixth;
    double at_4_to_8, at_9_to_13;
  };
  const Row rows[] = {
      {"infinity", inf, inf, std::numeric_limits<double>::quiet_NaN()},
      {"1e300", 1e300, huge_mean, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<double> values(15, 1.0);
    values[5] = row.sixth;
    CentredRun run(values, 2, 1);
    for (int i = 1; i <= 15; ++i) {
      SCOPED_TRACE("sample " + std::to_string(i));
      const double out = run.output.at(i);
      if (i <= 3 || i >= 14) {
        EXPECT_EQ(hex(out), hex(1.0));
      } else if (i <= 8) {
        EXPECT_EQ(hex(out), hex(row.at_4_to_8));
      } else if (std::isnan(row.at_9_to_13)) {
        EXPECT_TRUE(std::isnan(out)) << hex(out);
      } else {
        EXPECT_EQ(hex(out), hex(row.at_9_to_13));
      }
    }
  }
}

TEST(CentredSmooth, TwoSinglePassesEqualOneDoublePass) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-50.0, 50.0);
  std::vector<double> values(40);
  for (double& v : values) v = value(random);
  for (int m : {1, 3, 20}) {
    SCOPED_TRACE("half width " + std::to_string(m));
    CentredRun once(values, m, 1);
    CentredRun twice(once.output.values(40), m, 1);
    CentredRun both(values, m, 2);
    for (int i = 1; i <= 40; ++i) EXPECT_EQ(hex(twice.output.at(i)), hex(both.output.at(i)));
  }
}

// The passes write the output and the working series in turn; a caller that
// hands one array as both signal and output must still get the results of
// separate arrays, for either parity of the pass count.
TEST(CentredSmooth, OneArrayAsSignalAndOutputGivesTheSeparateArraysResult) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> value(-50.0, 50.0);
  std::vector<double> values(60);
  for (double& v : values) v = value(random);
  for (int passes = 1; passes <= 4; ++passes) {
    SCOPED_TRACE("passes " + std::to_string(passes));
    CentredRun separate(values, 4, passes);
    GuardedSeries shared(60, values);
    centred_smooth({shared.data(), 60}, 4, passes, {shared.data(), 60});
    for (int i = 1; i <= 60; ++i) EXPECT_EQ(hex(shared.at(i)), hex(separate.output.at(i))) << i;
    EXPECT_TRUE(shared.untouched_outside(60));
  }
}

// Arguments outside the domain are refused before anything is written, and
// an empty series is a series with nothing to write; the input stays as it was.
TEST(CentredSmooth, OutOfDomainArgumentsAreRefusedBeforeAnythingIsWritten) {
  struct Row {
    const char* name;
    int record_count, output_count, half_width, pass_count;
    const char* refusal;  // nullptr: accepted
    int thread_count = 0;
  };
  const Row rows[] = {
      {"no pass", 6, 6, 1, 0, "pass_count must be 1 or more"},
      {"negative passes", 6, 6, 1, -3, "pass_count must be 1 or more"},
      {"negative half width", 6, 6, -1, 1, "half_width must be 0 or more"},
      {"most negative half width", 6, 6, INT_MIN, 1, "half_width must be 0 or more"},
      {"output shorter than the series", 6, 5, 1, 1,
       "y_centred must hold as many samples as y_values"},
      {"empty series", 0, 0, 0, 2, nullptr},
      {"empty series, half width 1", 0, 0, 1, 2, nullptr},
      {"negative thread count", 6, 6, 1, 1,
       "thread_count must be 0 (the default) or a positive count", -1},
  };
  const std::vector<double> values = {3, 1, 4, 1, 5, 9};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GuardedSeries input(6, values), output(6);
    auto call = [&] {
      centred_smooth({input.data(), static_cast<std::size_t>(row.record_count)}, row.half_width,
                     row.pass_count, {output.data(), static_cast<std::size_t>(row.output_count)},
                     row.thread_count);
    };
    if (row.refusal != nullptr) {
      try {
        call();
        ADD_FAILURE() << "accepted";
      } catch (const std::invalid_argument& refusal) {
        EXPECT_STREQ(refusal.what(), row.refusal);
      }
    } else {
      call();
    }
    EXPECT_TRUE(output.untouched_outside(0));
    EXPECT_EQ(input.values(6), values);
  }
}

// Short series, ends and the smallest full series: every output is the cut-off
// window mean, no position beyond the record count is read (the sentinels there
// would turn an output into a NaN) or written.
TEST(CentredSmooth, EverySeriesLengthGivesTheCutOffWindowMean) {
  struct Row {
    const char* name;
    int record_count, half_width, pass_count;
  };
  const Row rows[] = {
      {"one sample, half width 0", 1, 0, 1},
      {"one sample, half width 1", 1, 1, 1},
      {"one sample, huge half width", 1, INT_MAX, 2},
      {"half width 1", 7, 1, 1},
      {"two samples, half width 1 (N = 2M)", 2, 1, 1},
      {"N = 2M", 8, 4, 2},
      {"N = 2M + 1", 9, 4, 2},
      {"N = 2M - 1", 7, 4, 2},
      {"N = M + 1", 5, 4, 3},
      {"N = M", 5, 5, 1},
      {"N far below M", 6, 1000, 2},
      {"huge half width", 6, INT_MAX, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<double> values;
    for (int k = 1; k <= row.record_count; ++k) values.push_back(std::sqrt(double(k)) * 3.0);
    // Three positions past the series, within the capacity, hold sentinels.
    CentredRun run(values, row.half_width, row.pass_count, row.record_count, row.record_count + 3);
    std::vector<double> expected = values;
    for (int p = 0; p < row.pass_count; ++p) {
      expected = testing::direct_centred_pass(expected, row.half_width);
    }
    for (int i = 1; i <= row.record_count; ++i) {
      SCOPED_TRACE("sample " + std::to_string(i));
      EXPECT_NEAR(run.output.at(i), expected[static_cast<std::size_t>(i - 1)], 1e-13);
    }
    EXPECT_TRUE(run.output.untouched_outside(row.record_count));
    EXPECT_TRUE(run.input.untouched_outside(row.record_count));
  }
}

// The recurrences rebuild every window sum from the previous mean, so their
// rounding accumulates along a pass while the direct means round every window
// on its own; the two agree to a small multiple of the rounding unit
// times the series length, hence a tolerance here and nowhere in the exact
// cases above.
TEST(CentredSmooth, AgreesWithDirectWindowMeansOnRandomSeries) {
  std::mt19937_64 random(20240531);
  std::uniform_int_distribution<int> length(1, 300), half_width(0, 40), passes(1, 3);
  std::uniform_real_distribution<double> value(-1000.0, 1000.0);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = length(random), m = half_width(random), p = passes(random);
    SCOPED_TRACE("N " + std::to_string(n) + " M " + std::to_string(m) + " P " + std::to_string(p));
    std::vector<double> values(static_cast<std::size_t>(n));
    for (double& v : values) v = value(random);
    CentredRun run(values, m, p);
    std::vector<double> expected = values;
    for (int k = 0; k < p; ++k) expected = testing::direct_centred_pass(expected, m);
    for (int i = 1; i <= n; ++i) {
      ASSERT_NEAR(run.output.at(i), expected[static_cast<std::size_t>(i - 1)], 1e-9)
          << "sample " << i;
    }
    EXPECT_TRUE(run.output.untouched_outside(n));
  }
}

// Every thread count gives the one thread's bits, from a series long enough
// for the passes to run as a pipeline, at half widths of 0, 1, 2, one that
// leaves the recurrences little room, exactly N/2 and wider than N/2, with
// pass counts up to more than a pipeline runs at once; in place too, and when
// the team is smaller than the passes (one thread, and two).
TEST(CentredSmoothThreads, EveryThreadCountGivesTheOneThreadBits) {
  constexpr int n = 40'000;
  const std::vector<double> signal = testing::pipeline_signal(n);
  const auto smoothed = [&](int half_width, int passes, int threads) {
    std::vector<double> out(n);
    centred_smooth(signal, half_width, passes, out, threads);
    return out;
  };
  for (const int half_width : {0, 1, 2, 9'000, n / 2, n / 2 + 1, 30'000}) {
    for (const int passes : {1, 2, 3, 4, 40}) {
      SCOPED_TRACE("M " + std::to_string(half_width) + ", P " + std::to_string(passes));
      const std::vector<double> one = smoothed(half_width, passes, 1);
      for (const int threads : testing::thread_counts_tried) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        EXPECT_EQ(testing::first_difference(smoothed(half_width, passes, threads), one), -1);
      }
      std::vector<double> in_place = signal;
      centred_smooth(in_place, half_width, passes, in_place, 3);
      EXPECT_EQ(testing::first_difference(in_place, one), -1) << "in place";
      for (const int most : {1, 2}) {
        const testing::TeamsOfAtMost smaller_teams(most);
        EXPECT_EQ(testing::first_difference(smoothed(half_width, passes, 7), one), -1)
            << "teams of at most " << most;
      }
    }
  }
}

}  // namespace
}  // namespace adasmooth
