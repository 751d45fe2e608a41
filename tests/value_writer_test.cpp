// The exact text of every field, console record and result record the program writes.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/wide_int.h"
#include "textio/exact_fields.h"
#include "textio/free_form_record.h"
#include "textio/result_record.h"

namespace adasmooth {
namespace {

// Keeps every record it is handed, terminator included.
class CapturingSink final : public RecordSink {
 public:
  // The view is copied into a string of its own, so the tests can read a record after the writer's
  // storage has changed or gone.
  void write_record(std::string_view record) override { records.emplace_back(record); }
  std::vector<std::string> records;
};

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// The parts one after another, then the record terminator.
std::string record_text(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  text.append("\r\n");
  return text;
}

// The count bounds the copy, so the digits need no terminator.
std::string digits_of(const DecimalDigits& d) {
  return std::string(d.digits, static_cast<std::size_t>(d.count));
}

// The field starts out as question marks, here and in the helpers below, so a column that the
// formatter leaves unwritten shows up in the comparison.
std::string integer_field(std::int32_t v, int w) {
  std::string s(static_cast<std::size_t>(w), '?');
  format_integer_field(v, w, s.data());
  return s;
}
// 24 columns, 15 digits in the fixed form and 3 exponent digits. The exponent form shows one digit
// more, 16, and the fixed form leaves five blanks where "E+015" would stand.
std::string general_field(double v) {
  std::string s(24, '?');
  format_general_field(v, 24, 15, 3, s.data());
  return s;
}
// The single counterpart has 15 columns, 7 digits (8 in the exponent form) and 2 exponent digits,
// so the fixed form ends in four blanks.
std::string general_field(float v) {
  std::string s(15, '?');
  format_general_field(v, 15, 7, 2, s.data());
  return s;
}
std::string fixed_field(double v) {
  std::string s(8, '?');
  format_fixed_field(v, 8, s.data());
  return s;
}
std::string exponent_field(double v) {
  std::string s(11, '?');
  format_exponent_field(v, 11, 5, s.data());
  return s;
}

// A helper that returns a value cannot use ASSERT, which needs a void function. The count is
// therefore only expected, and the empty check below keeps records[0] from being read when nothing
// was written.
std::string count_line(std::int32_t n) {
  CapturingSink sink;
  FreeFormRecord record(sink);
  record.add_text("Numero de datos=");
  record.add_integer(n);
  record.end();
  EXPECT_EQ(sink.records.size(), 1u);
  return sink.records.empty() ? "" : sink.records[0];
}
std::string time_line(float t) {
  CapturingSink sink;
  FreeFormRecord record(sink);
  record.add_text("Tiempo de CPU=");
  record.add_single(t);
  record.end();
  EXPECT_EQ(sink.records.size(), 1u);
  return sink.records.empty() ? "" : sink.records[0];
}
std::string noise_line(double k) {
  CapturingSink sink;
  FreeFormRecord record(sink);
  record.add_double(k);
  record.end();
  EXPECT_EQ(sink.records.size(), 1u);
  return sink.records.empty() ? "" : sink.records[0];
}
// The number of values picks the layout: two make a CentredRecord, three an AdaptiveRecord. Any
// other number fails the test and returns an empty string.
std::string result_record(std::vector<double> values) {
  CapturingSink sink;
  if (values.size() == 2) {
    write_result_record(sink, CentredRecord{values[0], values[1]});
  } else if (values.size() == 3) {
    write_result_record(sink, AdaptiveRecord{values[0], values[1], values[2]});
  } else {
    ADD_FAILURE() << "a result record holds two or three values, not " << values.size();
  }
  EXPECT_EQ(sink.records.size(), 1u);
  return sink.records.empty() ? "" : sink.records[0];
}

// The digits stand after the decimal point: the value is 0.DIGITS x 10^exponent, so 12.3125 gives
// "12312" and 2, for 0.12312 x 10^2. The sign is not part of the result.
TEST(ToDecimalDigits, RoundsTheExactBinaryValueToNearestTiesToEven) {
  struct Row {
    const char* name;
    double value;
    int n;
    const char* digits;
    int exponent;
  };
  // A tie is judged on the exact binary value, not on the decimal literal: 12.3125 is held
  // exactly, so its kept digit 2 stays even, while 9.99995 is held slightly too large and rounds
  // up. A carry out of the top keeps the digit count and raises the exponent: 0.999996 becomes
  // 99999.6, then 100000, given as "10000" with exponent 1.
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
    EXPECT_EQ(digits_of(d), row.digits);
    EXPECT_EQ(d.exponent, row.exponent);
  }
}

// A float must not be rounded as if it were the double of the same literal. 0.05f is about
// 0.0500000007, so its eighth digit is 1, where the double 0.05 would give 50000000.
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

// The sign counts towards the width: -100 needs four columns and overflows three, while INT32_MIN
// fills eleven exactly. INT32_MIN also has a magnitude that a 32-bit signed integer cannot hold,
// so it cannot simply be negated.
TEST(IntegerField, RightJustifiesAndFillsWithAsterisksWhenTooNarrow) {
  struct Row {
    std::int32_t value;
    int width;
    const char* text;
  };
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

// The form depends on the value after rounding to 15 digits: fixed from 0.1 up to but not
// including 10^15, otherwise exponent form. 0.09999999999999999 rounds up to 0.1 and is shown
// fixed. 999999999999999.5 rounds to 10^15 and so takes the exponent form, whose 16 digits then
// show 9.999999999999995E+014 without that rounding. Zero takes the exponent form, and neither
// zero nor NaN shows a sign.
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

// The same rule with 7 digits: fixed from 0.1 up to but not including 10^7. 0.1f hides its binary
// tail at seven digits, while 0.05f falls into the exponent form and shows it in the eighth.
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

// The decimal point takes one of the eight columns, which leaves seven digits for a positive value
// and six for a negative one. The width is tested after rounding: -999999.5 is a tie that goes to
// the even 1000000, and "-1000000." needs nine columns. A value that rounds to zero loses its
// minus sign.
TEST(FixedField, RoundsAtUnitsTiesToEvenAndOverflowsToAsterisks) {
  struct Row {
    const char* name;
    double value;
    const char* text;
  };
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

// Both calls write to the same buffer, so the second must blank the columns in which the first
// left its longer number.
TEST(FixedField, WideFieldShowsExactDigitsOfLargeWholeNumbers) {
  std::string s(22, '?');
  format_fixed_field(-18014398509481988.0, 22, s.data());  // 2^54 + 4, beyond the fraction's range
  EXPECT_EQ(s, "   -18014398509481988.");
  format_fixed_field(4503599627370495.5, 22, s.data());  // the last half below 2^52, odd: ties up
  EXPECT_EQ(s, "     4503599627370496.");
}

// Eleven columns hold "0.", five digits and a four-character exponent. A minus sign takes the
// place of the leading zero, and a three-digit exponent takes the place of the letter E. The
// mantissa lies below 1, so the change comes at 1e99, which is 0.1 x 10^100, while 1e98 still
// shows E+99.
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

// A record that begins with text gets one blank in front. One that begins with a number gets none,
// as the noise lines show: their two leading blanks belong to the 24-column field. The blanks that
// end a fixed form stay in the record, before the terminator.
TEST(ConsoleLines, CountAndTimeAndNoiseScaleRecords) {
  EXPECT_EQ(count_line(0), " Numero de datos=           0\r\n");
  EXPECT_EQ(count_line(2000000), " Numero de datos=     2000000\r\n");
  EXPECT_EQ(time_line(0.0f), " Tiempo de CPU=  0.0000000E+00\r\n");
  EXPECT_EQ(time_line(12.5f), " Tiempo de CPU=   12.50000    \r\n");
  EXPECT_EQ(time_line(static_cast<float>(0.10000002384185791)),
            " Tiempo de CPU=  0.1000000    \r\n");
  EXPECT_EQ(time_line(0.05f), " Tiempo de CPU=  5.0000001E-02\r\n");
  EXPECT_EQ(time_line(-86399.0f), " Tiempo de CPU=  -86399.00    \r\n");
  EXPECT_EQ(noise_line(0.1), "  0.100000000000000     \r\n");
  EXPECT_EQ(noise_line(2.5), "   2.50000000000000     \r\n");
  EXPECT_EQ(noise_line(0.01), "  1.000000000000000E-002\r\n");
  EXPECT_EQ(noise_line(1.0 / 3.0), "  0.333333333333333     \r\n");
  EXPECT_EQ(noise_line(1e15), "  1.000000000000000E+015\r\n");
  EXPECT_EQ(noise_line(-0.0), "  0.000000000000000E+000\r\n");
  EXPECT_EQ(noise_line(nan), " NaN                    \r\n");
}

// The first value takes the 8-column fixed field, and each later one a blank and the 11-column
// exponent field, so the records hold 20 or 32 characters before the terminator. NaN and infinity
// carry a leading blank of their own, hence the two blanks before them.
TEST(ResultRecord, TwoAndThreeValueLayouts) {
  struct Row {
    const char* name;
    std::vector<double> values;
    const char* text;
  };
  const Row rows[] = {
      {"(1, 0.5)", {1.0, 0.5}, "      1. 0.50000E+00\r\n"},
      {"(2.5, -1234.5678)", {2.5, -1234.5678}, "      2. -.12346E+04\r\n"},
      {"(-3.7, -2.5, 1e-120)", {-3.7, -2.5, 1e-120}, "     -4. -.25000E+01 0.10000-119\r\n"},
      {"(12345678, 0, NaN)", {12345678.0, 0.0, nan}, "******** 0.00000E+00  NaN       \r\n"},
      {"(0.4, 1/3, +inf)", {0.4, 1.0 / 3.0, inf}, "      0. 0.33333E+00  Infinity  \r\n"},
      {"(-inf, -inf, -inf)", {-inf, -inf, -inf}, "********  -Infinity   -Infinity \r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(result_record(row.values), row.text);
  }
}

// The number gets no separator, because its 12-column field already brings blanks. The text after
// it gets one, as "5c" would otherwise run together.
TEST(FreeFormRecord, TextAfterNumberIsSeparatedAndTextAfterTextIsNot) {
  CapturingSink sink;
  FreeFormRecord record(sink);
  record.add_text("a");
  record.add_text("b");
  record.add_integer(5);
  record.add_text("c");
  record.end();
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0], " ab           5 c\r\n");
}

TEST(FreeFormRecord, NumberThatDoesNotFitBeginsANewRecord) {
  CapturingSink sink;
  FreeFormRecord record(sink);
  // 1 + 43 characters, then two 12-wide fields reach column 68; a third fits
  // exactly at 80, and a fourth needs a new line.
  record.add_text(std::string(43, 'x'));
  for (int i = 1; i <= 4; ++i) record.add_integer(i);
  // The 4 opens the second record without an extra blank and ends at column 12. Two 24-column
  // fields reach column 60, and a third would end at 84, so it opens the third record.
  record.add_double(0.5);
  record.add_double(0.5);
  record.add_double(0.5);
  record.end();
  const std::string field = "  0.500000000000000     ";
  // A wrong count ends the test here, before the lines below index records that may not exist.
  ASSERT_EQ(sink.records.size(), 3u);
  EXPECT_EQ(sink.records[0],
            record_text({" ", std::string(43, 'x'), "           1           2           3"}));
  // 80 columns and the two characters of the terminator.
  EXPECT_EQ(sink.records[0].size(), 82u);
  EXPECT_EQ(sink.records[1], record_text({"           4", field, field}));
  EXPECT_EQ(sink.records[2], record_text({field}));
}

TEST(FreeFormRecord, OverlongTextContinuesOnRecordsBegunWithABlank) {
  CapturingSink sink;
  FreeFormRecord record(sink);
  std::string text;
  // The letters repeat every 26 characters and a record takes 79, so a piece cut at the wrong
  // place, or one repeated, does not match.
  for (int i = 0; i < 200; ++i) text += static_cast<char>('a' + i % 26);
  record.add_text(text);
  record.end();
  // Each record holds a blank and up to 79 characters: 200 = 79 + 79 + 42.
  ASSERT_EQ(sink.records.size(), 3u);
  EXPECT_EQ(sink.records[0], record_text({" ", text.substr(0, 79)}));
  EXPECT_EQ(sink.records[1], record_text({" ", text.substr(79, 79)}));
  EXPECT_EQ(sink.records[2], record_text({" ", text.substr(158)}));
}

TEST(FreeFormRecord, SeparatorOnAFullLineBecomesTheNewRecordsBlank) {
  CapturingSink sink;
  FreeFormRecord record(sink);
  // The blank, 67 characters and the 12-column number make 80. The separator due before "z" would
  // stand in column 81, so the new record's own blank serves for it, and the record starts with
  // one blank, not two.
  record.add_text(std::string(67, 'x'));
  record.add_integer(1);  // ends exactly at column 80
  record.add_text("z");
  record.end();
  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[0], record_text({" ", std::string(67, 'x'), "           1"}));
  EXPECT_EQ(sink.records[1], " z\r\n");

  // The sink still holds the first half's records, so it is emptied before the count is taken
  // again. Here text follows text on a full line: no separator is due, yet the new record begins
  // with a blank all the same.
  sink.records.clear();
  FreeFormRecord full(sink);
  full.add_text(std::string(79, 'y'));  // fills the line to column 80
  full.add_text("z");
  full.end();
  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[0], record_text({" ", std::string(79, 'y')}));
  EXPECT_EQ(sink.records[1], " z\r\n");
}

