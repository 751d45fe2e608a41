// The exact field formatters: std::to_chars digits, placed in their fields.
#include "textio/exact_fields.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace adasmooth {

namespace {

// Scientific text from std::to_chars with an explicit precision is the exact
// binary value correctly rounded, ties to even, so the digits come straight
// from it: "[-]d[.ddd]e(+|-)xx[x]".
template <typename Real>
DecimalDigits digits_from_chars(Real value, int n) {
  char text[DecimalDigits::max_digits + 16];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, n - 1);
  const char* p = text;
  if (*p == '-') ++p;
  DecimalDigits out;
  out.count = n;
  int k = 0;
  out.digits[k++] = *p++;
  if (*p == '.') {
    ++p;
    while (*p != 'e') out.digits[k++] = *p++;
  }
  ++p;  // 'e'
  const bool negative = *p == '-';
  ++p;
  int e = 0;
  while (p < result.ptr) e = e * 10 + (*p++ - '0');
  out.exponent = (negative ? -e : e) + 1;
  return out;
}

void fill(char* out, int width, char c) { std::memset(out, c, static_cast<std::size_t>(width)); }

// Copies `length` characters right-justified into `width` columns, or fills
// the columns with asterisks when they do not fit.
void right_justify(const char* text, int length, int width, char* out) {
  if (length > width) {
    fill(out, width, '*');
    return;
  }
  fill(out, width - length, ' ');
  std::memcpy(out + width - length, text, static_cast<std::size_t>(length));
}

// Infinities and NaNs: a blank, the word, blanks to the end of the field.
// Returns false for finite values.
template <typename Real>
bool format_non_finite(Real value, int width, char* out) {
  if (std::isfinite(value)) return false;
  std::string_view word = std::isnan(value) ? "NaN" : (value < 0 ? "-Infinity" : "Infinity");
  const int length = 1 + static_cast<int>(word.size());
  if (length > width) {
    fill(out, width, '*');
    return true;
  }
  fill(out, width, ' ');
  std::memcpy(out + 1, word.data(), word.size());
  return true;
}

// Writes |e| as exactly `count` digits, zero-padded. Returns false when it
// needs more digits than that.
bool put_exponent_digits(int e, int count, char* out) {
  unsigned magnitude = static_cast<unsigned>(e < 0 ? -e : e);
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  return magnitude == 0;
}

template <typename Real>
void general_field(Real value, int width, int digits, int exponent_digits, char* out) {
  if (format_non_finite(value, width, out)) return;
  // Longest text: sign, digits + 1 mantissa digits, point, letter, sign, exponent.
  char text[DecimalDigits::max_digits + 48];
  int length = 0;
  if (digits < 1 || digits >= DecimalDigits::max_digits || exponent_digits < 1 ||
      exponent_digits > 40) {
    fill(out, width, '*');
    return;
  }
  if (value == 0) {
    // Zero never shows a sign.
    text[length++] = '0';
    text[length++] = '.';
    for (int i = 0; i < digits; ++i) text[length++] = '0';
    text[length++] = 'E';
    text[length++] = '+';
    for (int i = 0; i < exponent_digits; ++i) text[length++] = '0';
    right_justify(text, length, width, out);
    return;
  }
  if (value < 0) text[length++] = '-';
  const DecimalDigits rounded = to_decimal_digits(value, digits);
  const int p = rounded.exponent;
  if (p >= 0 && p <= digits) {
    // Fixed-point form, in the columns that the exponent form's tail would take.
    if (p == 0) text[length++] = '0';
    for (int i = 0; i < digits; ++i) {
      if (i == p) text[length++] = '.';
      text[length++] = rounded.digits[i];
    }
    if (p == digits) text[length++] = '.';
    // Right-justified in the columns before the exponent form's tail, which stays blank.
    const int columns = width - (exponent_digits + 2);
    if (columns < length) {
      fill(out, width, '*');
      return;
    }
    right_justify(text, length, columns, out);
    fill(out + columns, width - columns, ' ');
    return;
  }
  // Exponent form with one digit before the point, rounded afresh to one more digit.
  const DecimalDigits wide = to_decimal_digits(value, digits + 1);
  text[length++] = wide.digits[0];
  text[length++] = '.';
  std::memcpy(text + length, wide.digits + 1, static_cast<std::size_t>(digits));
  length += digits;
  const int e = wide.exponent - 1;
  text[length++] = 'E';
  text[length++] = e < 0 ? '-' : '+';
  if (!put_exponent_digits(e, exponent_digits, text + length)) {
    fill(out, width, '*');
    return;
  }
  length += exponent_digits;
  right_justify(text, length, width, out);
}

}  // namespace

