// Numbers of free-form input: the syntax of their characters and their conversion to integers and doubles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textio/condition.h"

namespace adasmooth {

// The decimal digits 0 to 9, and nothing else whatever the locale: the one
// digit test of the text layer.
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The blanks that separate values: space and tab.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Characters that end a number: blank, tab, comma, slash, right parenthesis, asterisk.
bool ends_number(char c);

// The outcome of scanning a number that begins at `first`. `end` is the first
// character past the number (a character for which ends_number holds, or `last`).
// `condition` is syntax_error when the characters break the number syntax: a
// character other than digits, signs, the period and the exponent letters D E Q
// (either case); a sign right after a sign; a second period; a second exponent
// letter, or one with no digit since the start or the last sign; or no digit
// since the start or the last sign at the end. A number with neither a period
// nor an exponent letter is of integer form, any other of real form.
struct ScannedNumber {
  const char* end;
  bool real_form;
  Condition condition;
};
ScannedNumber scan_number(const char* first, const char* last);

// An integer-form number [first, last): an optional leading sign, then digits.
// Gives conversion_error for a sign anywhere else, no digit, or a value outside
// the 4-byte range; `value` is set only on success.
Condition convert_integer_form(const char* first, const char* last, std::int32_t& value);

// A scanned number [first, last) to the nearest double, ties to even, whatever
// the number of digits. Accepts an optional sign, a mantissa of digits with at
// most one period and at least one digit, and an optional exponent: a letter
// D E Q (either case) with an optional sign and digits, or a sign and digits
// right after the mantissa (1.5-3 is 1.5E-3). A letter with nothing after it
// is no exponent (1E is 1). Gives conversion_error when anything else follows
// (1+2+3) or the value lies beyond the largest finite double; a value below the
// smallest subnormal is a zero with the number's sign. `value` is set only on
// success.
Condition convert_real(const char* first, const char* last, double& value);

// A scanned number for a 4-byte integer variable: an integer-form number as by
// convert_integer_form; a real-form one converted as by convert_real and then
// truncated toward zero, conversion_error when that lies outside the 4-byte range.
Condition convert_to_integer(const char* first, const char* last, bool real_form,
                             std::int32_t& value);

// Reads the plain number that begins at `first`: an optional minus sign, digits
// with at most one period and at least one digit, then an optional exponent (e
// or E, an optional sign, digits; a letter without digits after it is left
// unread). Gives the end of what was read, with `value` the nearest double
// (ties to even); or nullptr when [first, last) does not begin with such a
// number or its value is out of range. It is std::from_chars, which is
// correctly rounded, with the forms that are not plain numbers (inf, nan)
// turned away; free_form_reader_bench times it against std::from_chars alone.
const char* read_plain_real(const char* first, const char* last, double& value);

// Reads `count` plain numbers (read_plain_real) from the start of the record
// [first, last) into values[0..count-1]: each after blanks or tabs, each after
// the first also after at most one comma among them, and each ended by the
// end of the record, a blank, a tab or a comma. Gives the end of the last
// number read; or nullptr, with `values` unspecified, when the record does
// not begin so, for example when a value would lie on a later record. This is
// the everyday data record, whose meaning needs none of the full grammar.
inline const char* read_plain_values(const char* first, const char* last, double* values,
                                     std::size_t count) {
  const char* p = first;
  for (std::size_t i = 0; i != count; ++i) {
    while (p != last && is_blank(*p)) ++p;
    if (i > 0 && p != last && *p == ',') {  // the comma after the previous value
      ++p;
      while (p != last && is_blank(*p)) ++p;
    }
    if (p == last) return nullptr;
    p = read_plain_real(p, last, values[i]);
    if (p == nullptr || (p != last && !is_blank(*p) && *p != ',')) return nullptr;
  }
  return p;
}

}  // namespace adasmooth