// The shortest text that reads back as `v`, in hexadecimal: names a failing value exactly.
std::string hex_of(double v) {
  // to_chars writes no terminator, so the string ends at the returned pointer. The longest double
  // takes 22 characters in this form, well within the buffer.
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::hex);
  return std::string(text, result.ptr);
}

// Compares the result-record fields with the general exact formatters for one
// value; returns false (after reporting, for the first few) when they differ.
class FieldComparison {
 public:
  // Both fields are compared even when the first differs, so one value can add two failures. The
  // fields have no terminator, hence memcmp with the width; the 8-column field uses only the front
  // of the same buffers.
  bool check(double v) {
    ++checked_;
    char fast[11], exact[11];
    format_result_exponent_field(v, fast);
    format_exponent_field(v, 11, 5, exact);
    bool same = std::memcmp(fast, exact, 11) == 0;
    if (!same) report("exponent", v, fast, exact, 11);
    format_result_fixed_field(v, fast);
    format_fixed_field(v, 8, exact);
    if (std::memcmp(fast, exact, 8) != 0) {
      report("fixed", v, fast, exact, 8);
      same = false;
    }
    return same;
  }
  // The value and its two neighbours on either side.
  void check_around(double v) {
    // Stepping does not stop at zero or at the largest double: from the smallest subnormal the
    // lower neighbours are zero and then a negative subnormal, and above DBL_MAX comes infinity,
    // which stays infinity.
    double below = v, above = v;
    check(v);
    for (int i = 0; i < 2; ++i) {
      below = std::nextafter(below, -inf);
      above = std::nextafter(above, inf);
      check(below);
      check(above);
    }
  }
  int failures() const { return failures_; }
  long checked() const { return checked_; }