DecimalDigits to_decimal_digits(double value, int n) { return digits_from_chars(value, n); }

DecimalDigits to_decimal_digits(float value, int n) { return digits_from_chars(value, n); }

void format_integer_field(std::int32_t value, int width, char* out) {
  char text[12];
  char* end = text + sizeof text;
  char* p = end;
  // Widened so that the most negative value has a magnitude.
  std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  right_justify(p, static_cast<int>(end - p), width, out);
}

void format_general_field(double value, int width, int digits, int exponent_digits, char* out) {
  general_field(value, width, digits, exponent_digits, out);
}

void format_general_field(float value, int width, int digits, int exponent_digits, char* out) {
  general_field(value, width, digits, exponent_digits, out);
}

void format_fixed_field(double value, int width, char* out) {
  if (format_non_finite(value, width, out)) return;
  const double magnitude = std::fabs(value);
  char text[320];
  int length = 0;
  if (magnitude < 4503599627370496.0) {  // 2^52: below it the fraction is exact
    // Truncation and the fraction are exact, so the tie is seen on the exact value.
    std::uint64_t whole = static_cast<std::uint64_t>(magnitude);
    const double fraction = magnitude - static_cast<double>(whole);
    if (fraction > 0.5 || (fraction == 0.5 && (whole & 1) != 0)) ++whole;
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
      *--p = static_cast<char>('0' + whole % 10);
      whole /= 10;
    } while (whole != 0);
    if (value < 0 && !(end - p == 1 && *p == '0')) text[length++] = '-';
    std::memcpy(text + length, p, static_cast<std::size_t>(end - p));
    length += static_cast<int>(end - p);
  } else {
    // Already a whole number: its exact digits.
    if (value < 0) text[length++] = '-';
    const auto result = std::to_chars(text + length, text + sizeof text - 1, magnitude,
                                      std::chars_format::fixed, 0);
    length = static_cast<int>(result.ptr - text);
  }
  text[length++] = '.';
  right_justify(text, length, width, out);
}

void format_exponent_field(double value, int width, int digits, char* out) {
  if (format_non_finite(value, width, out)) return;
  char text[DecimalDigits::max_digits + 8];
  int length = 0;
  if (digits < 1 || digits > DecimalDigits::max_digits) {
    fill(out, width, '*');
    return;
  }
  int p = 0;
  if (value == 0) {
    text[length++] = '0';
    text[length++] = '.';
    fill(text + length, digits, '0');
    length += digits;
  } else {
    const DecimalDigits rounded = to_decimal_digits(value, digits);
    p = rounded.exponent;
    // A negative value gives up the leading zero to its sign.
    text[length++] = value < 0 ? '-' : '0';
    text[length++] = '.';
    std::memcpy(text + length, rounded.digits, static_cast<std::size_t>(digits));
    length += digits;
  }
  const int magnitude = p < 0 ? -p : p;
  if (magnitude <= 99) {
    text[length++] = 'E';
    text[length++] = p < 0 ? '-' : '+';
    put_exponent_digits(p, 2, text + length);
    length += 2;
  } else {
    text[length++] = p < 0 ? '-' : '+';
    put_exponent_digits(p, 3, text + length);
    length += 3;
  }
  right_justify(text, length, width, out);
}

}  // namespace adasmooth
