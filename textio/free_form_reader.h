// Free-form read statements: records, separators, nulls, repeats and the value forms of the input files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "textio/channel_io.h"
#include "textio/condition.h"

namespace adasmooth {

// A text variable: 1024 characters, filled left-aligned and padded with blanks.
inline constexpr std::size_t text_value_length = 1024;
using TextValue = std::array<char, text_value_length>;

// One variable of a read statement: its kind and where its value goes.
struct ReadVariable {
  enum class Kind { text, integer, real };
  Kind kind;
  void* storage;

  static ReadVariable text(TextValue& value) { return {Kind::text, &value}; }
  static ReadVariable integer(std::int32_t& value) { return {Kind::integer, &value}; }
  static ReadVariable real(double& value) { return {Kind::real, &value}; }
};

enum class ReadStatus { done, end, failed };

// How a read statement ended. `condition` is set when it failed; `system_error`
// holds the system's code when the failure was a refused read (read_error);
// `storage_bytes` the size of the record buffer that could not be had
// (out_of_memory).
struct ReadOutcome {
  ReadStatus status = ReadStatus::done;
  Condition condition = Condition::none;
  int system_error = 0;
  std::size_t storage_bytes = 0;
};

// Where the last failed read statement of a reader stopped. `record_number`
// counts the file's records from 1, as an editor numbers lines; `column` (from
// 1) is where the value that the statement could not read begins, or just past
// the limit for a record too long, or 0 when the file ended first (then
// `record_number` is that of the last record, 0 for a file of no record).
// `text` is that record as read, without its line end; it stays valid until
// the next statement on the reader.
struct ReadPlace {
  std::int64_t record_number = 0;
  std::size_t column = 0;
  std::string_view text;
};

// What one read statement with variables did, for a watcher of the statements
// (the check of a run's input). `first_record` is the number of the record it
// began with (0 when the file ended first), `last_record` that of the record it
// ended on; `rest` is what it left unread of that record (empty unless it was
// done); `filled` counts the variables that got a value, `nulls` those that a
// null value passed over; `slash` tells that a slash ended its values early.
// `record` is the whole of the last record (empty unless it was done).
struct StatementTrace {
  std::int64_t first_record = 0;
  std::int64_t last_record = 0;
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

// What read_plain_pairs took: `pairs` records; `more` when every record that
// it looked at was taken and the file may hold more, so that it may be called
// again.
struct PlainPairsRead {
  std::size_t pairs = 0;
  bool more = false;
};

// The input state of one channel, from its opening to its closing: the record
// buffer (which grows by doubling and is kept for later records) and the bytes
// read from the file ahead of the records delivered so far.
class RecordReader {
 public:
  explicit RecordReader(ByteSource& source);
  // As above, with a record length limit other than the usual 1 GiB: a record
  // of more than `max_record_length` bytes fails with record_too_long.
  RecordReader(ByteSource& source, std::size_t max_record_length);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Where the last failed statement stopped; see ReadPlace.
  ReadPlace failure_place() const;

  // Every later statement with variables reports to `observer` as it ends;
  // nullptr (the default) stops that.
  void set_observer(StatementObserver* observer);

  friend ReadOutcome read_statement(RecordReader& input, std::span<const ReadVariable> variables,
                                    bool wants_end);
  friend PlainPairsRead read_plain_pairs(RecordReader& input, double* x, double* y,
                                         std::size_t limit);

 private:
  // The record buffer and the bytes read ahead; read_statement and
  // read_plain_pairs are its only users.
  struct State;
  std::unique_ptr<State> state_;
};

// One free-form read statement: begins at the next record of `input`, fills
// `variables` in order and discards the rest of its last record. A statement
// with no variables consumes exactly one record.
//
// Returns done; or end when the file ends before the statement is done and
// `wants_end` is set; or failed with its condition (24 when the file ends and
// `wants_end` is not set, 59, 64, 22 or 39, or 69 when the record buffer
// cannot grow to hold a record). Variables filled before the end or the
// failure keep their new values; the others keep their old ones. The caller
// reports a failure: this function never ends the run itself. A UTF-8
// byte-order mark that opens the file is passed over before its first record.
ReadOutcome read_statement(RecordReader& input, std::span<const ReadVariable> variables,
                           bool wants_end);

// Takes, from the next record on, the records that are plain pairs
// (read_plain_pair in plain_pairs.h), at most `limit`: record k of them goes
// to x[k] and y[k], exactly as a read statement of those two reals would fill
// them, each statement consuming its one record. One call parses the whole
// records of one step of the file (a few MiB) on the parallel runtime's
// threads while it reads the next step; call it again while `more` says so.
// It stops at the first record that it cannot take, which is left with
// everything after it for read_statement, and at the last line feed of the
// file (a last record without one is left too). A read that the system
// refuses while it reads ahead is kept: the read statement that needs the
// bytes beyond those read fails with it (read_error), as it would have failed
// reading them itself. Positions of x and y from the pairs taken on may have
// been written and set back to 0.0 (parse_plain_pairs).
PlainPairsRead read_plain_pairs(RecordReader& input, double* x, double* y, std::size_t limit);

}  // namespace adasmooth