 private:
  void report(const char* field, double v, const char* fast, const char* exact, std::size_t width) {
    // Past ten reports only the count grows, so a broken formatter does not flood the log with
    // millions of lines. The tests check failures() at their end.
    if (++failures_ <= 10)
      ADD_FAILURE() << field << " field of " << hex_of(v) << ": fast \"" << std::string(fast, width)
                    << "\", exact \"" << std::string(exact, width) << "\"";
  }
  int failures_ = 0;
  long checked_ = 0;
};

TEST(ResultFields, MatchTheExactMethodOnSeededRandomDoubles) {
  // The fixed seed makes the engine give the same numbers on every run, so a failing value comes
  // up again.
  std::mt19937_64 random(20240611);
  FieldComparison compare;
  // Every bit pattern is equally likely: the whole exponent range, subnormals,
  // infinities and NaNs included, in both signs.
  for (int i = 0; i < 2000000; ++i) compare.check(std::bit_cast<double>(random()));
  // Where the fixed field shows digits, and just around its halves.
  std::uniform_real_distribution<double> span(-2e7, 2e7);
  // Whole numbers of this size plus 0.5 are exact in a double, so each is a true tie of the fixed
  // field. Up to three steps of one unit, each in a random direction, then leave it on the tie or
  // just beside it.
  std::uniform_int_distribution<std::int64_t> whole(-10000000, 10000000);
  for (int i = 0; i < 500000; ++i) {
    compare.check(span(random));
    double half = static_cast<double>(whole(random)) + 0.5;
    for (int step = static_cast<int>(random() % 4); step > 0; --step)
      half = std::nextafter(half, (random() & 1) ? inf : -inf);
    compare.check(half);
  }
  // Subnormals, whose significands are short.
  for (int i = 0; i < 100000; ++i)
    compare.check(std::bit_cast<double>(random() & ((std::uint64_t{1} << 52) - 1)));
  EXPECT_EQ(compare.failures(), 0) << "of " << compare.checked() << " values";
}

