// 128-bit unsigned integers for exact arithmetic: the type and the full 64 x 64-bit product.
#pragma once

#include <cstdint>

// The number conversions and the exact window sums need exact products and
// shifts of up to 128 bits; every compiler this program builds with (GCC and
// Clang on 64-bit targets) has them.
#if !defined(__SIZEOF_INT128__)
#error "adasmooth needs a compiler with unsigned __int128"
#endif

namespace adasmooth {

// __extension__ keeps -Wpedantic quiet about the non-standard type.
__extension__ typedef unsigned __int128 UInt128;

// The 128-bit product of two 64-bit values, in two halves.
struct Product128 {
  std::uint64_t high;
  std::uint64_t low;
};

inline Product128 multiply_64x64(std::uint64_t a, std::uint64_t b) {
  const UInt128 p = static_cast<UInt128>(a) * b;
  return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
}

}  // namespace adasmooth
