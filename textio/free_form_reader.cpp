// Free-form read statements: the values of a statement from the records of its channel.
#include "textio/free_form_reader.h"

#include <algorithm>
#include <cstring>

#include "textio/number_text.h"

namespace adasmooth {

namespace {

// The statement's buffer for quoted text, and the longest text value of any
// form: 2049 characters, one byte of the 2050 kept free. The limit belongs to
// the input format, not to the variables, so it does not follow the 1024
// characters that a text variable keeps: a text of 1500 characters is read
// and cut to 1024, one of 2050 or more is a syntax error, never cut.
constexpr std::size_t value_buffer_size = 2050;
constexpr std::size_t max_text_length = value_buffer_size - 1;

// The two-real statement of an everyday data record is tried on its own first;
// statements of more variables than this always take the full grammar.
constexpr std::size_t fast_path_variables = 4;

bool ends_unquoted_text(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == '\0';
}

bool ends_logical(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/' || c == ')'; }

bool is_logical_letter(char c) { return c == 'T' || c == 't' || c == 'F' || c == 'f'; }

void store_text(TextValue& target, const char* text, std::size_t length) {
  const std::size_t kept = std::min(length, target.size());
  std::memcpy(target.data(), text, kept);
  std::fill(target.begin() + static_cast<std::ptrdiff_t>(kept), target.end(), ' ');
}

// One read statement from its first record to its last variable.
class Statement {
 public:
  Statement(RecordReader& input, bool wants_end) : input_(input), wants_end_(wants_end) {}

  ReadOutcome run(std::span<const ReadVariable> variables);
  StatementTrace trace() const;

 private:
  enum class Form { null, quoted, unquoted, logical, number };
  // A value as read; text and number characters stay where they are (the record
  // or the value buffer) until the variable is filled.
  struct Value {
    Form form = Form::null;
    const char* first = nullptr;
    const char* last = nullptr;
    bool real_form = false;  // number
    bool converted = false;  // number already read as the double `real`
    double real = 0;
    bool truth = false;  // logical
  };
  enum class Found { value, null_value, slash };

  bool next_record();
  bool seek(bool first_search, Found& found);
  bool comma_before(std::size_t at) const;
  bool read_value(ReadVariable::Kind kind, Value& value);
  bool read_number_kind_value(bool for_real, bool repeat_allowed, Value& value);
  bool read_repeat(const char* count_first, const char* star, bool real_form, Value& value);
  bool read_quoted(Value& value);
  bool fill(const ReadVariable& variable, const Value& value);
  bool try_plain_reals(std::span<const ReadVariable> variables);

  // A value that cannot be read: the place is the value's start.
  bool stop(Condition condition) {
    outcome_ = {ReadStatus::failed, condition, 0};
    input_.set_failure_place({input_.records(), value_start_ + 1, {record_, length_}});
    return false;
  }
  bool stop_at_end() {
    if (wants_end_) {
      outcome_ = {ReadStatus::end, Condition::none, 0};
    } else {
      outcome_ = {ReadStatus::failed, Condition::end_of_file, 0};
      input_.set_failure_place({input_.records(), 0, {}});
    }
    return false;
  }