// A value of six significant digits ending in 5, times 10^j, when a double holds
// it exactly: an exact tie at the fifth digit.
bool exact_tie(std::int64_t six_digits, int j, double& value) {
  // six_digits x 10^j is (six_digits x 5^j) x 2^j, so only the factor 5^j decides whether a double
  // can hold it; ldexp supplies the 2^j. For 123125 and j = -4, 123125 / 625 = 197, and 197 x 2^-4
  // = 12.3125. The value is set only when the result is true.
  std::int64_t n = six_digits;
  if (j >= 0) {
    for (int i = 0; i < j; ++i) {
      // Tested before multiplying, so n stays below 2^53 and cannot overflow. The factors only
      // make it grow, so giving up early loses nothing.
      if (n > (std::int64_t{1} << 53) / 5) return false;
      n *= 5;
    }
  } else {
    for (int i = 0; i < -j; ++i) {
      // A factor of 5 left in the denominator has no finite binary expansion, so the value would
      // be no exact tie.
      if (n % 5 != 0) return false;
      n /= 5;
    }
  }
  if (n >= (std::int64_t{1} << 53)) return false;
  value = std::ldexp(static_cast<double>(n), j);
  return true;
}

TEST(ResultFields, ExactTiesRoundToEvenAndTheirNeighboursMatchTheExactMethod) {
  FieldComparison compare;
  int ties = 0;
  // The range covers each exponent that has ties. At j = -8 only 390625 is divisible by 5^8, and
  // at j = 16 even 100005 x 5^16 is beyond 2^53.
  for (int j = -8; j <= 16; ++j) {
    for (std::int64_t t = 100005; t < 1000000; t += 10) {
      double v;
      if (!exact_tie(t, j, v)) continue;
      // A sample where ties are plentiful; every one where they are rare.
      if (j >= -2 && (t / 10) % 97 != 0 && t / 10 != 99999) continue;
      ++ties;
      // The expected text is worked out in integers, apart from both formatters. Dropping the
      // final 5 leaves five digits, and an odd result goes up by one: 123125 gives 12312, but
      // 123135 gives 12314.
      std::int64_t kept = t / 10;
      if (kept % 2 != 0) ++kept;
      int exponent = 6 + j;
      // 99999 has gone up to 100000, so the mantissa becomes 0.10000 and the exponent rises by
      // one: 99999.5 is shown as 0.10000E+06.
      if (kept == 100000) {
        kept = 10000;
        ++exponent;
      }
      char expected[12];
      std::snprintf(expected, sizeof expected, "0.%05d", static_cast<int>(kept));
      char field[11];
      format_result_exponent_field(v, field);
      // Seven characters hold "0." and the digits, column eight the letter E, and the last three
      // the signed exponent. The letter is present because these exponents have at most two
      // digits.
      if (std::string(field, 7) != expected ||
          std::atoi(std::string(field + 8, 3).c_str()) != exponent)
        ADD_FAILURE() << "tie " << t << "e" << j << ": \"" << std::string(field, 11) << "\"";
      FiveDigits digits;
      EXPECT_FALSE(round_to_five_digits(v, digits))
          << "an exact tie must go to the exact method: " << t << "e" << j;
      compare.check_around(v);
      compare.check_around(-v);
    }
  }
  // Guards against a loop that skips nearly everything and so passes without having tested much.
  EXPECT_GT(ties, 1000);
  EXPECT_EQ(compare.failures(), 0);
}

