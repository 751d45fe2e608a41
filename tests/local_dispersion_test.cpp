// Tests of the local dispersion: exact sliding sums against a double-double reference and against the direct two sweeps, every compiled form of the direct loop, and bits that do not depend on threads or blocks.
#include "smoothing/local_dispersion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "smoothing/adaptive_steps.h"
#include "smoothing/exact_window_moments.h"
#include "smoothing/instruction_set.h"
#include "smoothing/smoothing.h"
#include "tests/smoothing_test_support.h"

namespace adasmooth {
namespace {

using testing::hex;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
const double unit_roundoff = std::ldexp(1.0, -53);

// --- a reference in double-double arithmetic, independent of the fixed point ---

struct TwoDoubles {
  double hi = 0.0;
  double lo = 0.0;
};

TwoDoubles two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// The exact product by Veltkamp's split; every target builds without
// contraction, so no step fuses.
TwoDoubles two_product(double a, double b) {
  auto split = [](double x) {
    const double c = 134217729.0 * x;  // 2^27 + 1
    const double high = c - (c - x);
    return TwoDoubles{high, x - high};
  };
  const double p = a * b;
  const TwoDoubles as = split(a), bs = split(b);
  return {p, ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo};
}

void accumulate(TwoDoubles& total, TwoDoubles term) {
  TwoDoubles s = two_sum(total.hi, term.hi);
  s.lo += total.lo + term.lo;
  total = two_sum(s.hi, s.lo);
}

// The double nearest to hi + lo, when an error of `error` in hi + lo cannot
// change it; otherwise false (the value lies too close to a rounding tie).
bool round_reference(TwoDoubles value, double error, double& rounded) {
  const double toward = value.lo < 0 ? -inf : inf;
  const double gap = std::abs(std::nextafter(value.hi, toward) - value.hi);
  // Doubled rather than halving the gap, which at zero would round to 0.
  if (!(2.0 * (std::abs(value.lo) + error) < gap)) return false;
  rounded = value.hi;
  return true;
}

// The square sum of (a - mean) over `values`, each deviation and square kept
// exactly as two doubles, summed with a relative error below count x 2^-100.
TwoDoubles reference_square_sum(const double* values, std::int64_t count, double mean) {
  TwoDoubles total;
  for (std::int64_t k = 0; k < count; ++k) {
    const TwoDoubles d = two_sum(values[k], -mean);
    const TwoDoubles square = two_product(d.hi, d.hi);
    accumulate(total, {square.hi, square.lo + (2.0 * d.hi * d.lo + d.lo * d.lo)});
  }
  return total;
}

// The dispersion of one window as the exact method must form it, from the
// reference sums: nullopt-like false when a rounding lies too close to a tie
// for the reference to decide it.
bool reference_dispersion(const double* window, std::int64_t length, double reciprocal,
                          double& dispersion) {
  TwoDoubles sum;
  double magnitude = 0.0;
  for (std::int64_t k = 0; k < length; ++k) {
    accumulate(sum, {window[k], 0.0});
    magnitude += std::abs(window[k]);
  }
  double rounded_sum;
  if (!round_reference(sum, 4.0 * length * 0x1p-104 * magnitude, rounded_sum)) return false;
  const double mean = rounded_sum / static_cast<double>(length);
  const TwoDoubles squares = reference_square_sum(window, length, mean);
  double square_sum;
  if (!round_reference(squares, 4.0 * length * 0x1p-100 * squares.hi, square_sum)) return false;
  dispersion = std::sqrt(square_sum / static_cast<double>(length - 1)) * reciprocal;
  return true;
}

// --- the series under test ---

struct Case {
  std::vector<double> values;
  std::vector<std::int32_t> left, right;
  int count() const { return static_cast<int>(values.size()); }
};

// Every window i - half_width .. i + half_width, cut off at the ends.
Case fixed_widths(std::vector<double> values, int half_width) {
  Case c{std::move(values), {}, {}};
  const int n = c.count();
  for (int i = 1; i <= n; ++i) {
    c.left.push_back(std::min(half_width, i - 1));
    c.right.push_back(std::min(half_width, n - i));
  }
  return c;
}

std::vector<double> run(DispersionMethod method, const Case& c, double noise_scale,
                        int threads = 1) {
  std::vector<double> out(c.values.size());
  local_dispersion_in_parallel(method, c.count(), noise_scale, c.values.data(), c.left.data(),
                               c.right.data(), out.data(), threads);
  return out;
}

// The reference of every comparison: the direct two sweeps as the adaptive
// average has always formed them.
std::vector<double> direct_reference(const Case& c, double noise_scale) {
  std::vector<double> out(c.values.size());
  std::vector<double> buffer(c.values.size() + 1);
  LocalDispersion(DispersionMethod::direct, c.count(), noise_scale, c.values.data(), c.left.data(),
                  c.right.data(), 1, InstructionSet::baseline)
      .fill(1, c.count(), buffer.data(), out.data());
  return out;
}

// How far the exact and the direct dispersion of one window may lie apart.
// With e = 2^-53, w the window length, A the mean magnitude of its values and
// k = |1 / K|:
// - the direct window sum errs by at most (w - 1) e w A, so its mean lies
//   within (w + 1) e A of the true mean; the exact mean within 2.01 e A;
// - for a mean m, sum((a - m)^2) = V + w (m - true mean)^2, so the two means
//   move the square sum apart by at most w ((w + 1) 1.01 e A)^2, whose root
//   scaled by k / sqrt(w - 1) is below 1.5 (w + 1) e A k;
// - the direct square sum adds (w + 2) e of relative rounding (each deviation,
//   each square, w - 1 additions), the exact one e, and division, root and
//   product 2.5 e more on each side: below (w + 12) e of the larger result;
// - a subnormal square sum adds up to 2^-1074 for each of its 2 w + 1
//   roundings, which the root turns into sqrt((2 w + 1) 2^-1074) k / sqrt(w - 1).
double dispersion_bound(const double* window, std::int64_t w, double reciprocal, double exact,
                        double direct) {
  double magnitude = 0.0;
  for (std::int64_t k = 0; k < w; ++k) magnitude += std::abs(window[k]);
  const double mean_magnitude = magnitude / static_cast<double>(w);
  const double k = std::abs(reciprocal);
  const double larger = std::max(std::abs(exact), std::abs(direct));
  const double scale = k / std::sqrt(static_cast<double>(std::max<std::int64_t>(w - 1, 1)));
  return (static_cast<double>(w) + 12.0) * unit_roundoff * larger +
         1.5 * static_cast<double>(w + 1) * unit_roundoff * mean_magnitude * k +
         std::sqrt((2.0 * static_cast<double>(w) + 1.0) * 0x1p-1074) * scale;
}

// Checks the exact method sample by sample: the bits of the reference where it
// decides them, and within the bound of the direct sweeps everywhere.
// Returns how many samples the reference left undecided.
// `reference_bits` false: the reference cannot decide this series (its
// squares leave the double range), or the exact method hands it to the direct.
int expect_exact_dispersion(const Case& c, double noise_scale, bool reference_bits = true) {
  const std::vector<double> exact = run(DispersionMethod::exact, c, noise_scale);
  const std::vector<double> direct = direct_reference(c, noise_scale);
  const double reciprocal = 1.0 / noise_scale;
  int undecided = 0;
  for (int i = 1; i <= c.count(); ++i) {
    SCOPED_TRACE("sample " + std::to_string(i));
    const std::int64_t first = i - c.left[i - 1u];
    const std::int64_t w = std::int64_t{c.left[i - 1u]} + c.right[i - 1u] + 1;
    const double* window = c.values.data() + (first - 1);
    const double got = exact[i - 1u], want = direct[i - 1u];
    const bool finite_window =
        std::all_of(window, window + w, [](double v) { return std::isfinite(v); });
    if (std::isnan(want) || !finite_window) {
      // The deviation of an infinite sample is a NaN in the direct form.
      EXPECT_TRUE(std::isnan(got)) << hex(got);
      EXPECT_TRUE(std::isnan(want)) << hex(want);
      continue;
    }
    if (std::isinf(want) || std::isinf(got)) {
      EXPECT_EQ(hex(got), hex(want));
      continue;
    }
    EXPECT_LE(std::abs(got - want), dispersion_bound(window, w, reciprocal, got, want))
        << "exact " << hex(got) << " direct " << hex(want);
    double expected;
    if (!reference_bits) continue;
    if (reference_dispersion(window, w, reciprocal, expected)) {
      EXPECT_EQ(hex(got), hex(expected));
    } else {
      ++undecided;
    }
  }
  return undecided;
}

TEST(ExactDispersion, HardCasesMatchTheReferenceAndStayWithinTheDirectBound) {
  struct Row {
    const char* name;
    Case series;
    bool reference_bits = true;
  };
  std::vector<double> ramp_near_2_50;
  for (int k = 0; k < 40; ++k) ramp_near_2_50.push_back(0x1p50 + 0.25 * ((k * 7) % 13));
  std::vector<double> near_1e160;
  for (int k = 0; k < 12; ++k) near_1e160.push_back(1e160 + 1.7e145 * ((k * 5) % 7));
  std::vector<double> tiny;
  for (int k = 0; k < 12; ++k) tiny.push_back(std::ldexp(1.0 + k % 5, -1070));
  std::vector<double> around_1e_160;
  for (int k = 0; k < 12; ++k) around_1e_160.push_back(1e-160 * (1 + k % 3));
  const Row rows[] = {
      {"all equal, a few bits: square sum 0", fixed_widths(std::vector<double>(9, 0.375), 3)},
      {"all equal, full significand", fixed_widths(std::vector<double>(30, 0.1), 7)},
      {"zeros of both signs", fixed_widths({-0.0, 0.0, -0.0, -0.0, 0.0, -0.0}, 2)},
      {"large mean, tiny spread", fixed_widths(ramp_near_2_50, 9)},
      {"huge values whose squares overflow", fixed_widths({1e300, -1e300, 1e300, 3e299}, 1)},
      {"huge mean whose squares overflow, small spread", fixed_widths(near_1e160, 3)},
      {"sum beyond the largest double", fixed_widths({1.5e308, 1.5e308, 1.5e308, 1e308}, 1)},
      {"subnormal values", fixed_widths(tiny, 2)},
      {"subnormal square sums", fixed_widths(around_1e_160, 1), false},
      {"values across 2^-160..2^160", fixed_widths({0x1p160, 3.0, 0x1p-160, -7.5, 0x1p100}, 2)},
      {"values too far apart for the accumulators",
       fixed_widths({1e300, 1.0, 1e-300, 2.0, 5e-324, 3.0}, 1), false},
      {"one-sample windows", fixed_widths({1.0, 2.5, -3.0}, 0)},
      {"infinities and a NaN entering and leaving",
       fixed_widths({1, 2, inf, 4, 5, 6, 7, nan, 9, 10, 11, 12, -inf, 14, inf, 16, 17, 18}, 1)},
      {"both ends: one-sided windows",
       {{4.0, 1.0, 7.0, 2.0, 9.0, 3.0}, {0, 1, 2, 2, 1, 5}, {5, 2, 2, 1, 1, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Sums of a few values of like magnitude often fall on a tie, which the
    // reference cannot tell from a near one; most samples must be decided.
    EXPECT_LE(expect_exact_dispersion(row.series, 0.75, row.reference_bits),
              row.series.count() / 2);
  }
}

// Windows from an all-equal run of few-bit values have an exact mean: both
// methods give a square sum of 0 and a dispersion of +0; a window of one sample
// gives 0 / 0.
TEST(ExactDispersion, ExactMeansGiveZeroAndSingleSamplesNaN) {
  const Case equal = fixed_widths(std::vector<double>(9, 0.375), 3);
  for (double d : run(DispersionMethod::exact, equal, 2.0)) EXPECT_EQ(hex(d), hex(0.0));
  const Case single = fixed_widths({1.0, 2.0}, 0);
  for (double d : run(DispersionMethod::exact, single, 2.0)) EXPECT_TRUE(std::isnan(d));
}

// Where a deviation's square falls below the normal range, the direct form
// rounds that square on its own (to a subnormal or to zero) and the exact
// sums would not: the dispersion, scaled by a reciprocal noise scale near
// 1e159, then shows the difference in its leading digits. Such series take
// the direct sums, decided from their lowest set bit; others keep the exact
// ones.
TEST(ExactDispersion, SquaresBelowTheNormalRangeTakeTheDirectSums) {
  struct Row {
    double scale;
    DispersionMethod expected;
  };
  const Row rows[] = {
      {1.0, DispersionMethod::exact},
      {1e-100, DispersionMethod::exact},
      {1e-140, DispersionMethod::direct},
      {1e-160, DispersionMethod::direct},
  };
  constexpr int n = 20000;
  constexpr int m = 1000;
  for (const Row& row : rows) {
    SCOPED_TRACE("scale " + hex(row.scale));
    std::mt19937_64 random(20240617);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    std::vector<double> y(n);
    for (int i = 0; i < n; ++i) y[i] = row.scale * (3.0 * ((i / 4000) % 2) + noise(random));
    std::vector<double> centred(n), adaptive(n), dispersion(n);
    centred_smooth(y, m, 2, centred);
    const AdaptiveResult result = adaptive_smooth(y, centred, m, m, 2, adaptive, dispersion);
    const LocalDispersion job(DispersionMethod::exact, n, result.noise_scale(), adaptive.data(),
                              result.left_half_widths().data(), result.right_half_widths().data(),
                              1);
    EXPECT_EQ(job.method(), row.expected);
    if (row.expected == DispersionMethod::exact) continue;
    local_dispersion(result, adaptive, dispersion, 3);
    std::vector<double> direct(n), deviations(2 * m + 1);
    LocalDispersion(DispersionMethod::direct, n, result.noise_scale(), adaptive.data(),
                    result.left_half_widths().data(), result.right_half_widths().data(), 1,
                    InstructionSet::baseline)
        .fill(1, n, deviations.data(), direct.data());
    int differing = 0;
    for (int i = 0; i < n; ++i) differing += hex(dispersion[i]) != hex(direct[i]);
    EXPECT_EQ(differing, 0);
  }
}

// Half widths that drift, jump up and down by large steps and sometimes fall
// to zero, so that both ends of the window move by many samples in both
// directions and windows are summed afresh as often as they slide.
Case random_case(std::mt19937_64& random, int n, int reach, double offset, double spread) {
  Case c;
  std::uniform_real_distribution<double> noise(-spread, spread);
  std::uniform_int_distribution<int> jump(0, 9), width(0, reach);
  for (int i = 0; i < n; ++i) c.values.push_back(offset + noise(random) + 3.0 * ((i / 50) % 2));
  int l = reach / 2, r = reach / 2;
  for (int i = 1; i <= n; ++i) {
    const int kind = jump(random);
    if (kind == 0) l = width(random);
    if (kind == 1) r = width(random);
    if (kind == 2) l = r = 0;
    if (kind >= 3) {
      l = std::clamp(l + (kind % 3) - 1, 0, reach);
      r = std::clamp(r + (kind % 3) - 1, 0, reach);
    }
    c.left.push_back(std::min(l, i - 1));
    c.right.push_back(std::min(r, n - i));
  }
  return c;
}

TEST(ExactDispersion, RandomSeriesWithJumpingWidthsMatchTheReference) {
  std::mt19937_64 random(20240614);
  struct Shape {
    double offset, spread;
  };
  // Plain noise, a large mean with a small spread, and values straddling 0.
  const Shape shapes[] = {{0.0, 1.0}, {1e6, 1e-3}, {0.0, 1e-12}};
  int undecided = 0, samples = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const Shape shape = shapes[trial % 3];
    const int n = std::uniform_int_distribution<int>(1, 400)(random);
    const int reach = std::uniform_int_distribution<int>(0, 60)(random);
    SCOPED_TRACE("trial " + std::to_string(trial));
    const Case c = random_case(random, n, reach, shape.offset, shape.spread);
    undecided += expect_exact_dispersion(c, 0.3);
    samples += n;
    if (HasFailure()) return;
  }
  // The reference leaves undecided the sums that fall on a tie or within
  // 2^-90 or so of one; ties are common in short windows of values that
  // carry 53 random bits each, and the tie rule has tests of its own.
  EXPECT_LE(undecided, samples / 5);
}

// The exact sums do not depend on where a block starts, and the direct form
// keeps each sample's order of additions: both give the same bits for every
// thread count and every cut into blocks.
TEST(LocalDispersionBlocks, EveryThreadCountAndCutGivesTheSameBits) {
  std::mt19937_64 random(20240615);
  const Case c = random_case(random, 3001, 80, 5.0, 1.0);
  const int n = c.count();
  for (const DispersionMethod method : {DispersionMethod::direct, DispersionMethod::exact}) {
    SCOPED_TRACE(method == DispersionMethod::exact ? "exact" : "direct");
    const std::vector<double> one = run(method, c, 0.4, 1);
    if (method == DispersionMethod::direct) {
      const std::vector<double> reference = direct_reference(c, 0.4);
      for (int i = 0; i < n; ++i) ASSERT_EQ(hex(one[i]), hex(reference[i])) << "sample " << i;
    }
    for (int threads : {2, 7, 15}) {
      const std::vector<double> many = run(method, c, 0.4, threads);
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(hex(many[i]), hex(one[i])) << threads << " threads, sample " << i + 1;
      }
    }
    // Blocks of 1, 2 and 3 samples, then blocks cut where the widths jump.
    const LocalDispersion job(method, n, 0.4, c.values.data(), c.left.data(), c.right.data(), 1);
    std::vector<double> cut(c.values.size(), testing::sentinel);
    std::vector<double> deviations(static_cast<std::size_t>(job.longest_window()));
    std::vector<std::int64_t> starts = {1, 2, 4, 7};
    for (std::int64_t i = 8; i <= n; ++i) {
      if (c.left[i - 1] != c.left[i - 2] + 1 || i % 97 == 0) starts.push_back(i);
    }
    starts.push_back(n + 1);
    for (std::size_t b = 0; b + 1 < starts.size(); ++b) {
      EXPECT_TRUE(job.fill(starts[b], starts[b + 1] - 1, deviations.data(), cut.data()));
    }
    for (int i = 0; i < n; ++i) ASSERT_EQ(hex(cut[i]), hex(one[i])) << "cut, sample " << i + 1;
  }
}

// The square sum of WindowMoments for any mean near the window's own, and
// its rounded sum, against the reference: the same accumulators for every size
// class the layout can choose, and the same results whichever path the
// window took to its values.
TEST(WindowMoments, SumsAreExactAndRoundedOnceForEverySizeClass) {
  std::mt19937_64 random(20240616);
  struct Row {
    const char* name;
    int low_exponent, high_exponent;
  };
  const Row rows[] = {
      {"a few binary orders", -4, 4},
      {"noise near zero", -60, 2},
      {"wide range", -200, 200},
      {"values at the subnormal end", -1074, -1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::uniform_int_distribution<int> exponent(row.low_exponent, row.high_exponent);
    std::uniform_real_distribution<double> fraction(1.0, 2.0);
    std::vector<double> values(64);
    for (double& v : values) v = std::ldexp(fraction(random), exponent(random));
    for (std::size_t k = 0; k < values.size(); k += 3) values[k] = -values[k];
    const MomentLayout layout = moment_layout(values.data(), 64, 64, 1);
    ASSERT_GT(moment_size_class(layout), 0);
    WindowMoments<8, 16, 19> moments(layout.unit_exponent);
    moments.clear();
    // In by a detour: everything, then all but the first 16 back out and in.
    for (double v : values) moments.add(v);
    for (std::size_t k = 16; k < values.size(); ++k) moments.remove(values[k]);
    for (std::size_t k = 16; k < values.size(); ++k) moments.add(values[k]);
    for (double mean :
         {0.0, values[5], values[5] * 0.999, -values[9], moments.rounded_sum() / 64}) {
      SCOPED_TRACE("mean " + hex(mean));
      const TwoDoubles reference = reference_square_sum(values.data(), 64, mean);
      double expected;
      if (reference.hi > 0x1p-900 &&
          round_reference(reference, 64 * 0x1p-100 * reference.hi, expected)) {
        EXPECT_EQ(hex(moments.square_deviation_sum(mean, 64)), hex(expected));
      } else if (row.high_exponent < -600) {
        // Every square lies far below the smallest subnormal.
        EXPECT_EQ(hex(moments.square_deviation_sum(mean, 64)), hex(0.0));
      }
    }
    TwoDoubles sum;
    double magnitude = 0.0;
    for (double v : values) {
      accumulate(sum, {v, 0.0});
      magnitude += std::abs(v);
    }
    double expected_sum;
    if (round_reference(sum, 256 * 0x1p-104 * magnitude, expected_sum)) {
      EXPECT_EQ(hex(moments.rounded_sum()), hex(expected_sum));
    }
  }
}

// A result on the subnormal grid rounds there, ties to even, and a value
// beyond the largest double rounds to infinity.
TEST(WindowMoments, RoundingOfWideIntegersHandlesTiesSubnormalsAndOverflow) {
  using wide::Limb;
  struct Row {
    const char* name;
    std::vector<Limb> limbs;
    int scale;
    double expected;
  };
  const Limb top = Limb{1} << 63;
  const Row rows[] = {
      {"zero", {0, 0}, 5, 0.0},
      {"small integer", {12345}, 0, 12345.0},
      {"2^53 + 1 ties to even", {(Limb{1} << 53) + 1}, 0, 0x1p53},
      {"2^53 + 3 ties to even, upward", {(Limb{1} << 53) + 3}, 0, 0x1p53 + 4},
      {"just above a tie", {1, (Limb{1} << 53) + 1}, -64, 0x1p53 + 2},
      {"carry into the next power of two", {~Limb{0}}, 0, 0x1p64},
      {"high limb only", {0, 0, 3}, -128, 3.0},
      {"smallest subnormal", {1}, -1074, 0x1p-1074},
      {"half the smallest subnormal ties to zero", {1}, -1075, 0.0},
      {"three quarters of it rounds up", {3}, -1076, 0x1p-1074},
      {"subnormal with sticky bits", {0b1011}, -1077, 0x1p-1074},
      {"rounds up into the normal range", {(Limb{1} << 53) - 1}, -1075, 0x1p-1022},
      {"largest double", {((Limb{1} << 53) - 1) << 11}, 1024 - 64, 0x1.fffffffffffffp1023},
      {"beyond it", {top, top}, 961, inf},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(
        hex(wide::round_scaled(row.limbs.data(), static_cast<int>(row.limbs.size()), row.scale)),
        hex(row.expected));
  }
}

// The windows and the adaptive average of a noisy step series, for comparing
// the compiled forms of the dispersion's loop.
struct StepWindows {
  static constexpr int n = 3000;
  std::vector<double> y, centred, change;
  std::vector<std::int32_t> left, right;

  StepWindows(int half_width, int min_half_width) : y(n), centred(n), change(n), left(n), right(n) {
    std::mt19937_64 random(20240603);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    for (int i = 0; i < n; ++i) y[i] = 5.0 * ((i / 400) % 3) + noise(random);
    centred_smooth(y, half_width, 3, centred);
    choose_half_widths(n, half_width, min_half_width, centred.data(), change.data(), left.data(),
                       right.data());
  }
};

TEST(DirectDispersion, EveryCompiledFormGivesTheSameBits) {
  if (!runs_on_this_processor(InstructionSet::avx2)) {
    GTEST_SKIP() << "this processor runs the baseline form only";
  }
  for (const auto& [m, m_min] : {std::pair{37, 3}, std::pair{6, 0}, std::pair{120, 20}}) {
    SCOPED_TRACE("M " + std::to_string(m) + " Mmin " + std::to_string(m_min));
    StepWindows windows(m, m_min);
    const int n = StepWindows::n;
    std::vector<double> scratch(n), adaptive(n);
    adaptive_passes_from(n, 3, windows.left.data(), windows.right.data(), windows.y.data(),
                         scratch.data(), adaptive.data());
    std::vector<double> deviations(2 * m + 1), baseline_dispersion(n), wide_dispersion(n);
    for (auto [set, out] : {std::pair{InstructionSet::baseline, &baseline_dispersion},
                            std::pair{InstructionSet::avx2, &wide_dispersion}}) {
      LocalDispersion(DispersionMethod::direct, n, 0.3, adaptive.data(), windows.left.data(),
                      windows.right.data(), 1, set)
          .fill(1, n, deviations.data(), out->data());
    }
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(hex(baseline_dispersion[i]), hex(wide_dispersion[i])) << "dispersion " << i;
    }
  }
}

}  // namespace
}  // namespace adasmooth
