// Wide unsigned integers for exact arithmetic: 128-bit products, limb arrays and their carry chains.
#pragma once

#include <bit>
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

namespace wide {

using Limb = std::uint64_t;
// The exact product of two limbs.
using DoubleLimb = UInt128;

// x += src << shift, or x -= src << shift, modulo 2^(64 K). The shifted
// source is spread over all K limbs and added in one unrolled carry chain: no
// branch depends on the shift, so the chain runs at the same speed wherever
// the value lands.
template <int K, int N>
[[gnu::always_inline]] inline void add_shifted(Limb (&x)[K], const Limb (&src)[N], int shift,
                                               bool subtract) {
  const int index = shift >> 6;
  const int r = shift & 63;
  auto limb = [&src](int j) { return static_cast<unsigned>(j) < N ? src[j] : Limb{0}; };
  Limb carry = 0;
#pragma GCC unroll 32
  for (int k = 0; k < K; ++k) {
    // Two shifts, so that r = 0 takes nothing from the limb below.
    const Limb part = (limb(k - index) << r) | ((limb(k - index - 1) >> 1) >> (63 - r));
    if (subtract) {
      const DoubleLimb d = DoubleLimb{x[k]} - part - carry;
      x[k] = static_cast<Limb>(d);
      carry = static_cast<Limb>(d >> 64) & 1;
    } else {
      const DoubleLimb s = DoubleLimb{x[k]} + part + carry;
      x[k] = static_cast<Limb>(s);
      carry = static_cast<Limb>(s >> 64);
    }
  }
}

// An unsigned integer of K limbs, least significant first, modulo 2^(64 K):
// enough for exact powers of ten and for checking them. Every operation is
// constexpr, so that tables can be built at compile time.
template <int K>
struct Unsigned {
  Limb limb[K]{};

  constexpr Unsigned() = default;
  constexpr explicit Unsigned(Limb value) { limb[0] = value; }

  // The number of bits up to the highest set one; 0 for zero.
  constexpr int bit_length() const {
    for (int i = K - 1; i >= 0; --i)
      if (limb[i] != 0) return 64 * i + 64 - std::countl_zero(limb[i]);
    return 0;
  }
  // Bit `position`; positions outside the number read as zero.
  constexpr bool bit(int position) const {
    return position >= 0 && position < 64 * K &&
           ((limb[position / 64] >> (position % 64)) & 1u) != 0;
  }
  constexpr bool any_bit_below(int position) const {
    for (int i = 0; i < position; ++i)
      if (bit(i)) return true;
    return false;
  }
  // The 64 bits from `position` upwards (bits below 0 read as zero).
  constexpr std::uint64_t bits_from(int position) const {
    std::uint64_t bits = 0;
    for (int i = 63; i >= 0; --i) bits = (bits << 1) | (bit(position + i) ? 1u : 0u);
    return bits;
  }
  constexpr Unsigned& multiply(std::uint32_t factor) {
    Limb carry = 0;
    for (Limb& l : limb) {
      const DoubleLimb t = DoubleLimb{l} * factor + carry;
      l = static_cast<Limb>(t);
      carry = static_cast<Limb>(t >> 64);
    }
    return *this;
  }
  // Divides in place and returns the remainder.
  constexpr std::uint32_t divide(std::uint32_t divisor) {
    DoubleLimb remainder = 0;
    for (int i = K - 1; i >= 0; --i) {
      const DoubleLimb t = (remainder << 64) | limb[i];
      limb[i] = static_cast<Limb>(t / divisor);
      remainder = t % divisor;
    }
    return static_cast<std::uint32_t>(remainder);
  }
  constexpr Unsigned& shift_left(int bits) {
    Unsigned shifted;
    for (int i = K - 1; i >= 0; --i) {
      const int to = i + bits / 64;
      if (to >= K) continue;
      const int r = bits % 64;
      shifted.limb[to] |= limb[i] << r;
      if (r != 0 && to + 1 < K) shifted.limb[to + 1] |= limb[i] >> (64 - r);
    }
    *this = shifted;
    return *this;
  }
  // -1, 0 or 1 as a is less than, equal to or greater than b.
  friend constexpr int compare(const Unsigned& a, const Unsigned& b) {
    for (int i = K - 1; i >= 0; --i)
      if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    return 0;
  }
};

}  // namespace wide

}  // namespace adasmooth