TEST(ResultFields, DecadeBoundariesPowersAndExtremesMatchTheExactMethod) {
  FieldComparison compare;
  // A decimal outside the range of a double gives an error code here, and the caller skips it. The
  // exponents below run past both ends of the range on purpose, so the last usable decade needs no
  // special case.
  const auto parse = [](const std::string& text, double& v) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), v);
    return result.ec == std::errc{};
  };
  for (int j = -330; j <= 310; ++j) {
    // These lie at or next to the places where the fifth digit turns: 9.99995 is on the edge of
    // the next decade, and 1.00005 and 1.00015 are decimal ties after an even and an odd digit.
    // Most are not exact in binary, so the true side of the tie differs from decade to decade.
    for (const char* mantissa :
         {"9.99995", "9.999949999999", "9.99994", "9.99985", "1", "1.00005", "1.00015"}) {
      double v;
      if (!parse(std::string(mantissa) + "e" + std::to_string(j), v) || v == 0 || std::isinf(v))
        continue;
      compare.check_around(v);
      compare.check_around(-v);
    }
  }
  // Every power of two from the smallest subnormal to the largest finite one. Among normal doubles
  // the spacing below a power of two is half of that above it, so the two neighbours are not
  // equally far away.
  for (int e = -1074; e <= 1023; ++e) {
    compare.check_around(std::ldexp(1.0, e));
    compare.check_around(-std::ldexp(1.0, e));
  }
  for (double v : {DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min(), 99999.5, 9999999.5,
                   9999998.5, 999999.5, -999999.5, -999998.5, 0.5, 1.5, 4503599627370495.5,
                   4503599627370496.0, 1e7, 12.3125}) {
    compare.check_around(v);
    compare.check_around(-v);
  }
  for (std::uint64_t bits = 1; bits <= 1000; ++bits) compare.check(std::bit_cast<double>(bits));
  compare.check(0.0);
  compare.check(-0.0);
  EXPECT_EQ(compare.failures(), 0);
}

