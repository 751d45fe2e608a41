// The value writer: the exact text of every number the program prints, free-form records and result records.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "textio/channel_io.h"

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

// The console's free-form line limit.
inline constexpr int free_form_line_limit = 80;

// One free-form record: items are added in order, `end` writes the record (and
// any record that an overlong line had to begin) to the channel with CR LF.
class FreeFormRecord {
 public:
  explicit FreeFormRecord(RecordSink& channel);
  void add_text(std::string_view bytes);
  void add_integer(std::int32_t value);
  void add_single(float value);
  void add_double(double value);
  void end();

 private:
  enum class Item { none, text, number };
  // Ends the line as a record and begins a new one.
  void break_line();
  // A blank, on a new line when this one is full.
  void append_blank();
  // Reserves `width` columns for a number's field, on a new line when fewer
  // are left, and returns where the field goes.
  char* append_field(int width);

  RecordSink& channel_;
  char line_[free_form_line_limit + 2];
  int length_ = 0;
  bool at_record_start_ = true;
  Item previous_ = Item::none;
};

// One record of a result file: the first value in the 8-wide fixed-point field,
// then for each further value a blank and its 11-wide exponent field, then CR LF.
// `values` holds two or three values.
void write_result_record(RecordSink& channel, std::span<const double> values);

// The console channel (6) that free-form console records of the smoothing core
// go to. The driver connects it at start-up; until then records are discarded.
void set_console_channel(RecordSink* channel);
RecordSink& console_channel();

}  // namespace adasmooth
