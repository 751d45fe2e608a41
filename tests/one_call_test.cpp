// Tests of smoothing.h's one call, adasmooth::smooth: the three steps' bits, gaps left out of every window, min_count, and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "smoothing/smoothing.h"
#include "tests/smoothing_test_support.h"

namespace adasmooth {
namespace {

using testing::first_difference;
using testing::pipeline_signal;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Everything a run produces, kept as plain copies so that two runs can be compared after their
// AdaptiveResult objects are gone.
struct Outcome {
  std::vector<double> centred, adaptive, dispersion;
  std::vector<std::int32_t> left, right;
  double noise_scale = 0.0;
  double residual_sigma = 0.0;
};

void take_result(const AdaptiveResult& result, Outcome& out) {
  out.left.assign(result.left_half_widths().begin(), result.left_half_widths().end());
  out.right.assign(result.right_half_widths().begin(), result.right_half_widths().end());
  out.noise_scale = result.noise_scale();
  out.residual_sigma = result.residual_sigma();
}

Outcome one_call(const std::vector<double>& y, const SmoothingParameters& parameters,
                 int threads = 0) {
  const std::size_t n = y.size();
  Outcome out;
  // The outputs are handed over as storage that must already be long enough: smooth refuses one
  // shorter than the series.
  out.centred.resize(n);
  out.adaptive.resize(n);
  out.dispersion.resize(n);
  // The result returned by smooth is a temporary that lives until the end of this statement, so
  // take_result has to copy the half widths out of it here.
  take_result(smooth(y, parameters, {out.centred, out.adaptive, out.dispersion}, threads), out);
  return out;
}

// The reference for one_call, built from the separate public steps. Their order is fixed: the
// centred average feeds adaptive_smooth, whose result and average feed local_dispersion.
Outcome three_steps(const std::vector<double>& y, std::int32_t m, std::int32_t m_min,
                    std::int32_t p) {
  const std::size_t n = y.size();
  Outcome out;
  out.centred.resize(n);
  out.adaptive.resize(n);
  out.dispersion.resize(n);
  centred_smooth(y, m, p, out.centred);
  const AdaptiveResult result =
      adaptive_smooth(y, out.centred, m, m_min, p, out.adaptive, out.dispersion);
  local_dispersion(result, out.adaptive, out.dispersion);
  take_result(result, out);
  return out;
}

// The double series go through first_difference, where -1 means no difference. Vector equality
// would not do, since a NaN is unequal to itself and some of the compared runs hold NaNs.
void expect_same(const Outcome& got, const Outcome& expected) {
  EXPECT_EQ(first_difference(got.centred, expected.centred), -1);
  EXPECT_EQ(first_difference(got.adaptive, expected.adaptive), -1);
  EXPECT_EQ(first_difference(got.dispersion, expected.dispersion), -1);
  EXPECT_EQ(got.left, expected.left);
  EXPECT_EQ(got.right, expected.right);
  EXPECT_EQ(first_difference({got.noise_scale, got.residual_sigma},
                             {expected.noise_scale, expected.residual_sigma}),
            -1);
}

TEST(OneCall, GivesTheThreeStepsBitsOnAFiniteSeriesUnderEitherPolicy) {
  struct Row {
    int n;
    std::int32_t m, m_min, p;
  };
  // The short rows are the edge cases: M = 10 spans 21 samples, more than the 15 there are; M = 0
  // makes each window a single sample; the last two are a series of one sample and an empty one.
  for (const Row row : {Row{100000, 50, 5, 3}, Row{3000, 40, 40, 2}, Row{15, 10, 3, 2},
                        Row{500, 0, 0, 4}, Row{1, 5, 1, 1}, Row{0, 3, 1, 2}}) {
    SCOPED_TRACE(row.n);
    const std::vector<double> y = pipeline_signal(row.n);
    const Outcome expected = three_steps(y, row.m, row.m_min, row.p);
    for (const NanPolicy policy : {NanPolicy::omit, NanPolicy::propagate}) {
      for (const int threads : {1, 3, 0}) {
        expect_same(one_call(y, {row.m, row.m_min, row.p, policy}, threads), expected);
      }
    }
  }
}

TEST(OneCall, PropagateTakesNanAndInfinityAsTheThreeStepsDo) {
  std::vector<double> y = pipeline_signal(40000);
  y[1000] = nan;
  y[20000] = inf;
  expect_same(one_call(y, {30, 3, 2, NanPolicy::propagate}), three_steps(y, 30, 3, 2));
}

TEST(OneCall, AGapIsLeftOutOfEveryWindow) {
  // 0, 1, 2, NaN, 4, ..., 9 with M = 2: each centred value is the mean of the
  // window's present samples, at the gap too.
  std::vector<double> y{0, 1, 2, nan, 4, 5, 6, 7, 8, 9};
  const Outcome out = one_call(y, {2, 0, 1});
  // At the gap itself the window holds 1, 2, 4 and 5, so 12 / 4 = 3; index 5 drops the gap and
  // takes 22 / 4 = 5.5. These means are exact in binary, so they can be compared without a
  // tolerance.
  const std::vector<double> expected{1.0, 1.0, 7.0 / 4.0, 3.0, 17.0 / 4.0, 5.5, 6.0, 7.0, 7.5, 8.0};
  EXPECT_EQ(first_difference(out.centred, expected), -1);
  for (double a : out.adaptive) EXPECT_FALSE(std::isnan(a));
  EXPECT_TRUE(std::isfinite(out.noise_scale));
}

TEST(OneCall, AnInfinityReachesOnlyTheWindowsThatHoldIt) {
  std::vector<double> y(15, 1.0);
  y[5] = inf;
  // With M = 2 the first pass spreads the infinity from index 5 to 3..7 and the second to 1..9.
  // Index 0 and indices 10..14 average only ones and stay exactly 1.
  const Outcome out = one_call(y, {2, 0, 2});
  for (int i = 0; i < 15; ++i) {
    SCOPED_TRACE(i);
    // Two passes: the second pass's windows reach the first's infinities.
    EXPECT_EQ(out.centred[static_cast<std::size_t>(i)], std::abs(i - 5) <= 4 ? inf : 1.0);
  }
}

TEST(OneCall, GapsGiveTheSameBitsForEveryThreadCount) {
  // Several of the blocks that the threads share out, gaps across their ends.
  std::vector<double> y = pipeline_signal(40000);
  for (std::size_t k = 0; k < y.size(); k += 89) y[k] = nan;
  // A run of 100 gaps is longer than the 61-sample window of M = 30, so in the first pass the
  // windows centred on 8180..8219 hold no present sample at all.
  for (std::size_t k = 8150; k < 8250; ++k) y[k] = nan;
  y[30000] = -inf;
  const Outcome one = one_call(y, {30, 3, 2}, 1);
  for (const int threads : {2, 3, 7, 0}) {
    SCOPED_TRACE(threads);
    expect_same(one_call(y, {30, 3, 2}, threads), one);
  }
}

TEST(OneCall, MinCountTurnsThinWindowsToNan) {
  std::vector<double> y{1, nan, nan, nan, nan, 6, 7, 8};
  // Index 0 has a value of its own, yet its window counts one present sample, below the required
  // 2, so it becomes NaN too.
  const Outcome out = one_call(y, {1, 1, 1, NanPolicy::omit, 2});
  // Centred windows of M = 1 hold 1, 1, 0, 0, 1, 2, 3, 2 present samples.
  const bool thin[] = {true, true, true, true, true, false, false, false};
  for (std::size_t k = 0; k < y.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(std::isnan(out.centred[k]), thin[k]);
  }
  // On a finite series it masks by window length alone.
  const Outcome finite = one_call(pipeline_signal(50), {2, 0, 1, NanPolicy::omit, 3});
  // The window at index 0 is cut to samples 0..2, and its 3 samples just meet min_count: the limit
  // itself is enough.
  EXPECT_FALSE(std::isnan(finite.centred[0]));
  for (std::size_t k = 0; k < 50; ++k) {
    // The adaptive windows vary in length, here from 1 to 5 samples, so the mask follows the
    // chosen widths: left 0 and right 1 give length 2 and a NaN.
    const int length = finite.left[k] + finite.right[k] + 1;
    EXPECT_EQ(std::isnan(finite.adaptive[k]), length < 3) << k;
  }
}

TEST(OneCall, RefusesBadArgumentsBeforeWritingAnything) {
  // The outputs start at -1, which no average of a series of ones can give, so a write before the
  // refusal would show.
  std::vector<double> y(20, 1.0), c(20, -1.0), a(20, -1.0), d(20, -1.0), shorter(19);
  struct Row {
    const char* what;
    SmoothingParameters parameters;
    bool short_output;
  };
  // For M = 2 the full window has 5 samples, which makes a min_count of 6 impossible to meet. In
  // the last row only the adaptive output is short, so the centred one must stay untouched as
  // well.
  for (const Row& row :
       {Row{"negative half width", {-1, 0, 1}, false},
        Row{"lower bound above the half width", {2, 3, 1}, false}, Row{"no pass", {2, 0, 0}, false},
        Row{"min_count 0", {2, 0, 1, NanPolicy::omit, 0}, false},
        Row{"min_count above the window", {2, 0, 1, NanPolicy::omit, 6}, false},
        Row{"a short output", {2, 0, 1}, true}}) {
    SCOPED_TRACE(row.what);
    EXPECT_THROW(smooth(y, row.parameters, {c, row.short_output ? shorter : a, d}),
                 std::invalid_argument);
    // The rows share these vectors, so the first changed value ends the test instead of failing
    // the later rows too.
    for (std::size_t k = 0; k < 20; ++k) ASSERT_TRUE(c[k] == -1.0 && a[k] == -1.0 && d[k] == -1.0);
  }
}

}  // namespace
}  // namespace adasmooth