// A true result means that the digits are final, given as a five-digit integer with the exponent
// of 0.DIGITS x 10^exponent and without the sign. False means undecided, and then the digits and
// exponent are not looked at.
TEST(RoundToFiveDigits, DecidesOrdinaryValuesAndLeavesTiesZerosAndWordsToTheExactMethod) {
  struct Row {
    const char* name;
    double value;
    bool decided;
    std::uint32_t digits;
    int exponent;
  };
  const Row rows[] = {
      {"0.5", 0.5, true, 50000, 0},
      {"-1234.5678", -1234.5678, true, 12346, 4},
      {"carry at 0.999996", 0.999996, true, 10000, 1},
      {"largest double", DBL_MAX, true, 17977, 309},
      {"smallest subnormal", std::numeric_limits<double>::denorm_min(), true, 49407, -323},
      {"12.3125 is an exact tie", 12.3125, false, 0, 0},
      {"99999.5 is an exact tie", 99999.5, false, 0, 0},
      {"zero", 0.0, false, 0, 0},
      {"infinity", inf, false, 0, 0},
      {"NaN", nan, false, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FiveDigits d{};
    ASSERT_EQ(round_to_five_digits(row.value, d), row.decided);
    if (!row.decided) continue;
    EXPECT_EQ(d.digits, row.digits);
    EXPECT_EQ(d.exponent, row.exponent);
  }
}

// Wide enough for (2c + 1) x 10^340 and for 2^1140 x 10^0.
using Natural = wide::Unsigned<24>;

// Each entry stands for significand x 2^binary_exponent. The check uses whole numbers only, so no
// rounding of its own can hide an error. For 10^0 the significand is 2^63 and the exponent -63:
// the bounds are 2^64 - 1 and 2^64 + 1, and the power is scaled to 2^64.
TEST(PowerOfTen, EveryEntryIsWithinHalfAUnitOfItsLastBit) {
  for (int s = min_power_of_ten; s <= max_power_of_ten; ++s) {
    SCOPED_TRACE("10^" + std::to_string(s));
    const PowerOfTen p = power_of_ten(s);
    // The top bit must be set, so that the entry uses all 64 bits and half a unit is as small as
    // it can be.
    ASSERT_GE(p.significand, std::uint64_t{1} << 63);
    // (2c - 1) x 2^(t-1) <= 10^s <= (2c + 1) x 2^(t-1), with t the binary exponent.
    const int u = p.binary_exponent - 1;
    // Starting from c - 1 gives 2(c - 1) + 1 = 2c - 1 without a subtraction. As c is at least
    // 2^63, doubling it needs more than 64 bits, hence the wide type.
    Natural low(p.significand - 1), high(p.significand);
    low.multiply(2).limb[0] += 1;  // the doubled values are even: adding one never carries
    high.multiply(2).limb[0] += 1;
    Natural power(1);
    const auto times_power_of_ten = [](Natural& n, int count) {
      for (; count > 0; --count) n.multiply(10);
    };
    if (s >= 0) {
      times_power_of_ten(power, s);
      if (u >= 0) {
        low.shift_left(u);
        high.shift_left(u);
      } else {
        // A negative u would make the bounds fractions, so the factor 2^-u goes to the other side
        // of the comparison.
        power.shift_left(-u);
      }
      EXPECT_LE(compare(low, power), 0);
      EXPECT_GE(compare(high, power), 0);
    } else {
      // 10^s = 1 / 10^-s, and 2^(t-1) is far below 1 here.
      ASSERT_LT(u, 0);
      // Both sides are multiplied by 10^-s and by 2^-u, which turns the claim into low x 10^-s <=
      // 2^-u <= high x 10^-s. The power starts at 1 and is only shifted; for 10^-1, u is -68 and
      // ten times each bound is compared with 2^68.
      power.shift_left(-u);
      times_power_of_ten(low, -s);
      times_power_of_ten(high, -s);
      EXPECT_LE(compare(low, power), 0);
      EXPECT_GE(compare(high, power), 0);
    }
  }
}

}  // namespace
}  // namespace adasmooth
