// The exact field formatters: every number field the program prints, rounded from the exact binary value.
#pragma once

#include <cstdint>

namespace adasmooth {

// The digits of a finite nonzero value rounded to `count` significant digits,
// to nearest with ties to even on the exact binary value: the rounded value is
// 0.d1...dn x 10^exponent, d1 != 0.
struct DecimalDigits {
  static constexpr int max_digits = 40;
  char digits[max_digits];
  int count;
  int exponent;
};

// `n` is 1..max_digits; `value` must be finite and nonzero. The float overload
// rounds from the single-precision value's own exact value.
DecimalDigits to_decimal_digits(double value, int n);
DecimalDigits to_decimal_digits(float value, int n);

// Each formatter writes exactly `width` characters to `out` and nothing else.

// Right-justified decimal integer; asterisks when it does not fit.
void format_integer_field(std::int32_t value, int width, char* out);

// The console's general field: fixed-point form for values that round to
// [0.1, 10^digits), exponent form otherwise; (24, 15, 3) for doubles and
// (15, 7, 2) for singles.
void format_general_field(double value, int width, int digits, int exponent_digits, char* out);
void format_general_field(float value, int width, int digits, int exponent_digits, char* out);

// A whole number with a trailing point, no decimals; asterisks on overflow.
void format_fixed_field(double value, int width, char* out);

// 0.ddddd E+pp form (-.ddddd for negatives; +ppp/-ppp without the letter past 99).
void format_exponent_field(double value, int width, int digits, char* out);

}  // namespace adasmooth
