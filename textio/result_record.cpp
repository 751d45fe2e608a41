// Result records: their fields by integer arithmetic on the decimal digits, with the exact method behind every case it cannot prove.
#include "textio/result_record.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "numeric/double_parts.h"
#include "numeric/wide_int.h"
#include "textio/exact_fields.h"

namespace adasmooth {

namespace {

// Builds the power-of-ten table, at compile time: 1280 bits hold
// 2^numerator_bits below and every power of ten up to max_power_of_ten.
using ExactPower = wide::Unsigned<20>;

// value x 2^scale to 64 significant bits, to nearest with ties to even; `inexact`
// says that the true value has nonzero bits beyond those of `value`.
constexpr PowerOfTen round_to_64_bits(const ExactPower& value, bool inexact, int scale) {
  const int length = value.bit_length();
  const int low = length - 64;
  std::uint64_t significand = value.bits_from(low);
  if (low > 0) {
    const bool above_half = value.bit(low - 1);
    const bool beyond_half = inexact || value.any_bit_below(low - 1);
    if (above_half && (beyond_half || (significand & 1u) != 0)) {
      ++significand;
      if (significand == 0) return {std::uint64_t{1} << 63, low + 1 + scale};
    }
  }
  return {significand, low + scale};
}

constexpr std::array<PowerOfTen, max_power_of_ten - min_power_of_ten + 1> make_powers_of_ten() {
  std::array<PowerOfTen, max_power_of_ten - min_power_of_ten + 1> table{};
  ExactPower power(1);
  for (int s = 0; s <= max_power_of_ten; ++s) {
    table[static_cast<std::size_t>(s - min_power_of_ten)] = round_to_64_bits(power, false, 0);
    power.multiply(10);
  }
  // 10^-n as floor(2^numerator_bits / 10^n) x 2^-numerator_bits; dividing the
  // floor again by 10 keeps it the floor of the next quotient, and the quotient
  // keeps well over 64 bits down to 10^min_power_of_ten.
  constexpr int numerator_bits = 1240;
  ExactPower quotient;
  quotient.limb[numerator_bits / 64] = std::uint64_t{1} << (numerator_bits % 64);
  bool inexact = false;
  for (int n = 1; n <= -min_power_of_ten; ++n) {
    inexact = quotient.divide(10) != 0 || inexact;
    table[static_cast<std::size_t>(-n - min_power_of_ten)] =
        round_to_64_bits(quotient, inexact, -numerator_bits);
  }
  return table;
}

constexpr auto powers_of_ten = make_powers_of_ten();

// floor(e x log10(2)) for |e| well beyond the exponents of a double.
constexpr int floor_log10_of_power_of_two(int e) { return (e * 78913) >> 18; }

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void put_pair(unsigned value, char* out) { std::memcpy(out, digit_pairs + 2 * value, 2); }

}  // namespace

PowerOfTen power_of_ten(int power) {
  return powers_of_ten[static_cast<std::size_t>(power - min_power_of_ten)];
}

namespace {

// round_to_five_digits, inlined into the field writer.
inline bool five_digits(double value, FiveDigits& out) {
  const DoubleParts parts = double_parts(value);
  if (!parts.finite || parts.significand == 0) return false;
  // |value| = m x 2^e exactly, then m shifted up to fill 64 bits.
  const std::uint64_t m = parts.significand;
  const int e = parts.exponent;
  const int shift = std::countl_zero(m);
  const std::uint64_t m64 = m << shift;
  const int log2 = e + 63 - shift;  // 2^log2 <= |value| < 2^(log2 + 1)
  // k = floor(log2 x log10 2) gives 10^k <= |value| < 2 x 10^(k+1); one
  // comparison with the table's 10^(k+1), which has the same leading binary
  // exponent whenever it can lie below the value, settles the decade. The
  // table entry may sit 2^-64 off 10^(k+1), so the scaled value Q below may
  // miss [10^4, 10^5) by as much: that only moves Q within a hair of a decade
  // boundary, where both neighbouring scalings give the same digits (handled
  // at the carry below).
  int k = floor_log10_of_power_of_two(log2);
  // Values beyond the table (the deepest subnormals) take the exact method.
  if (k + 1 < min_power_of_ten || k + 1 > max_power_of_ten || 4 - k < min_power_of_ten ||
      4 - k > max_power_of_ten)
    return false;
  const PowerOfTen next_decade = powers_of_ten[static_cast<std::size_t>(k + 1 - min_power_of_ten)];
  if (log2 == next_decade.binary_exponent + 63 && m64 >= next_decade.significand) ++k;
  const int s = 4 - k;
  const PowerOfTen power = powers_of_ten[static_cast<std::size_t>(s - min_power_of_ten)];
  const Product128 p = multiply_64x64(m64, power.significand);
  // Q = |value| x 10^s ~ (high:low) x 2^-fraction_bits; with Q near [10^4, 10^5)
  // and the product in [2^126, 2^128), fraction_bits is 109 to 115.
  const int fraction_bits = shift - e - power.binary_exponent;
  if (fraction_bits <= 64 || fraction_bits >= 128) return false;
  const std::uint64_t whole = p.high >> (fraction_bits - 64);
  // The first 64 bits of the fraction; the bits below them are dropped.
  const std::uint64_t fraction =
      (p.high << (128 - fraction_bits)) | (p.low >> (fraction_bits - 64));
  // Error bound. The product is exact, so the approximation of Q carries only
  // the table's error, a relative 2^-64 at most (a 64-bit significand rounded to
  // nearest, leading bit set), and the dropped fraction bits, less than 2^-64:
  // |approximation - Q| < 2^17 x 2^-64 + 2^-64 < 2^-46. When the fraction read
  // here is more than 2^-40 away from one half, Q lies on the same side of the
  // half as its approximation and rounds to the same integer. Closer than that,
  // and at every exact tie, the exact method decides.
  constexpr std::uint64_t half = std::uint64_t{1} << 63;
  constexpr std::uint64_t margin = std::uint64_t{1} << 24;  // 2^-40 in units of 2^-64
  if (fraction - (half - margin) <= 2 * margin) return false;
  const std::uint64_t rounded = whole + (fraction > half ? 1 : 0);
  if (rounded < 10000 || rounded > 100000)
    return false;  // a scale that missed: not expected, never guessed at
  if (rounded == 100000) {
    // The carry out of the first digit. Q just above 10^5 (the decade taken
    // one too low) lands here too, and Q / 10 would round to 10^4 with the
    // same exponent.
    out = {10000, 6 - s};
  } else {
    // Q just below 10^4 (the decade taken one too high) rounds to 10^4 here;
    // 10 x Q would round to 10^5 and carry to the same digits and exponent.
    out = {static_cast<std::uint32_t>(rounded), 5 - s};
  }
  return true;
}

}  // namespace

bool round_to_five_digits(double value, FiveDigits& out) { return five_digits(value, out); }

void format_result_exponent_field(double value, char* out) {
  FiveDigits d;
  if (!five_digits(value, d)) {
    format_exponent_field(value, 11, 5, out);
    return;
  }
  // A negative value gives up the leading zero to its sign.
  out[0] = std::signbit(value) ? '-' : '0';
  out[1] = '.';
  const unsigned rest = d.digits % 10000;
  out[2] = static_cast<char>('0' + d.digits / 10000);
  put_pair(rest / 100, out + 3);
  put_pair(rest % 100, out + 5);
  const unsigned magnitude = static_cast<unsigned>(d.exponent < 0 ? -d.exponent : d.exponent);
  const char sign = d.exponent < 0 ? '-' : '+';
  if (magnitude <= 99) {
    out[7] = 'E';
    out[8] = sign;
    put_pair(magnitude, out + 9);
  } else {
    out[7] = sign;
    out[8] = static_cast<char>('0' + magnitude / 100);
    put_pair(magnitude % 100, out + 9);
  }
}

void format_result_fixed_field(double value, char* out) {
  const double magnitude = std::fabs(value);
  // Only values below 10^7 can fit; the rest, NaNs and infinities take the
  // general route to their asterisks or words.
  if (!(magnitude < 1e7)) {
    format_fixed_field(value, 8, out);
    return;
  }
  // Below 2^52 the truncation and the fraction are exact, so the tie is seen on
  // the exact value.
  std::uint32_t whole = static_cast<std::uint32_t>(magnitude);
  const double fraction = magnitude - static_cast<double>(whole);
  if (fraction > 0.5 || (fraction == 0.5 && (whole & 1u) != 0)) ++whole;
  const bool negative = value < 0 && whole != 0;
  if (whole >= (negative ? 1000000u : 10000000u)) {
    std::memset(out, '*', 8);
    return;
  }
  std::memset(out, ' ', 8);
  out[7] = '.';
  char* p = out + 7;
  while (whole >= 100) {
    p -= 2;
    put_pair(whole % 100, p);
    whole /= 100;
  }
  if (whole >= 10) {
    p -= 2;
    put_pair(whole, p);
  } else {
    *--p = static_cast<char>('0' + whole);
  }
  if (negative) *--p = '-';
}

void format_result_record(const CentredRecord& record, char* out) {
  format_result_fixed_field(record.x, out);
  out[result_fixed_width] = ' ';
  format_result_exponent_field(record.centred, out + result_fixed_width + 1);
  out[centred_record_length - 2] = '\r';
  out[centred_record_length - 1] = '\n';
}

void format_result_record(const AdaptiveRecord& record, char* out) {
  format_result_fixed_field(record.x, out);
  out[result_fixed_width] = ' ';
  format_result_exponent_field(record.adaptive, out + result_fixed_width + 1);
  out[result_fixed_width + 1 + result_exponent_width] = ' ';
  format_result_exponent_field(record.dispersion,
                               out + result_fixed_width + 2 + result_exponent_width);
  out[adaptive_record_length - 2] = '\r';
  out[adaptive_record_length - 1] = '\n';
}

void format_result_records(const AdaptiveRecord& record, double centred, char* centred_out,
                           char* adaptive_out) {
  format_result_record(record, adaptive_out);
  std::memcpy(centred_out, adaptive_out, result_fixed_width);
  centred_out[result_fixed_width] = ' ';
  format_result_exponent_field(centred, centred_out + result_fixed_width + 1);
  centred_out[centred_record_length - 2] = '\r';
  centred_out[centred_record_length - 1] = '\n';
}

void write_result_record(RecordSink& channel, const CentredRecord& record) {
  char text[centred_record_length];
  format_result_record(record, text);
  channel.write_record(std::string_view(text, sizeof text));
}

void write_result_record(RecordSink& channel, const AdaptiveRecord& record) {
  char text[adaptive_record_length];
  format_result_record(record, text);
  channel.write_record(std::string_view(text, sizeof text));
}

}  // namespace adasmooth
