// The build's ground rules that the numerics rely on.
#include <gtest/gtest.h>

#include <cfloat>

namespace {

// A fused multiply-add would round a * b + c once; the program's results are
// fixed by rounding the product first.
TEST(Build, MultiplyAndAddRoundSeparately) {
  volatile double a = 1.0 + DBL_EPSILON;
  volatile double b = 1.0 - DBL_EPSILON;
  volatile double c = -1.0;
  double product = a * b;
  EXPECT_EQ(product + c, 0.0);
  EXPECT_EQ(a * b + c, 0.0);
}

}  // namespace
