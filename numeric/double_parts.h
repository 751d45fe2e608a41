// A double taken apart into its sign, significand and exponent of two.
#pragma once

#include <bit>
#include <cstdint>

namespace adasmooth {

// A double as (-1)^negative x significand x 2^exponent: for a finite value the
// significand holds the 53 bits of a normal value (the leading one included)
// or the bits of a subnormal one (exponent -1074), and is 0 for a zero.
// `finite` is false for the infinities and the NaNs, whose other fields mean
// nothing.
struct DoubleParts {
  std::uint64_t significand;
  std::int32_t exponent;
  bool negative;
  bool finite;
};

constexpr DoubleParts double_parts(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto biased = static_cast<std::int32_t>((bits >> 52) & 0x7ff);
  std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
  std::int32_t exponent = -1074;
  if (biased != 0) {
    significand |= std::uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  return {significand, exponent, (bits >> 63) != 0, biased != 0x7ff};
}

}  // namespace adasmooth
