// Free-form read statements: records, separators, nulls, repeats and the value forms of the input files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "textio/plain_pairs.h"  // the run loads its pairs through both
#include "textio/record_reader.h"

namespace adasmooth {

// A text variable: 1024 characters, filled left-aligned and padded with blanks.
inline constexpr std::size_t text_value_length = 1024;
using TextValue = std::array<char, text_value_length>;

// One variable of a read statement: its kind and where its value goes.
// `kind` names the alternative that `storage` holds; the factories set both.
struct ReadVariable {
  // In the order of the storage's alternatives.
  enum class Kind { text, integer, real };
  std::variant<TextValue*, std::int32_t*, double*> storage;

  static ReadVariable text(TextValue& value) { return {&value}; }
  static ReadVariable integer(std::int32_t& value) { return {&value}; }
  static ReadVariable real(double& value) { return {&value}; }

  Kind kind() const { return static_cast<Kind>(storage.index()); }

  // The variable of its kind; asking for another kind is a fault of the
  // caller and throws std::bad_variant_access.
  TextValue& text_value() const { return *std::get<TextValue*>(storage); }
  std::int32_t& integer_value() const { return *std::get<std::int32_t*>(storage); }
  double& real_value() const { return *std::get<double*>(storage); }
};

// What one read statement with variables did, for a watcher of the statements
// (the check of a run's input). `first_record` is the number of the record it
// began with (0 when the file ended first), `last_record` that of the record it
// ended on; `rest` is what it left unread of that record (empty unless it was
// done); `filled` counts the variables that got a value, `nulls` those that a
// null value passed over; `slash` tells that a slash ended its values early.
// `record` is the whole of the last record (empty unless it was done).
// `value_record` is the record where the last value read began: a quoted
// text that runs on to later records began before `last_record`.
struct StatementTrace {
  std::int64_t first_record = 0;
  std::int64_t last_record = 0;
  std::int64_t value_record = 0;
  std::string_view record;
  std::string_view rest;
  std::int32_t filled = 0;
  std::int32_t nulls = 0;
  bool slash = false;
};

class StatementObserver {
 public:
  virtual void statement_ended(const StatementTrace& trace, const ReadOutcome& outcome) = 0;

 protected:
  ~StatementObserver() = default;
};

// One free-form read statement: begins at the next record of `input`, fills
// `variables` in order and discards the rest of its last record. A statement
// with no variables consumes exactly one record.
//
// Returns done; or end when the file ends before the statement is done and
// `wants_end` is set; or failed with its condition (end_of_file when the file
// ends and `wants_end` is not set, syntax_error, conversion_error,
// record_too_long or read_error, or out_of_memory when the record buffer
// cannot grow to hold a record). Variables filled before the end or the
// failure keep their new values; the others keep their old ones. The caller
// reports a failure: this function never ends the run itself. A UTF-8
// byte-order mark that opens the file is passed over before its first record.
ReadOutcome read_statement(RecordReader& input, std::span<const ReadVariable> variables,
                           bool wants_end);

}  // namespace adasmooth
