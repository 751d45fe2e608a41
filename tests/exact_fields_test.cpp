// The exact text of every field form: integer, general, fixed-point and exponent, and the digits behind them.
#include "textio/exact_fields.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "tests/text_output_support.h"

namespace adasmooth {
namespace {

using testing::inf;
using testing::nan;

constexpr float inf_f = std::numeric_limits<float>::infinity();
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// Copies `count` characters, so the comparison needs no terminating null behind the digits.
std::string digits_of(const DecimalDigits& d) {
  return std::string(d.digits, static_cast<std::size_t>(d.count));
}

// The string is exactly `w` characters, prefilled with '?', which no expected text contains. A
// column the formatter leaves unwritten therefore fails the comparison, as it does in the other
// field helpers.
std::string integer_field(std::int32_t v, int w) {
  std::string s(static_cast<std::size_t>(w), '?');
  format_integer_field(v, w, s.data());
  return s;
}
// 24 columns, 15 significant digits in fixed form and a three-digit exponent. Fixed form leaves
// the last five columns blank, where exponent form puts text such as "E-002".
std::string general_field(double v) {
  std::string s(24, '?');
  format_general_field(v, 24, 15, 3, s.data());
  return s;
}
// Chosen over the double overload by the argument's type, so a row's value must stay a float up to
// this call. The last four columns hold "E-02" or blanks.
std::string general_field(float v) {
  std::string s(15, '?');
  format_general_field(v, 15, 7, 2, s.data());
  return s;
}
// The decimal point takes the last of the eight columns and no fraction digits follow. That leaves
// seven digits for a positive number and six behind a minus sign.
std::string fixed_field(double v) {
  std::string s(8, '?');
  format_fixed_field(v, 8, s.data());
  return s;
}
// 11 columns are just enough for "0.12346E+04". A minus sign takes the place of the zero before
// the point.
std::string exponent_field(double v) {
  std::string s(11, '?');
  format_exponent_field(v, 11, 5, s.data());
  return s;
}

// The digits stand behind an implied "0.", so the value is 0.DIGITS times ten to the exponent:
// "12312" with exponent 2 is 12.312. The sign is not part of the digits.
TEST(ToDecimalDigits, RoundsTheExactBinaryValueToNearestTiesToEven) {
  struct Row {
    const char* name;
    double value;
    int n;
    const char* digits;
    int exponent;
  };
  // 12.3125 is exact in binary, halfway between 12.312 and 12.313, and the even last digit wins. A
  // carry keeps the digit count and raises the exponent: 0.999996 becomes 1.0000, that is "10000"
  // with exponent 1 instead of 0.
  const Row rows[] = {
      {"12.3125 is an exact tie, kept even", 12.3125, 5, "12312", 2},
      {"0.5 to one digit", 0.5, 1, "5", 0},
      {"2.5 ties down to 2", 2.5, 1, "2", 1},
      {"3.5 ties up to 4", 3.5, 1, "4", 1},
      {"carry out of the first digit", 0.999996, 5, "10000", 1},
      {"9.99995 lies just above its tie in binary and carries", 9.99995, 5, "10000", 2},
      {"9.99996 carries", 9.99996, 5, "10000", 2},
      {"0.1 shows its binary tail at 20 digits", 0.1, 20, "10000000000000000555", 0},
      {"negative values round their magnitude", -1234.5678, 5, "12346", 4},
      {"largest double", DBL_MAX, 5, "17977", 309},
      {"smallest normal double", DBL_MIN, 5, "22251", -307},
      {"smallest subnormal double", std::numeric_limits<double>::denorm_min(), 5, "49407", -323},
      {"999999999999999.5 to 15 digits carries", 999999999999999.5, 15, "100000000000000", 16},
      {"999999999999999.5 to 16 digits is exact", 999999999999999.5, 16, "9999999999999995", 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const DecimalDigits d = to_decimal_digits(row.value, row.n);
    // `digits_of` gives a std::string, so this compares characters; two char pointers would be
    // compared by address.
    EXPECT_EQ(digits_of(d), row.digits);
    EXPECT_EQ(d.exponent, row.exponent);
  }
}

// Widening a float to double is exact, so the binary tail of the float must show: 0.05f gives
// "50000001" at eight digits, where the double 0.05 would give "50000000".
TEST(ToDecimalDigits, RoundsASingleFromItsOwnExactValue) {
  struct Row {
    const char* name;
    float value;
    int n;
    const char* digits;
    int exponent;
  };
  const Row rows[] = {
      {"0.05f is 0.0500000007...", 0.05f, 8, "50000001", -1},
      {"0.1f is 0.100000001490116...", 0.1f, 12, "100000001490", 0},
      {"largest float", FLT_MAX, 8, "34028235", 39},
      {"smallest subnormal float", std::numeric_limits<float>::denorm_min(), 8, "14012985", -44},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const DecimalDigits d = to_decimal_digits(row.value, row.n);
    EXPECT_EQ(digits_of(d), row.digits);
    EXPECT_EQ(d.exponent, row.exponent);
  }
}

TEST(IntegerField, RightJustifiesAndFillsWithAsterisksWhenTooNarrow) {
  struct Row {
    std::int32_t value;
    int width;
    const char* text;
  };
  // INT32_MIN has a magnitude that an int32_t cannot hold, so negating it in that type would
  // overflow. It needs exactly 11 columns, while -100 needs four and overflows a width of three.
  const Row rows[] = {
      {0, 12, "           0"},
      {-7, 12, "          -7"},
      {INT32_MAX, 12, "  2147483647"},
      {INT32_MIN, 12, " -2147483648"},
      {INT32_MIN, 11, "-2147483648"},
      {-100, 3, "***"},
      {1000, 3, "***"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(integer_field(row.value, row.width), row.text);
  }
}

// The form follows the value rounded to 15 digits: fixed from 0.1 up to but not including 1e15,
// exponent form otherwise, zero included. So 0.09999999999999999 rounds to 0.1 and is fixed, while
// 999999999999999.5 rounds to 1e15 and takes exponent form, whose 16 digits then show it
// unrounded.
TEST(GeneralField, DoubleFormsAndThresholds) {
  struct Row {
    const char* name;
    double value;
    const char* text;
  };
  const Row rows[] = {
      {"0.1", 0.1, "  0.100000000000000     "},
      {"2.5", 2.5, "   2.50000000000000     "},
      {"0.01 goes to exponent form", 0.01, "  1.000000000000000E-002"},
      {"1/3", 1.0 / 3.0, "  0.333333333333333     "},
      {"1e15 goes to exponent form", 1e15, "  1.000000000000000E+015"},
      {"largest fixed form", 999999999999999.0, "   999999999999999.     "},
      {"rounds to 1e15, shown with 16 digits", 999999999999999.5, "  9.999999999999995E+014"},
      {"rounds up to 0.1", 0.09999999999999999, "  0.100000000000000     "},
      {"negative fixed form", -123.25, "  -123.250000000000     "},
      {"negative exponent form", -1e-5, " -1.000000000000000E-005"},
      {"-0 has no sign", -0.0, "  0.000000000000000E+000"},
      {"largest double", DBL_MAX, "  1.797693134862316E+308"},
      {"smallest subnormal", -std::numeric_limits<double>::denorm_min(),
       " -4.940656458412465E-324"},
      {"NaN", nan, " NaN                    "},
      {"negative NaN shows no sign", -nan, " NaN                    "},
      {"+inf", inf, " Infinity               "},
      {"-inf", -inf, " -Infinity              "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(general_field(row.value), row.text);
  }
}

// The same choice at seven digits, with limits 0.1 and 1e7. Exponent form shows an eighth digit.
TEST(GeneralField, SingleFormsAndThresholds) {
  struct Row {
    const char* name;
    float value;
    const char* text;
  };
  const Row rows[] = {
      {"0", 0.0f, "  0.0000000E+00"},
      {"-0", -0.0f, "  0.0000000E+00"},
      {"12.5", 12.5f, "   12.50000    "},
      {"0.1f", 0.1f, "  0.1000000    "},
      {"0.05f shows its eighth digit", 0.05f, "  5.0000001E-02"},
      {"largest fixed form", 9999999.0f, "   9999999.    "},
      {"10^7 goes to exponent form", 1e7f, "  1.0000000E+07"},
      {"-86399", -86399.0f, "  -86399.00    "},
      {"largest float", -FLT_MAX, " -3.4028235E+38"},
      {"smallest subnormal float", std::numeric_limits<float>::denorm_min(), "  1.4012985E-45"},
      {"NaN", -nan_f, " NaN           "},
      {"+inf", inf_f, " Infinity      "},
      {"-inf", -inf_f, " -Infinity     "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(general_field(row.value), row.text);
  }
}

TEST(FixedField, RoundsAtUnitsTiesToEvenAndOverflowsToAsterisks) {
  struct Row {
    const char* name;
    double value;
    const char* text;
  };
  // 0.49999999999999994 is the largest double below 0.5; adding 0.5 and truncating would wrongly
  // give 1. Width is judged after rounding: 9999999.5 ties up to 10000000, which needs nine
  // columns with its point. Infinity keeps a leading blank and so needs nine as well.
  const Row rows[] = {
      {"-0.3 rounds to unsigned zero", -0.3, "      0."},
      {"-0.5 rounds to unsigned zero", -0.5, "      0."},
      {"-0", -0.0, "      0."},
      {"0.5 ties down", 0.5, "      0."},
      {"1.5 ties up", 1.5, "      2."},
      {"2.5 ties down", 2.5, "      2."},
      {"0.49999999999999994 is below the tie", 0.49999999999999994, "      0."},
      {"-3.7", -3.7, "     -4."},
      {"9999999.4 fits", 9999999.4, "9999999."},
      {"9999999.5 rounds to 10^7", 9999999.5, "********"},
      {"10^7", 1e7, "********"},
      {"-999999.4 fits", -999999.4, "-999999."},
      {"-999999.5 rounds to -10^6", -999999.5, "********"},
      {"largest double", DBL_MAX, "********"},
      {"smallest subnormal", std::numeric_limits<double>::denorm_min(), "      0."},
      {"NaN", nan, " NaN    "},
      {"+inf is too wide", inf, "********"},
      {"-inf is too wide", -inf, "********"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fixed_field(row.value), row.text);
  }
}

TEST(FixedField, WideFieldShowsExactDigitsOfLargeWholeNumbers) {
  std::string s(22, '?');
  format_fixed_field(-18014398509481988.0, 22, s.data());  // 2^54 + 4, beyond the fraction's range
  EXPECT_EQ(s, "   -18014398509481988.");
  // The buffer still holds the first text. This number starts further right, so the match also
  // shows that the formatter blanks the old sign and leading digit.
  format_fixed_field(4503599627370495.5, 22, s.data());  // the last half below 2^52, odd: ties up
  EXPECT_EQ(s, "     4503599627370496.");
}

// The exponent belongs to a fraction below one, so 1e98 prints as 0.1 with E+99 and 1e99 already
// needs +100. A three-digit exponent takes the letter's column, which keeps the width and all five
// digits.
TEST(ExponentField, FormsAndExponentRange) {
  struct Row {
    const char* name;
    double value;
    const char* text;
  };
  const Row rows[] = {
      {"0", 0.0, "0.00000E+00"},
      {"-0", -0.0, "0.00000E+00"},
      {"0.5", 0.5, "0.50000E+00"},
      {"negative drops the leading zero", -1234.5678, "-.12346E+04"},
      {"12.3125 is an exact tie", 12.3125, "0.12312E+02"},
      {"carry", 0.999996, "0.10000E+01"},
      {"9.99995 lies above its tie and carries", 9.99995, "0.10000E+02"},
      {"E-05", 1.5e-6, "0.15000E-05"},
      {"two-digit limit", 1e98, "0.10000E+99"},
      {"three digits drop the letter", 1e99, "0.10000+100"},
      {"1e200", 1e200, "0.10000+201"},
      {"1e-120", 1e-120, "0.10000-119"},
      {"largest double", DBL_MAX, "0.17977+309"},
      {"largest negative double", -DBL_MAX, "-.17977+309"},
      {"smallest normal", DBL_MIN, "0.22251-307"},
      {"smallest subnormal", -std::numeric_limits<double>::denorm_min(), "-.49407-323"},
      {"NaN", nan, " NaN       "},
      {"-NaN", -nan, " NaN       "},
      {"+inf", inf, " Infinity  "},
      {"-inf", -inf, " -Infinity "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(exponent_field(row.value), row.text);
  }
}

}  // namespace
}  // namespace adasmooth