  RecordReader& input_;
  bool wants_end_;
  ReadOutcome outcome_;
  const char* record_ = nullptr;
  std::size_t length_ = 0;
  std::size_t at_ = 0;
  std::int32_t repeats_left_ = 0;
  Value repeated_;
  std::size_t value_start_ = 0;  // where the value being read began on record_
  std::int64_t first_record_ = 0;
  std::int64_t value_record_ = 0;  // the record where the last value began
  std::int32_t filled_ = 0;
  std::int32_t nulls_ = 0;
  bool slash_ = false;
  char text_[value_buffer_size];  // quoted text, its delimiters undone
};

bool Statement::next_record() {
  switch (input_.next_record(record_, length_)) {
    case RecordReader::Got::record:
      at_ = 0;
      value_start_ = 0;
      return true;
    case RecordReader::Got::end:
      return stop_at_end();
    case RecordReader::Got::failed:
      break;
  }
  // The record source has marked the place itself.
  outcome_ = input_.failure();
  return false;
}

// Whether the nearest non-blank character before position `at` of the record is a comma.
bool Statement::comma_before(std::size_t at) const {
  while (at > 0 && is_blank(record_[at - 1])) --at;
  return at > 0 && record_[at - 1] == ',';
}

// Finds what the next variable gets: a value beginning at at_, a null value
// (its comma consumed), or the slash that ends the statement's values.
bool Statement::seek(bool first_search, Found& found) {
  bool record_started = first_search;
  bool comma_passed = false;
  for (;;) {
    while (at_ < length_ && is_blank(record_[at_])) ++at_;
    if (at_ == length_) {
      if (!next_record()) return false;
      record_started = true;
      continue;
    }
    const char c = record_[at_];
    if (c == ',') {
      const bool null = record_started || comma_passed || comma_before(at_);
      ++at_;
      if (null) {
        found = Found::null_value;
        return true;
      }
      comma_passed = true;
      continue;
    }
    found = c == '/' ? Found::slash : Found::value;
    return true;
  }
}

bool Statement::read_value(ReadVariable::Kind kind, Value& value) {
  if (kind != ReadVariable::Kind::text) {
    return read_number_kind_value(kind == ReadVariable::Kind::real, true, value);
  }

  const char* const first = record_ + at_;
  const char* const last = record_ + length_;
  if (*first == '\'' || *first == '"') return read_quoted(value);
  const char* p = first;
  while (p != last && is_digit(*p)) ++p;
  if (p != first && p != last && *p == '*') return read_repeat(first, p, false, value);

  // The first character belongs to the text whatever it is; only NUL can be
  // both the end of one text and the start of the next.
  p = first + 1;
  while (p != last && !ends_unquoted_text(*p)) ++p;
  if (static_cast<std::size_t>(p - first) > max_text_length) return stop(Condition::syntax_error);
  value = {Form::unquoted, first, p};
  at_ = static_cast<std::size_t>(p - record_);
  return true;
}

// A value for an integer or real variable, or the value of a repeat (which is
// read the same way for every kind of variable; it cannot be a repeat itself).
// A value that only a real variable takes (`for_real`) is converted at once
// when it is a plain number, sparing a second pass over its digits.
bool Statement::read_number_kind_value(bool for_real, bool repeat_allowed, Value& value) {
  const char* const first = record_ + at_;
  const char* const last = record_ + length_;
  if (for_real) {
    double real;
    const char* const end = read_plain_real(first, last, real);
    if (end != nullptr && (end == last || (ends_number(*end) && *end != '*'))) {
      value = {.form = Form::number,
               .first = first,
               .last = end,
               .real_form = true,
               .converted = true,
               .real = real};
      at_ = static_cast<std::size_t>(end - record_);
      return true;
    }
  }
  const char c = *first;
  if (c == '\'' || c == '"') return read_quoted(value);
  if (is_logical_letter(c) || (c == '.' && first + 1 != last && is_logical_letter(first[1]))) {
    const char* p = first + 1;
    while (p != last && !ends_logical(*p)) ++p;
    const char letter = c == '.' ? first[1] : c;
    value = {
        .form = Form::logical, .first = first, .last = p, .truth = letter == 'T' || letter == 't'};
    at_ = static_cast<std::size_t>(p - record_);
    return true;
  }
  // A parenthesis cannot begin a number; a parenthesised pair is not read.
  if (c == '(' || c == ')') return stop(Condition::syntax_error);

  const ScannedNumber number = scan_number(first, last);
  if (number.condition != Condition::none) return stop(number.condition);
  if (number.end != last && *number.end == '*') {
    if (!repeat_allowed) return stop(Condition::syntax_error);
    return read_repeat(first, number.end, number.real_form, value);
  }
  value = {.form = Form::number, .first = first, .last = number.end, .real_form = number.real_form};
  at_ = static_cast<std::size_t>(number.end - record_);
  return true;
}

// A repeat r*value or r*: the value for this variable, and r - 1 more to come.
bool Statement::read_repeat(const char* count_first, const char* star, bool real_form,
                            Value& value) {
  std::int32_t count;
  if (real_form || convert_integer_form(count_first, star, count) != Condition::none) {
    return stop(Condition::conversion_error);
  }
  at_ = static_cast<std::size_t>(star + 1 - record_);
  if (at_ == length_ || is_blank(record_[at_]) || record_[at_] == ',') {
    if (at_ != length_) ++at_;  // that one blank, tab or comma goes with the nulls
    value = {};
  } else if (!read_number_kind_value(false, false, value)) {
    return false;
  }
  repeated_ = value;
  repeats_left_ = std::max<std::int32_t>(count, 1) - 1;
  return true;
}

// Quoted text from the delimiter at at_, across records, into the value buffer.
bool Statement::read_quoted(Value& value) {
  const char delimiter = record_[at_++];
  std::size_t length = 0;
  for (;;) {
    if (at_ == length_) {
      if (!next_record()) return false;  // still open at the end of the file
      continue;
    }
    char c = record_[at_++];
    if (c == delimiter) {
      // A delimiter that ends its record closes the text: doubling does not
      // reach across records.
      if (at_ == length_ || record_[at_] != delimiter) break;
      ++at_;
    }
    if (length == max_text_length) return stop(Condition::syntax_error);
    text_[length++] = c;
  }
  value = {Form::quoted, text_, text_ + length};
  return true;
}

bool Statement::fill(const ReadVariable& variable, const Value& value) {
  if (value.form == Form::null) return true;
  switch (variable.kind()) {
    case ReadVariable::Kind::text:
      // A repeated value for a text variable must be quoted.
      if (value.form != Form::quoted && value.form != Form::unquoted) {
        return stop(Condition::syntax_error);
      }
      store_text(variable.text_value(), value.first,
                 static_cast<std::size_t>(value.last - value.first));
      return true;
    case ReadVariable::Kind::integer: {
      std::int32_t integer;
      if (value.form == Form::logical) {
        integer = value.truth ? -1 : 0;
      } else if (value.form != Form::number) {
        return stop(Condition::conversion_error);
      } else if (const Condition c =
                     convert_to_integer(value.first, value.last, value.real_form, integer);
                 c != Condition::none) {
        return stop(c);
      }
      variable.integer_value() = integer;
      return true;
    }
    case ReadVariable::Kind::real: {
      double real;
      if (value.form == Form::logical) {
        real = value.truth ? -1.0 : 0.0;
      } else if (value.converted) {
        real = value.real;
      } else if (value.form != Form::number) {
        return stop(Condition::conversion_error);
      } else if (const Condition c = convert_real(value.first, value.last, real);
                 c != Condition::none) {
        return stop(c);
      }
      variable.real_value() = real;
      return true;
    }
  }
  return stop(Condition::syntax_error);
}

// The everyday data record: every variable a real, every value a plain number
// on the first record, the values separated by blanks, tabs or one comma.
// Fills nothing and gives false for anything else (a null, a slash, 1.5+3, 1E,
// 1D3, a value out of range, a value on a later record), which the full
// grammar then reads from the start of the record.
bool Statement::try_plain_reals(std::span<const ReadVariable> variables) {
  if (variables.size() > fast_path_variables) return false;
  for (const ReadVariable& variable : variables)
    if (variable.kind() != ReadVariable::Kind::real) return false;
  double values[fast_path_variables];
  const char* const end = read_plain_values(record_, record_ + length_, values, variables.size());
  if (end == nullptr) return false;
  for (std::size_t i = 0; i != variables.size(); ++i) {
    variables[i].real_value() = values[i];
  }
  at_ = static_cast<std::size_t>(end - record_);
  filled_ = static_cast<std::int32_t>(variables.size());
  return true;
}

ReadOutcome Statement::run(std::span<const ReadVariable> variables) {
  if (!next_record()) return outcome_;
  first_record_ = input_.records();
  if (try_plain_reals(variables)) return outcome_;

  bool first_search = true;
  for (const ReadVariable& variable : variables) {
    Value value;
    if (repeats_left_ > 0) {
      value = repeated_;
      --repeats_left_;
    } else {
      Found found;
      if (!seek(first_search, found)) return outcome_;
      first_search = false;
      if (found == Found::slash) {
        slash_ = true;
        return outcome_;
      }
      if (found == Found::null_value) {
        ++nulls_;
        continue;
      }
      value_start_ = at_;
      value_record_ = input_.records();
      if (!read_value(variable.kind(), value)) return outcome_;
    }
    if (!fill(variable, value)) return outcome_;
    ++(value.form == Form::null ? nulls_ : filled_);
  }
  return outcome_;
}

StatementTrace Statement::trace() const {
  StatementTrace trace{.first_record = first_record_,
                       .last_record = input_.records(),
                       .value_record = value_record_ != 0 ? value_record_ : first_record_,
                       .record = {},
                       .rest = {},
                       .filled = filled_,
                       .nulls = nulls_,
                       .slash = slash_};
  // After an end or a failure the record may have moved in the buffer.
  if (outcome_.status == ReadStatus::done) {
    trace.record = {record_, length_};
    trace.rest = trace.record.substr(at_);
  }
  return trace;
}

}  // namespace

ReadOutcome read_statement(RecordReader& input, std::span<const ReadVariable> variables,
                           bool wants_end) {
  if (variables.empty()) {
    switch (input.skip_record()) {
      case RecordReader::Got::record:
        return {};
      case RecordReader::Got::end:
        if (wants_end) return {ReadStatus::end, Condition::none, 0};
        input.set_failure_place({input.records(), 0, {}});
        return {ReadStatus::failed, Condition::end_of_file, 0};
      case RecordReader::Got::failed:
        break;
    }
    return input.failure();
  }
  Statement statement(input, wants_end);
  const ReadOutcome outcome = statement.run(variables);
  if (StatementObserver* observer = input.observer(); observer != nullptr) {
    observer->statement_ended(statement.trace(), outcome);
  }
  return outcome;
}

}  // namespace adasmooth
