// Number syntax and correctly rounded conversion for free-form input.
#include "textio/number_text.h"

#include <charconv>
#include <cstddef>
#include <system_error>

namespace adasmooth {

namespace {

bool is_sign(char c) { return c == '+' || c == '-'; }

bool is_exponent_letter(char c) {
  switch (c) {
    case 'D':
    case 'E':
    case 'Q':
    case 'd':
    case 'e':
    case 'q':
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

  std::int64_t whole_digits = 0;   // mantissa digits before the period
  std::int64_t leading_zeros = 0;  // digits before the first nonzero one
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
  length = static_cast<std::size_t>(std::to_chars(text + length, text + sizeof text, exponent).ptr -
                                    text);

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

}  // namespace

const char* read_plain_real(const char* first, const char* last, double& value) {
  // std::from_chars would also read inf, infinity and nan, which are not plain.
  const char* p = first != last && *first == '-' ? first + 1 : first;
  if (p == last || !(is_digit(*p) || *p == '.')) return nullptr;
  const auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc{} ? end : nullptr;
}

bool ends_number(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case ',':
    case '/':
    case ')':
    case '*':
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
