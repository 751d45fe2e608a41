// Exact sums of a window's values and of their squares in wide fixed point, carried as the window slides.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "numeric/double_parts.h"
#include "numeric/wide_int.h"

namespace adasmooth {

// Where the finite values of a series sit in fixed point. Every finite nonzero
// value is an integer multiple of 2^unit_exponent and smaller in magnitude than
// 2^(unit_exponent + value_bits); no window holds more than 2^count_bits
// values. Then a window's sum of values fits in value_bits + count_bits + 1
// signed bits and its sum of squares in 2 x value_bits + count_bits bits.
struct MomentLayout {
  std::int32_t unit_exponent = 0;
  std::int32_t value_bits = 0;
  std::int32_t count_bits = 0;
};

// The layout of values[0..count-1] for windows of at most `longest_window`
// values; infinities and NaNs take no part. `thread_count` threads scan the
// series; the layout does not depend on it.
MomentLayout moment_layout(const double* values, std::int64_t count, std::int64_t longest_window,
                           int thread_count);

// The size class of the accumulators that `layout` needs: WindowMoments<C, 2C,
// 2C + 3> holds its sums exactly. 0 when no class up to max_moment_size_class
// does.
inline constexpr int max_moment_size_class = 8;
int moment_size_class(const MomentLayout& layout);

namespace wide {

// The nonnegative integer x[0..n-1] times 2^scale, rounded to the nearest
// double, ties to even; subnormal results round on their own grid, and a
// result beyond the largest double is +infinity.
double round_scaled(const Limb* x, int n, int scale);

}  // namespace wide

// The exact sum of a window's values, and of their squares, in the fixed point
// of a MomentLayout whose size class is at most C: the sum in K1 limbs as a
// two's complement integer in units of 2^unit_exponent, the square sum in K2
// limbs in units of 2^(2 unit_exponent). Values enter and leave without
// rounding, so the sums depend only on which values the window holds, never on
// the path by which it got there. Infinities and NaNs are only counted.
template <int K1, int K2, int KW>
class WindowMoments {
 public:
  explicit WindowMoments(std::int32_t unit_exponent) : unit_(unit_exponent) {}

  void clear() {
    std::memset(sum_, 0, sizeof sum_);
    std::memset(squares_, 0, sizeof squares_);
    nonfinite_ = 0;
  }

  void add(double value) { update(value, false); }
  void remove(double value) { update(value, true); }

  // Infinities and NaNs in the window.
  std::int64_t nonfinite_count() const { return nonfinite_; }

  // The sum of the window's finite values, rounded once to double.
  double rounded_sum() const {
    wide::Limb magnitude[K1];
    const bool negative = magnitude_of_sum(magnitude);
    const double rounded = wide::round_scaled(magnitude, K1, unit_);
    return negative ? -rounded : rounded;
  }

  // The sum over the window's `count` finite values a of (a - mean)^2, formed
  // exactly as sum(a^2) - 2 mean sum(a) + count mean^2 and rounded once.
  // `mean` is finite; the result is exact for any such mean whose square sum
  // fits KW limbs, which the size class guarantees for any mean within
  // rounding of the window's mean.
  double square_deviation_sum(double mean, std::int64_t count) const {
    if (mean == 0.0) return wide::round_scaled(squares_, K2, 2 * unit_);
    const Decoded m = decode(mean);
    // Every term is an integer in units of 2^(2 u).
    const int u = m.exponent < unit_ ? m.exponent : unit_;
    wide::Limb x[KW] = {};
    wide::add_shifted(x, squares_, 2 * (unit_ - u), false);

    wide::Limb magnitude[K1];
    const bool sum_negative = magnitude_of_sum(magnitude);
    wide::Limb product[K1 + 1];
    wide::Limb carry = 0;
    for (int k = 0; k < K1; ++k) {
      const wide::DoubleLimb p = wide::DoubleLimb{magnitude[k]} * m.significand + carry;
      product[k] = static_cast<wide::Limb>(p);
      carry = static_cast<wide::Limb>(p >> 64);
    }
    product[K1] = carry;
    // 2 mean sum(a): subtracted when mean and sum have the same sign.
    wide::add_shifted(x, product, unit_ + m.exponent + 1 - 2 * u, sum_negative == m.negative);

    const wide::DoubleLimb square = wide::DoubleLimb{m.significand} * m.significand;
    const auto w = static_cast<wide::Limb>(count);
    const wide::DoubleLimb low = wide::DoubleLimb{static_cast<wide::Limb>(square)} * w;
    const wide::DoubleLimb high =
        wide::DoubleLimb{static_cast<wide::Limb>(square >> 64)} * w + (low >> 64);
    const wide::Limb scaled_square[3] = {static_cast<wide::Limb>(low),
                                         static_cast<wide::Limb>(high),
                                         static_cast<wide::Limb>(high >> 64)};
    wide::add_shifted(x, scaled_square, 2 * (m.exponent - u), false);
    return wide::round_scaled(x, KW, 2 * u);
  }

 private:
  // A finite nonzero double as (-1)^negative x significand x 2^exponent with
  // an odd significand.
  struct Decoded {
    std::uint64_t significand;
    std::int32_t exponent;
    bool negative;
  };

  static Decoded decode(double value) {
    const DoubleParts parts = double_parts(value);
    const int zeros = std::countr_zero(parts.significand);
    return {parts.significand >> zeros, parts.exponent + zeros, parts.negative};
  }

  void update(double value, bool leaving) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if (((bits >> 52) & 0x7ff) == 0x7ff) {
      nonfinite_ += leaving ? -1 : 1;
      return;
    }
    if ((bits << 1) == 0) return;
    const Decoded d = decode(value);
    const int shift = d.exponent - unit_;
    const wide::Limb single[1] = {d.significand};
    wide::add_shifted(sum_, single, shift, leaving != d.negative);
    const wide::DoubleLimb square = wide::DoubleLimb{d.significand} * d.significand;
    const wide::Limb squared[2] = {static_cast<wide::Limb>(square),
                                   static_cast<wide::Limb>(square >> 64)};
    wide::add_shifted(squares_, squared, 2 * shift, leaving);
  }

  // |sum| into `magnitude`; true when the sum is negative.
  bool magnitude_of_sum(wide::Limb (&magnitude)[K1]) const {
    const bool negative = (sum_[K1 - 1] >> 63) != 0;
    wide::Limb borrow = negative ? 1 : 0;
    for (int k = 0; k < K1; ++k) {
      // Two's complement negation: invert and add one.
      const wide::Limb limb = negative ? ~sum_[k] : sum_[k];
      const wide::DoubleLimb s = wide::DoubleLimb{limb} + borrow;
      magnitude[k] = static_cast<wide::Limb>(s);
      borrow = static_cast<wide::Limb>(s >> 64);
    }
    return negative;
  }

  std::int32_t unit_;
  wide::Limb sum_[K1] = {};
  wide::Limb squares_[K2] = {};
  std::int64_t nonfinite_ = 0;
};

}  // namespace adasmooth
