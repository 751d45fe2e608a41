// Number syntax and correctly rounded conversion for free-form input.
#include "textio/number_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <system_error>

#include "numeric/wide_int.h"

namespace adasmooth {

namespace {

bool is_sign(char c) { return c == '+' || c == '-'; }

bool is_exponent_letter(char c) {
  switch (c) {
    case 'D': case 'E': case 'Q': case 'd': case 'e': case 'q':
      return true;
    default:
      return false;
  }
}

// Significant digits kept when a number is rewritten for conversion. Every
// double and every point halfway between two doubles has at most 767
// significant digits, so cutting the digits after 800 and putting one nonzero
// digit in place of any nonzero ones cut off never moves the number across
// such a point: the rounding stays the one of the full number.
constexpr std::size_t kept_digits = 800;

// Exponents are gathered up to this size and then held there: every record is
// shorter than 2^31 bytes, so no number of digits can bring a larger exponent
// back into the range of doubles.
constexpr std::int64_t exponent_ceiling = 1'000'000'000'000'000;

// Magnitudes, as the decimal exponent of the first significant digit, beyond
// which the outcome is certain without converting: overflow above, zero below.
constexpr std::int64_t certain_overflow = 310;
constexpr std::int64_t certain_underflow = -400;

double signed_zero(bool negative) { return negative ? -0.0 : 0.0; }

// The parts of a number that convert_real found.
struct RealParts {
  bool negative = false;
  const char* mantissa_first = nullptr;
  const char* mantissa_last = nullptr;
  std::int64_t exponent = 0;
  // The characters are already in the form that std::from_chars reads with the
  // same meaning: no plus sign in front, an exponent only as e or E with digits.
  bool plain = true;
};

// Splits [first, last) into sign, mantissa and exponent; false when it does not
// have that shape.
bool split_real(const char* first, const char* last, RealParts& parts) {
  const char* p = first;
  if (p != last && is_sign(*p)) {
    parts.negative = *p == '-';
    parts.plain = !(*p == '+');
    ++p;
  }
  parts.mantissa_first = p;
  bool period = false;
  bool digit = false;
  for (; p != last && (is_digit(*p) || *p == '.'); ++p) {
    if (*p == '.') {
      if (period) return false;
      period = true;
    } else {
      digit = true;
    }
  }
  parts.mantissa_last = p;
  if (!digit) return false;
  if (p == last) return true;

  if (is_exponent_letter(*p)) {
    parts.plain = parts.plain && (*p == 'e' || *p == 'E');
    ++p;
    if (p == last) {  // a letter with no digits after it: no exponent
      parts.plain = false;
      return true;
    }
    if (is_sign(*p)) ++p;
  } else if (is_sign(*p)) {
    parts.plain = false;  // a sign-only exponent, as in 1.5+3
    ++p;
  } else {
    return false;
  }
  const bool negative_exponent = p[-1] == '-';
  const char* digits_first = p;
  std::int64_t exponent = 0;
  for (; p != last && is_digit(*p); ++p) {
    if (exponent < exponent_ceiling) exponent = exponent * 10 + (*p - '0');
  }
  if (p == digits_first || p != last) return false;
  // Long exponents are left to the rewriting path, whose exponent is small.
  if (p - digits_first > 6) parts.plain = false;
  parts.exponent = negative_exponent ? -exponent : exponent;
  return true;
}

// Converts by rewriting the number as [-]digits e exponent with at most
// kept_digits + 1 digits, so that the magnitude is decided here from the
// actual value and std::from_chars only ever sees a short, plain number.
Condition convert_rewritten(const RealParts& parts, double& value) {
  char text[kept_digits + 40];
  std::size_t length = 0;
  if (parts.negative) text[length++] = '-';

  std::int64_t whole_digits = 0;     // mantissa digits before the period
  std::int64_t leading_zeros = 0;    // digits before the first nonzero one
  bool significant = false;
  bool period = false;
  std::size_t written = 0;
  bool dropped_nonzero = false;
  for (const char* p = parts.mantissa_first; p != parts.mantissa_last; ++p) {
    if (*p == '.') {
      period = true;
      continue;
    }
    if (!period) ++whole_digits;
    if (!significant) {
      if (*p == '0') {
        ++leading_zeros;
        continue;
      }
      significant = true;
    }
    if (written < kept_digits) {
      text[length++] = *p;
      ++written;
    } else if (*p != '0') {
      dropped_nonzero = true;
    }
  }
  if (!significant) {
    value = signed_zero(parts.negative);
    return Condition::none;
  }
  // The value is d.ddd x 10^magnitude.
  const std::int64_t magnitude = parts.exponent + whole_digits - leading_zeros - 1;
  if (magnitude > certain_overflow) return Condition::conversion_error;
  if (magnitude < certain_underflow) {
    value = signed_zero(parts.negative);
    return Condition::none;
  }
  if (dropped_nonzero) {
    text[length++] = '1';
    ++written;
  }
  text[length++] = 'e';
  const std::int64_t exponent = magnitude - static_cast<std::int64_t>(written - 1);
  length = static_cast<std::size_t>(
      std::to_chars(text + length, text + sizeof text, exponent).ptr - text);

  double converted;
  const auto [end, error] = std::from_chars(text, text + length, converted);
  if (error == std::errc::result_out_of_range) {
    if (magnitude > 0) return Condition::conversion_error;
    value = signed_zero(parts.negative);
    return Condition::none;
  }
  if (error != std::errc{} || end != text + length) return Condition::conversion_error;
  value = converted;
  return Condition::none;
}

// ---- exact conversion of short plain numbers ----

// Significant digits that an unsigned 64-bit integer always holds.
constexpr int max_short_digits = 19;
// Decimal exponents of the short conversion: 10^19 fits in 64 bits, 10^22 is
// the largest power of ten that is a double exactly.
constexpr int max_short_exponent = 19;
constexpr int min_short_exponent = -22;
// Exponent digits read before the number is left to std::from_chars.
constexpr int max_short_exponent_digits = 5;

constexpr std::uint64_t two_to_53 = std::uint64_t{1} << 53;

// Tables of exact powers in 64 bits. 28 entries is every power of five that
// 64 bits hold (5^27 < 2^64 < 5^28), and more than any table here needs: 10^0
// to 10^19, 5^0 to 5^22.
constexpr int max_exact_powers = 28;
constexpr std::array<std::uint64_t, max_exact_powers> powers_of(std::uint64_t base, int count) {
  std::array<std::uint64_t, max_exact_powers> powers{};
  std::uint64_t p = 1;
  for (int i = 0; i < count; ++i, p *= base) powers[static_cast<std::size_t>(i)] = p;
  return powers;
}
constexpr auto powers_of_ten = powers_of(10, max_short_exponent + 1);
constexpr auto powers_of_five = powers_of(5, -min_short_exponent + 1);

// 10^0 to 10^22: every one is a double exactly.
constexpr std::array<double, 23> exact_powers_of_ten = [] {
  std::array<double, 23> powers{};
  double p = 1.0;
  for (double& power : powers) {
    power = p;
    p *= 10.0;
  }
  return powers;
}();

// 10^-k rounded, for a first guess by multiplication.
constexpr std::array<double, 23> reciprocal_powers_of_ten = [] {
  std::array<double, 23> reciprocals{};
  for (std::size_t k = 0; k != reciprocals.size(); ++k) reciprocals[k] = 1.0 / exact_powers_of_ten[k];
  return reciprocals;
}();

// 2^n for a normal exponent n.
double power_of_two(int n) { return std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52); }

int bit_length(UInt128 m) {
  const auto high = static_cast<std::uint64_t>(m >> 64);
  if (high != 0) return 128 - std::countl_zero(high);
  return 64 - std::countl_zero(static_cast<std::uint64_t>(m));
}

// The double nearest to m x 2^e, ties to even; it must be a normal double.
double round_to_double(UInt128 m, int e) {
  const int length = bit_length(m);
  if (length <= 53) return static_cast<double>(static_cast<std::uint64_t>(m)) * power_of_two(e);
  const int shift = length - 53;
  auto kept = static_cast<std::uint64_t>(m >> shift);
  const UInt128 rest = m & ((UInt128{1} << shift) - 1);
  const UInt128 half = UInt128{1} << (shift - 1);
  if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
  // kept <= 2^53, so it and the scaled result are exact.
  return static_cast<double>(kept) * power_of_two(e + shift);
}

// The sign of w / 10^k - a x 2^f, decided exactly: w - a x 5^k x 2^(f + k),
// for the operands that divided_by_power_of_ten gives it (the shifted side
// stays below 2^128 there).
int compare_quotient(std::uint64_t w, int k, std::uint64_t a, int f) {
  const UInt128 scaled = UInt128{a} * powers_of_five[static_cast<std::size_t>(k)];
  const int g = f + k;
  const UInt128 left = g >= 0 ? UInt128{w} : UInt128{w} << -g;
  const UInt128 right = g >= 0 ? scaled << g : scaled;
  return left < right ? -1 : left > right ? 1 : 0;
}

// The double nearest to w / 10^k, ties to even, for w >= 1 and 1 <= k <= 22.
// A first guess from three rounded operations lies within two units in the
// last place; it is then checked against the points halfway to its two
// neighbours with exact integers, and moved until the value lies between
// them, so that the result is right whatever the guess was.
double divided_by_power_of_ten(std::uint64_t w, int k) {
  double c = static_cast<double>(w) * reciprocal_powers_of_ten[static_cast<std::size_t>(k)];
  for (;;) {
    // c = m x 2^e with 2^52 <= m < 2^53; c is normal, as w / 10^22 >= 1e-22.
    const auto bits = std::bit_cast<std::uint64_t>(c);
    const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int e = static_cast<int>(bits >> 52) - 1075;
    const bool even = (m & 1) == 0;
    // Halfway down: to the next lower double, which is half as far below a power of two.
    const int below = m == (std::uint64_t{1} << 52) ? compare_quotient(w, k, 4 * m - 1, e - 2)
                                                     : compare_quotient(w, k, 2 * m - 1, e - 1);
    if (below < 0 || (below == 0 && !even)) {
      c = std::bit_cast<double>(bits - 1);
      continue;
    }
    const int above = compare_quotient(w, k, 2 * m + 1, e - 1);
    if (above > 0 || (above == 0 && !even)) {
      c = std::bit_cast<double>(bits + 1);
      continue;
    }
    return c;
  }
}

// The double nearest to w x 10^q, w >= 1, when the short conversion covers it.
bool convert_short(std::uint64_t w, int q, double& value) {
  if (w <= two_to_53 && q >= -22 && q <= 22) {
    // Both operands are exact doubles: one correctly rounded operation.
    const double d = static_cast<double>(w);
    value = q >= 0 ? d * exact_powers_of_ten[static_cast<std::size_t>(q)]
                   : d / exact_powers_of_ten[static_cast<std::size_t>(-q)];
    return true;
  }
  if (q >= 0 && q <= max_short_exponent) {
    // w x 10^q < 2^128 exactly.
    value = round_to_double(UInt128{w} * powers_of_ten[static_cast<std::size_t>(q)], 0);
    return true;
  }
  if (q < 0 && q >= min_short_exponent) {
    value = divided_by_power_of_ten(w, -q);
    return true;
  }
  return false;
}

// The significant digits of a mantissa as they are read.
struct ShortDigits {
  std::uint64_t w = 0;  // the significant digits read so far, as an integer
  int count = 0;        // how many
  int q = 0;            // w x 10^q is the value read so far
  bool any = false;     // a digit, significant or not, has been seen
  bool too_long = false;
};

// Whether the eight bytes of `chunk` (in memory order) are all digits. A byte
// b is a digit, 0x30..0x39, exactly when the high nibbles of b and of b + 6
// are both 3 (0x39 + 6 = 0x3F, 0x3A + 6 = 0x40). The first term keeps each
// byte's high nibble in place, the second moves that of b + 6 down to the low
// nibble, so every byte of the result is 0x33 only for a digit. An addition
// that carries into the next byte starts from a byte of 0xFA or more, whose own
// high nibble already fails the test.
bool eight_digits(std::uint64_t chunk) {
  return ((chunk & 0xF0F0F0F0F0F0F0F0u) |
          (((chunk + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) == 0x3333333333333333u;
}

// The value of eight digit bytes loaded in little-endian order, so that the
// first digit d0 is the lowest byte. No step carries between bytes: every
// byte stays below 100. Subtracting '0' leaves d0..d7 in the bytes; x 10 plus
// the next byte puts the two-digit pairs p0 = 10 d0 + d1, p1, p2, p3 in bytes
// 0, 2, 4 and 6. The mask takes p0 and p2 to bits 0 and 32, and the product
// by 100 + 10^6 x 2^32 is 100 p0 + (10^6 p0 + 100 p2) x 2^32 (the term beyond
// 64 bits drops out); p1 and p3 likewise give p1 + (10^4 p1 + p3) x 2^32. The
// low halves add to less than 2^32, so bits 32..63 of the sum are exactly
// 10^6 p0 + 10^4 p1 + 100 p2 + p3.
std::uint64_t value_of_eight_digits(std::uint64_t chunk) {
  chunk -= 0x3030303030303030u;
  chunk = chunk * 10 + (chunk >> 8);
  return (((chunk & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
          (((chunk >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
         32;
}

// Reads a run of digits into `digits`; `fraction` when they follow the period.
// Leading zeros are not significant; past max_short_digits the number is too
// long for the short conversion. Eight digits at a time where they allow it.
const char* read_digits(const char* p, const char* last, ShortDigits& digits, bool fraction) {
  for (;;) {
    if constexpr (std::endian::native == std::endian::little) {
      while (digits.w != 0 && digits.count + 8 <= max_short_digits && last - p >= 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, p, 8);
        if (!eight_digits(chunk)) break;
        digits.w = digits.w * 100'000'000 + value_of_eight_digits(chunk);
        digits.count += 8;
        if (fraction) digits.q -= 8;
        p += 8;
      }
    }
    if (p == last || !is_digit(*p)) return p;
    digits.any = true;
    const auto d = static_cast<std::uint64_t>(*p - '0');
    ++p;
    if (digits.w == 0 && d == 0) {
      if (fraction) --digits.q;
    } else if (digits.count == max_short_digits) {
      digits.too_long = true;
    } else {
      digits.w = digits.w * 10 + d;
      ++digits.count;
      if (fraction) --digits.q;
    }
  }
}

const char* read_with_from_chars(const char* first, const char* last, double& value) {
  const auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc{} ? end : nullptr;
}

}  // namespace

const char* read_plain_real(const char* first, const char* last, double& value) {
  const char* p = first;
  const bool negative = p != last && *p == '-';
  if (negative) ++p;
  if (p == last || !(is_digit(*p) || *p == '.')) return nullptr;  // no inf, nan or hex

  ShortDigits digits;
  p = read_digits(p, last, digits, false);
  if (p != last && *p == '.') p = read_digits(p + 1, last, digits, true);
  if (!digits.any) return nullptr;
  if (digits.too_long) return read_with_from_chars(first, last, value);
  const std::uint64_t w = digits.w;
  int q = digits.q;

  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* e = p + 1;
    const bool negative_exponent = e != last && *e == '-';
    if (e != last && (*e == '-' || *e == '+')) ++e;
    if (e != last && is_digit(*e)) {
      int exponent = 0;
      int exponent_digits = 0;
      for (; e != last && is_digit(*e); ++e) {
        if (++exponent_digits > max_short_exponent_digits) {
          return read_with_from_chars(first, last, value);
        }
        exponent = exponent * 10 + (*e - '0');
      }
      q += negative_exponent ? -exponent : exponent;
      p = e;
    }  // else the letter is not part of the number
  }

  double magnitude;
  if (w == 0) {
    magnitude = 0.0;
  } else if (!convert_short(w, q, magnitude)) {
    return read_with_from_chars(first, last, value);
  }
  value = negative ? -magnitude : magnitude;
  return p;
}

bool ends_number(char c) {
  switch (c) {
    case ' ': case '\t': case ',': case '/': case ')': case '*':
      return true;
    default:
      return false;
  }
}

ScannedNumber scan_number(const char* first, const char* last) {
  bool digit_since_sign = false;
  bool after_sign = false;
  bool period = false;
  bool letter = false;
  const char* p = first;
  for (; p != last && !ends_number(*p); ++p) {
    const char c = *p;
    if (is_digit(c)) {
      digit_since_sign = true;
      after_sign = false;
    } else if (is_sign(c)) {
      if (after_sign) return {p, true, Condition::syntax_error};
      after_sign = true;
      digit_since_sign = false;
    } else if (c == '.') {
      if (period) return {p, true, Condition::syntax_error};
      period = true;
      after_sign = false;
    } else if (is_exponent_letter(c)) {
      if (letter || !digit_since_sign) return {p, true, Condition::syntax_error};
      letter = true;
      after_sign = false;
    } else {
      return {p, true, Condition::syntax_error};
    }
  }
  if (!digit_since_sign) return {p, true, Condition::syntax_error};
  return {p, period || letter, Condition::none};
}

Condition convert_integer_form(const char* first, const char* last, std::int32_t& value) {
  const char* p = first;
  bool negative = false;
  if (p != last && is_sign(*p)) {
    negative = *p == '-';
    ++p;
  }
  if (p == last) return Condition::conversion_error;
  constexpr std::int64_t limit = std::int64_t{1} << 31;  // the magnitude of the most negative value
  std::int64_t magnitude = 0;
  for (; p != last; ++p) {
    if (!is_digit(*p)) return Condition::conversion_error;
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > limit) return Condition::conversion_error;
  }
  if (!negative && magnitude == limit) return Condition::conversion_error;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return Condition::none;
}

Condition convert_real(const char* first, const char* last, double& value) {
  RealParts parts;
  if (!split_real(first, last, parts)) return Condition::conversion_error;
  if (parts.plain) {
    // The everyday case: read in place. Out-of-range results go the long way,
    // which tells an overflow from an underflow.
    double converted;
    const auto [end, error] = std::from_chars(first, last, converted);
    if (error == std::errc{} && end == last) {
      value = converted;
      return Condition::none;
    }
  }
  return convert_rewritten(parts, value);
}

Condition convert_to_integer(const char* first, const char* last, bool real_form,
                             std::int32_t& value) {
  if (!real_form) return convert_integer_form(first, last, value);
  double real;
  if (const Condition c = convert_real(first, last, real); c != Condition::none) return c;
  // Both bounds are exact doubles; truncation keeps everything strictly between.
  if (!(real > -2147483649.0 && real < 2147483648.0)) return Condition::conversion_error;
  value = static_cast<std::int32_t>(real);
  return Condition::none;
}

}  // namespace adasmooth
