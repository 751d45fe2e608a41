// The grouped sums of the dispersion against the plain order: within the rounding bound, exact on integers, +0.0 from negative zeros.
#include "smoothing/series_sums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/smoothing_test_support.h"

namespace adasmooth {
namespace {

using testing::hex;

// The dispersion's sums run in lanes: against the plain order they may differ
// by rounding only, within (count - 1) x 2^-53 x the sum of magnitudes for
// each, so within twice that of each other; integer terms leave no rounding at
// all. Counts 0..70 take every path of the lanes (short, whole blocks, quads,
// tail).
TEST(GroupedSums, AgreeWithThePlainOrderWithinTheRoundingBoundAndExactlyOnIntegers) {
  std::mt19937_64 random(20240602);
  std::uniform_real_distribution<double> real(-1000.0, 1000.0);
  std::uniform_int_distribution<std::int64_t> integer(-(std::int64_t{1} << 40),
                                                      std::int64_t{1} << 40);
  const double unit = std::ldexp(1.0, -53);
  for (int count = 0; count <= 70; ++count) {
    for (const bool integers : {false, true}) {
      SCOPED_TRACE("count " + std::to_string(count) + (integers ? ", integers" : ", reals"));
      std::vector<double> y(static_cast<std::size_t>(count));
      for (double& v : y) v = integers ? static_cast<double>(integer(random)) : real(random);
      const double mean = integers ? 12345.0 : 0.1;
      double plain = 0.0, magnitude = 0.0;
      double plain_squares = 0.0, square_magnitude = 0.0;
      for (std::size_t k = 0; k < y.size(); ++k) {
        plain += y[k];
        magnitude += std::abs(y[k]);
        plain_squares += (y[k] - mean) * (y[k] - mean);
        square_magnitude += (std::abs(y[k]) + std::abs(mean)) * (std::abs(y[k]) + std::abs(mean));
      }
      std::vector<double> deviations(y.size() + 1, testing::sentinel);
      const double sum = series_sum(y.data(), count);
      const double squares = squared_deviation_sum(y.data(), count, mean, deviations.data());
      if (integers) {
        // Squares of integers near 2^40 round: the square sum keeps the bound.
        EXPECT_EQ(hex(sum), hex(plain));
      } else {
        EXPECT_LE(std::abs(sum - plain), 2.0 * count * unit * magnitude);
      }
      EXPECT_LE(std::abs(squares - plain_squares), 2.0 * count * unit * square_magnitude);
      for (std::size_t k = 0; k < y.size(); ++k) {
        ASSERT_EQ(hex(deviations[k]), hex(y[k] - mean)) << "deviation " << k;
      }
      EXPECT_TRUE(testing::is_sentinel(deviations[y.size()]));
    }
  }
}

// Integer-valued terms small enough that every square and partial sum is
// exact: then the lanes must give the plain order's bits for both sums.
TEST(GroupedSums, SmallIntegersGiveThePlainOrderBitsInEverySum) {
  for (int count = 0; count <= 70; ++count) {
    SCOPED_TRACE("count " + std::to_string(count));
    std::vector<double> y;
    for (int k = 0; k < count; ++k) y.push_back(static_cast<double>((k * 7919) % 201 - 100));
    double plain = 0.0, plain_squares = 0.0;
    for (int k = 0; k < count; ++k) {
      plain += y[k];
      plain_squares += (y[k] - 3.0) * (y[k] - 3.0);
    }
    std::vector<double> deviations(y.size());
    EXPECT_EQ(hex(series_sum(y.data(), count)), hex(plain));
    EXPECT_EQ(hex(squared_deviation_sum(y.data(), count, 3.0, deviations.data())),
              hex(plain_squares));
  }
}

// Every sum starts from +0.0, so terms that are all -0.0 sum to +0.0 whatever
// the grouping; a lane seeded with its first term would keep the -0.0, and a
// window of such samples would get a mean of -0.0.
TEST(GroupedSums, NegativeZeroTermsSumToPositiveZero) {
  for (int count : {1, 3, 4, 15, 16, 17, 35}) {
    SCOPED_TRACE("count " + std::to_string(count));
    const std::vector<double> zeros(static_cast<std::size_t>(count), -0.0);
    EXPECT_EQ(hex(series_sum(zeros.data(), count)), hex(0.0));
  }
}

}  // namespace
}  // namespace adasmooth
