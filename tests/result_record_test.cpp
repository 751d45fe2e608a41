// The exact text of the result records, and their fast fields against the exact method.
#include "textio/result_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "numeric/wide_int.h"
#include "tests/text_output_support.h"
#include "textio/exact_fields.h"

namespace adasmooth {
namespace {

using testing::CapturingSink;
using testing::inf;
using testing::nan;

// The number of values picks the record: two make a centred one, three an adaptive one. Any other
// count reports a failure and writes nothing, so the sink stays empty and the guard on the last
// line returns empty text instead of indexing past the end.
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

TEST(ResultRecord, TwoAndThreeValueLayouts) {
  struct Row {
    const char* name;
    std::vector<double> values;
    const char* text;
  };
  // The expected texts pin the edge cases of the layout. The first field rounds halves to even
  // (2.5 gives "2.") and turns to asterisks when eight characters are too few. A negative value
  // drops the zero before its period to stay within eleven characters, and a three-digit exponent
  // drops the letter E, so 1e-120 reads 0.10000-119.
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

// The shortest text that reads back as `v`, in hexadecimal: names a failing value exactly.
std::string hex_of(double v) {
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::hex);
  return std::string(text, result.ptr);
}

// Compares the result-record fields with the general exact formatters for one
// value; returns false (after reporting, for the first few) when they differ.
class FieldComparison {
 public:
  bool check(double v) {
    ++checked_;
    // Sized for the wider exponent field; the fixed field then reuses the first 8 bytes. The
    // exponent mismatch must therefore be reported before the fixed field is formatted.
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
    // Five values in all. Stepping past the largest double reaches infinity and stays there, and
    // stepping below the smallest subnormal crosses zero, so extremes can be passed in too.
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
    // Counts every differing field but prints only the first ten, so a broken formatter doesn't
    // flood the log. A value that differs in both fields counts twice here and once in checked_.
    if (++failures_ <= 10)
      ADD_FAILURE() << field << " field of " << hex_of(v) << ": fast \"" << std::string(fast, width)
                    << "\", exact \"" << std::string(exact, width) << "\"";
  }
  int failures_ = 0;
  long checked_ = 0;
};

TEST(ResultRecord, BothRecordsOfASampleAtOnceAreTheTwoRecords) {
  // Each sample is x, the centred average, the adaptive average and the dispersion; both records
  // share x.
  const double samples[][4] = {{1.0, 0.5, -2.5, 1e-120},      {-3.7, -1234.5678, 0.0, nan},
                               {12345678.0, inf, -inf, -0.0}, {-0.4, 1.0 / 3.0, 9.99995e7, 5e-324},
                               {nan, 1e300, -1e-300, 0.5},    {-999999.5, -0.0, 2.0, inf}};
  for (const auto& sample : samples) {
    SCOPED_TRACE(hex_of(sample[0]));
    char centred[centred_record_length], adaptive[adaptive_record_length];
    char centred_alone[centred_record_length], adaptive_alone[adaptive_record_length];
    format_result_records(AdaptiveRecord{sample[0], sample[2], sample[3]}, sample[1], centred,
                          adaptive);
    format_result_record(CentredRecord{sample[0], sample[1]}, centred_alone);
    format_result_record(AdaptiveRecord{sample[0], sample[2], sample[3]}, adaptive_alone);
    // The records are character arrays without a terminator, so the lengths are given explicitly.
    EXPECT_EQ(std::string(centred, sizeof centred), std::string(centred_alone, sizeof centred));
    EXPECT_EQ(std::string(adaptive, sizeof adaptive), std::string(adaptive_alone, sizeof adaptive));
  }
}

TEST(ResultFields, MatchTheExactMethodOnSeededRandomDoubles) {
  // The fixed seed makes the generator's sequence the same in every run, so a failing value can be
  // met again.
  std::mt19937_64 random(20240611);
  FieldComparison compare;
  // Every bit pattern is equally likely: the whole exponent range, subnormals,
  // infinities and NaNs included, in both signs.
  for (int i = 0; i < 2000000; ++i) compare.check(std::bit_cast<double>(random()));
  // Where the fixed field shows digits, and just around its halves.
  std::uniform_real_distribution<double> span(-2e7, 2e7);
  // Seven digits and the period fill the eight-character field, so this range reaches the values
  // where it overflows, in both signs.
  std::uniform_int_distribution<std::int64_t> whole(-10000000, 10000000);
  for (int i = 0; i < 500000; ++i) {
    compare.check(span(random));
    double half = static_cast<double>(whole(random)) + 0.5;
    // Takes zero to three steps of one representable double, each up or down at random, so the
    // value may be the half itself or lie just beside it.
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
  // Writes six_digits x 10^j as n x 2^j with n = six_digits x 5^j, which must be a whole number.
  // For 123125 and j = -4, n is 123125 / 625 = 197, and 197 / 16 = 12.3125.
  std::int64_t n = six_digits;
  if (j >= 0) {
    for (int i = 0; i < j; ++i) {
      // Testing before multiplying keeps the product at or below 2^53, so n cannot overflow.
      if (n > (std::int64_t{1} << 53) / 5) return false;
      n *= 5;
    }
  } else {
    for (int i = 0; i < -j; ++i) {
      if (n % 5 != 0) return false;
      n /= 5;
    }
  }
  // A number ending in 5 is odd, and multiplying or dividing by 5 leaves it odd. An odd n from
  // 2^53 up needs more than 53 bits, so this rejects exactly the values no double holds.
  if (n >= (std::int64_t{1} << 53)) return false;
  value = std::ldexp(static_cast<double>(n), j);
  return true;
}

TEST(ResultFields, ExactTiesRoundToEvenAndTheirNeighboursMatchTheExactMethod) {
  FieldComparison compare;
  int ties = 0;
  // These bounds take in every possible tie: 5^9 is already larger than any six-digit number, and
  // 100005 x 5^16 is beyond 2^53.
  for (int j = -8; j <= 16; ++j) {
    for (std::int64_t t = 100005; t < 1000000; t += 10) {
      double v;
      if (!exact_tie(t, j, v)) continue;
      // A sample where ties are plentiful; every one where they are rare.
      if (j >= -2 && (t / 10) % 97 != 0 && t / 10 != 99999) continue;
      ++ties;
      // Works out the expected digits by integer arithmetic, independently of both formatters.
      // Dropping the final 5 leaves the five kept digits, and an odd result goes up to the even
      // one: 123125 keeps 12312, while 123135 becomes 12314.
      std::int64_t kept = t / 10;
      if (kept % 2 != 0) ++kept;
      int exponent = 6 + j;
      // Rounding 99999 up gives six digits, so the field shows 10000 with the exponent raised:
      // 99999.5 becomes 0.10000E+06.
      if (kept == 100000) {
        kept = 10000;
        ++exponent;
      }
      char expected[12];
      std::snprintf(expected, sizeof expected, "0.%05d", static_cast<int>(kept));
      char field[11];
      format_result_exponent_field(v, field);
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
  // Guards against a filter that skips nearly everything and lets the test pass on too few ties.
  EXPECT_GT(ties, 1000);
  EXPECT_EQ(compare.failures(), 0);
}

TEST(ResultFields, DecadeBoundariesPowersAndExtremesMatchTheExactMethod) {
  FieldComparison compare;
  // Text outside the range of a double makes from_chars report an error, so the loop below can run
  // past both ends of the range and skip what doesn't parse.
  const auto parse = [](const std::string& text, double& v) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), v);
    return result.ec == std::errc{};
  };
  for (int j = -330; j <= 310; ++j) {
    for (const char* mantissa :
         {"9.99995", "9.999949999999", "9.99994", "9.99985", "1", "1.00005", "1.00015"}) {
      double v;
      if (!parse(std::string(mantissa) + "e" + std::to_string(j), v) || v == 0 || std::isinf(v))
        continue;
      compare.check_around(v);
      compare.check_around(-v);
    }
  }
  // From the smallest subnormal to the largest power of two a double holds. Among normal values
  // the spacing changes at each power, so the neighbours below are closer than those above.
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

TEST(RoundToFiveDigits, DecidesOrdinaryValuesAndLeavesTiesZerosAndWordsToTheExactMethod) {
  struct Row {
    const char* name;
    double value;
    bool decided;
    std::uint32_t digits;
    int exponent;
  };
  // Digits and exponent stand for 0.ddddd x 10^exponent without the sign, so -1234.5678 gives
  // 12346 and 4. Rounding 0.999996 carries into a new decade, giving 10000 and 1.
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
    // When the fast method declines, the digits and exponent are not part of what is checked.
    if (!row.decided) continue;
    EXPECT_EQ(d.digits, row.digits);
    EXPECT_EQ(d.exponent, row.exponent);
  }
}

// Wide enough for (2c + 1) x 10^340 and for 2^1140 x 10^0.
using Natural = wide::Unsigned<24>;

TEST(PowerOfTen, EveryEntryIsWithinHalfAUnitOfItsLastBit) {
  for (int s = min_power_of_ten; s <= max_power_of_ten; ++s) {
    SCOPED_TRACE("10^" + std::to_string(s));
    const PowerOfTen p = power_of_ten(s);
    // The top bit must be set: a smaller significand would make half a unit of its last bit a
    // looser bound.
    ASSERT_GE(p.significand, std::uint64_t{1} << 63);
    // (2c - 1) x 2^(t-1) <= 10^s <= (2c + 1) x 2^(t-1), with t the binary exponent.
    const int u = p.binary_exponent - 1;
    // Builds 2c - 1 as 2(c - 1) + 1, and 2c + 1 directly. The upper bound needs 65 bits, hence the
    // wide integers.
    Natural low(p.significand - 1), high(p.significand);
    low.multiply(2).limb[0] += 1;  // the doubled values are even: adding one never carries
    high.multiply(2).limb[0] += 1;
    Natural power(1);
    const auto times_power_of_ten = [](Natural& n, int count) {
      for (; count > 0; --count) n.multiply(10);
    };
    // Powers of two are moved to whichever side keeps everything whole. For s = 0, c = 2^63 and t
    // = -63 give u = -64, so the check is 2^64 - 1 <= 2^64 <= 2^64 + 1.
    if (s >= 0) {
      times_power_of_ten(power, s);
      if (u >= 0) {
        low.shift_left(u);
        high.shift_left(u);
      } else {
        power.shift_left(-u);
      }
      EXPECT_LE(compare(low, power), 0);
      EXPECT_GE(compare(high, power), 0);
    } else {
      // 10^s = 1 / 10^-s, and 2^(t-1) is far below 1 here.
      ASSERT_LT(u, 0);
      // Multiplying the inequality by 10^-s and 2^-u removes both fractions, leaving (2c - 1) x
      // 10^-s <= 2^-u <= (2c + 1) x 10^-s. The shift count is positive only because u was asserted
      // negative.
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
