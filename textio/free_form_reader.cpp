// Free-form read statements: records from the channel's bytes, then values from the records.
#include "textio/free_form_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "textio/number_text.h"
#include "textio/plain_pairs.h"

namespace adasmooth {

namespace {

constexpr std::size_t initial_record_capacity = 64 * 1024;
constexpr std::size_t read_chunk = 256 * 1024;
constexpr std::size_t default_max_record_length = std::size_t{1} << 30;
constexpr char end_of_file_byte = 0x1A;
// read_plain_pairs reads the file in steps of this size, each one while the
// records of the step before are parsed: enough records to keep every thread
// busy, few enough bytes to stay in the caches between the read and the parse.
constexpr std::size_t plain_pairs_step = std::size_t{2} << 20;
// Its buffer: a few steps, so that the pending bytes move to the front rarely.
constexpr std::size_t plain_pairs_buffer = 4 * plain_pairs_step;

bool is_end_of_file_record(const char* record, std::size_t length) {
  return length == 1 && record[0] == end_of_file_byte;
}

// Drops the one carriage return that may end a record.
std::size_t without_carriage_return(const char* record, std::size_t length) {
  return length > 0 && record[length - 1] == '\r' ? length - 1 : length;
}

// The input state of one channel: the record buffer and the bytes read ahead.
class RecordInput {
 public:
  enum class Got { record, end, failed };

  RecordInput(ByteSource& source, std::size_t max_record_length)
      : source(source),
        record_capacity(std::min(initial_record_capacity, max_record_length)),
        max_record_length(max_record_length),
        size(record_capacity + read_chunk),
        data(std::make_unique_for_overwrite<char[]>(size)) {}

  // Delivers the next record (without its line feed and carriage return) as
  // [begin, begin + length), valid until the next call. end at the end of the
  // file or at a record holding only 0x1A; failed with `condition` set.
  Got next_record(const char*& begin, std::size_t& length);

  // Passes over the next record without keeping it, so that a record of any
  // length costs no memory. Same outcomes as next_record.
  Got skip_record();

  // Makes the buffer hold at least `bytes` and moves the pending bytes to its
  // front; false when it cannot grow.
  bool grow_to(std::size_t bytes);

  // Reads up to `want` bytes behind the pending ones, within the buffer as it
  // is, until they are read, the file ends or a read is refused; a refusal is
  // kept for the next read_more, which needs the bytes that it did not give.
  void read_into_room(std::size_t want);

  // Moves the pending bytes to the front of the buffer when fewer than `room`
  // bytes are left behind them; gives how far they moved.
  std::size_t compact_for(std::size_t room);

  ByteSource& source;
  std::size_t record_capacity;  // the longest record the buffer holds
  std::size_t max_record_length;
  std::size_t size;  // record_capacity plus room for one chunk
  std::unique_ptr<char[]> data;
  std::size_t pos = 0;   // first byte not yet delivered
  std::size_t fill = 0;  // end of the bytes read
  bool source_ended = false;
  bool past_end_record = false;  // a 0x1A record ended the file
  bool at_file_start = true;     // the byte-order mark not yet looked for
  int kept_read_error = 0;       // a refused read of read_into_room, not yet reported
  // The whole records read ahead for read_plain_pairs, cut into pieces.
  std::vector<RecordPiece> pieces;
  Condition condition = Condition::none;
  int system_error = 0;
  std::int64_t records = 0;  // records delivered or passed over so far
  ReadPlace failed_at;
  StatementObserver* observer = nullptr;
  std::size_t storage_bytes = 0;  // the buffer that could not be had

 private:
  // A record that does not fit: its number, where it passes the limit, and
  // its first bytes.
  Got too_long(const char* record, std::size_t raw_length) {
    failed_at = {records + 1, max_record_length + 1, {record, raw_length}};
    return fail(Condition::record_too_long);
  }
  Got fail(Condition c, int error = 0) {
    condition = c;
    system_error = error;
    return Got::failed;
  }
  Got deliver(const char* record, std::size_t raw_length, const char*& begin, std::size_t& length);
  Got pass_byte_order_mark();
  Got make_room(std::size_t kept);
  Got read_more();
};

RecordInput::Got RecordInput::deliver(const char* record, std::size_t raw_length,
                                      const char*& begin, std::size_t& length) {
  if (raw_length > max_record_length) return too_long(record, raw_length);
  length = without_carriage_return(record, raw_length);
  begin = record;
  if (is_end_of_file_record(record, length)) {
    past_end_record = true;
    return Got::end;
  }
  ++records;
  return Got::record;
}

// An editor may open a text file with the UTF-8 byte-order mark EF BB BF,
// which is no part of its first record. Reads only as far as the bytes can
// still be the mark, so a short first record from a pipe is not held back.
RecordInput::Got RecordInput::pass_byte_order_mark() {
  at_file_start = false;
  static constexpr char mark[] = {'\xEF', '\xBB', '\xBF'};
  for (;;) {
    const std::size_t pending = std::min(fill - pos, sizeof mark);
    if (std::memcmp(data.get() + pos, mark, pending) != 0) return Got::record;
    if (pending == sizeof mark) {
      pos += sizeof mark;
      return Got::record;
    }
    if (source_ended) return Got::record;
    if (read_more() == Got::failed) return Got::failed;
  }
}

RecordInput::Got RecordInput::next_record(const char*& begin, std::size_t& length) {
  if (past_end_record) return Got::end;
  if (at_file_start && pass_byte_order_mark() == Got::failed) return Got::failed;
  std::size_t searched = 0;  // bytes of the pending record known to hold no line feed
  for (;;) {
    char* const first = data.get() + pos;
    const std::size_t pending = fill - pos;
    if (auto* lf = static_cast<char*>(std::memchr(first + searched, '\n', pending - searched))) {
      const auto raw_length = static_cast<std::size_t>(lf - first);
      pos += raw_length + 1;
      return deliver(first, raw_length, begin, length);
    }
    searched = pending;
    if (source_ended) {
      if (pending == 0) return Got::end;
      pos = fill;
      return deliver(first, pending, begin, length);
    }
    if (pending > max_record_length) return too_long(first, pending);
    if (make_room(pending) == Got::failed) return Got::failed;
    if (read_more() == Got::failed) return Got::failed;
  }
}

RecordInput::Got RecordInput::skip_record() {
  if (past_end_record) return Got::end;
  if (at_file_start && pass_byte_order_mark() == Got::failed) return Got::failed;
  // Bytes are thrown away once more than two of them are pending: such a
  // record can no longer be the 0x1A record (0x1A and perhaps a carriage return).
  bool dropped = false;
  for (;;) {
    char* const first = data.get() + pos;
    const std::size_t pending = fill - pos;
    if (auto* lf = static_cast<char*>(std::memchr(first, '\n', pending))) {
      const auto raw_length = static_cast<std::size_t>(lf - first);
      pos += raw_length + 1;
      if (!dropped && is_end_of_file_record(first, without_carriage_return(first, raw_length))) {
        past_end_record = true;
        return Got::end;
      }
      ++records;
      return Got::record;
    }
    if (source_ended) {
      if (pending == 0 && !dropped) return Got::end;
      pos = fill;
      if (!dropped && is_end_of_file_record(first, without_carriage_return(first, pending))) {
        past_end_record = true;
        return Got::end;
      }
      ++records;
      return Got::record;
    }
    if (pending > 2) {
      dropped = true;
      pos = fill = 0;
    }
    if (read_more() == Got::failed) return Got::failed;
  }
}

// Makes the record buffer hold at least `kept` bytes (kept <= max_record_length),
// doubling it, so that a whole chunk fits behind the pending bytes; fails with
// out_of_memory when the system has no room for the larger buffer.
RecordInput::Got RecordInput::make_room(std::size_t kept) {
  std::size_t capacity = record_capacity;
  while (capacity < kept) {
    capacity = capacity > max_record_length / 2 ? max_record_length : capacity * 2;
  }
  if (capacity == record_capacity) return Got::record;
  const std::size_t new_size = capacity + read_chunk;
  std::unique_ptr<char[]> grown;
  try {
    grown = std::make_unique_for_overwrite<char[]>(new_size);
  } catch (const std::bad_alloc&) {
    storage_bytes = new_size;
    return fail(Condition::out_of_memory);
  }
  std::memcpy(grown.get(), data.get() + pos, fill - pos);
  fill -= pos;
  pos = 0;
  data = std::move(grown);
  size = new_size;
  record_capacity = capacity;
  return Got::record;
}

bool RecordInput::grow_to(std::size_t bytes) {
  if (size < bytes) {
    std::unique_ptr<char[]> grown;
    try {
      grown = std::make_unique_for_overwrite<char[]>(bytes);
    } catch (const std::bad_alloc&) {
      return false;
    }
    std::memcpy(grown.get(), data.get() + pos, fill - pos);
    fill -= pos;
    pos = 0;
    data = std::move(grown);
    size = bytes;
  }
  compact_for(size);
  return true;
}

void RecordInput::read_into_room(std::size_t want) {
  const std::size_t end = std::min(size, fill + want);
  while (fill < end && !source_ended && kept_read_error == 0) {
    const ByteReadResult got = source.read_bytes(data.get() + fill, end - fill);
    if (got.error != 0) {
      kept_read_error = got.error;
    } else if (got.count == 0) {
      source_ended = true;
    }
    fill += got.count;
  }
}

std::size_t RecordInput::compact_for(std::size_t room) {
  const std::size_t moved = pos;
  if (moved == 0 || size - fill >= room) return 0;
  std::memmove(data.get(), data.get() + pos, fill - pos);
  fill -= pos;
  pos = 0;
  return moved;
}

// Moves the pending bytes to the front and reads as many more as fit.
RecordInput::Got RecordInput::read_more() {
  if (kept_read_error != 0) return fail(Condition::read_error, kept_read_error);
  if (pos > 0) {
    const std::size_t pending = fill - pos;
    std::memmove(data.get(), data.get() + pos, pending);
    pos = 0;
    fill = pending;
  }
  const ByteReadResult got = source.read_bytes(data.get() + fill, size - fill);
  if (got.error != 0) return fail(Condition::read_error, got.error);
  if (got.count == 0) source_ended = true;
  fill += got.count;
  return Got::record;
}

}  // namespace

// The channel's state as RecordReader holds it; only read_statement reaches it.
struct RecordReader::State final : RecordInput {
  using RecordInput::RecordInput;
};

RecordReader::RecordReader(ByteSource& source) : RecordReader(source, default_max_record_length) {}

RecordReader::RecordReader(ByteSource& source, std::size_t max_record_length)
    : state_(std::make_unique<State>(source, std::max<std::size_t>(max_record_length, 1))) {}

RecordReader::~RecordReader() = default;

ReadPlace RecordReader::failure_place() const { return state_->failed_at; }

void RecordReader::set_observer(StatementObserver* observer) { state_->observer = observer; }

namespace {

// The statement's buffer for quoted text, and the longest text value of any
// form: 2049 characters, one byte of the 2050 kept free. The limit belongs to
// the input format, not to the variables, so it does not follow the 1024
// characters that a text variable keeps: a text of 1500 characters is read
// and cut to 1024, one of 2050 or more is a syntax error (59), never cut.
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
  Statement(RecordInput& input, bool wants_end) : input_(input), wants_end_(wants_end) {}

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
    input_.failed_at = {input_.records, value_start_ + 1, {record_, length_}};
    return false;
  }
  bool stop_at_end() {
    if (wants_end_) {
      outcome_ = {ReadStatus::end, Condition::none, 0};
    } else {
      outcome_ = {ReadStatus::failed, Condition::end_of_file, 0};
      input_.failed_at = {input_.records, 0, {}};
    }
    return false;
  }

  RecordInput& input_;
  bool wants_end_;
  ReadOutcome outcome_;
  const char* record_ = nullptr;
  std::size_t length_ = 0;
  std::size_t at_ = 0;
  std::int32_t repeats_left_ = 0;
  Value repeated_;
  std::size_t value_start_ = 0;  // where the value being read began on record_
  std::int64_t first_record_ = 0;
  std::int32_t filled_ = 0;
  std::int32_t nulls_ = 0;
  bool slash_ = false;
  char text_[value_buffer_size];  // quoted text, its delimiters undone
};

bool Statement::next_record() {
  switch (input_.next_record(record_, length_)) {
    case RecordInput::Got::record:
      at_ = 0;
      value_start_ = 0;
      return true;
    case RecordInput::Got::end:
      return stop_at_end();
    case RecordInput::Got::failed:
      break;
  }
  // The record source has marked the place itself.
  outcome_ = {ReadStatus::failed, input_.condition, input_.system_error, input_.storage_bytes};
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
  switch (variable.kind) {
    case ReadVariable::Kind::text:
      // A repeated value for a text variable must be quoted.
      if (value.form != Form::quoted && value.form != Form::unquoted) {
        return stop(Condition::syntax_error);
      }
      store_text(*static_cast<TextValue*>(variable.storage), value.first,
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
      *static_cast<std::int32_t*>(variable.storage) = integer;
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
      *static_cast<double*>(variable.storage) = real;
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
    if (variable.kind != ReadVariable::Kind::real) return false;
  double values[fast_path_variables];
  const char* const end = read_plain_values(record_, record_ + length_, values, variables.size());
  if (end == nullptr) return false;
  for (std::size_t i = 0; i != variables.size(); ++i) {
    *static_cast<double*>(variables[i].storage) = values[i];
  }
  at_ = static_cast<std::size_t>(end - record_);
  filled_ = static_cast<std::int32_t>(variables.size());
  return true;
}

ReadOutcome Statement::run(std::span<const ReadVariable> variables) {
  if (!next_record()) return outcome_;
  first_record_ = input_.records;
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
      if (!read_value(variable.kind, value)) return outcome_;
    }
    if (!fill(variable, value)) return outcome_;
    ++(value.form == Form::null ? nulls_ : filled_);
  }
  return outcome_;
}

StatementTrace Statement::trace() const {
  StatementTrace trace{.first_record = first_record_,
                       .last_record = input_.records,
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

namespace {

// The end of the whole records among bytes [first, last) of `buffer`: just
// past the last line feed, or `first`.
std::size_t whole_records_end(const char* buffer, std::size_t first, std::size_t last) {
  while (last != first && buffer[last - 1] != '\n') --last;
  return last;
}

}  // namespace

PlainPairsRead read_plain_pairs(RecordReader& input, double* x, double* y, std::size_t limit) {
  RecordInput& state = *input.state_;
  if (state.past_end_record || limit == 0) return {};
  if (state.pieces.empty()) {
    // Nothing read ahead (the first call, or a step that found no room): one
    // step now, on this thread alone.
    if (!state.grow_to(plain_pairs_buffer)) return {};
    state.read_into_room(plain_pairs_step);
    cut_into_pieces(state.data.get(), state.pos,
                    whole_records_end(state.data.get(), state.pos, state.fill), state.pieces);
    if (state.pieces.empty()) return {};
  }
  // The next step is read and cut while these pieces are parsed: the read
  // only writes behind the pending bytes, which the pieces lie within.
  const std::size_t cut = state.pieces.back().last;
  std::vector<RecordPiece> next;
  const auto read_next_step = [&] {
    state.read_into_room(plain_pairs_step);
    cut_into_pieces(state.data.get(), cut, whole_records_end(state.data.get(), cut, state.fill),
                    next);
  };
  const PlainPairsTaken taken = parse_plain_pairs(
      state.data.get(), state.pieces, state.max_record_length, x, y, limit, read_next_step);
  state.pos = taken.end;
  // Each pair taken is one record, counted as a read statement would count it,
  // so that a failure later in the file names its record rightly.
  state.records += static_cast<std::int64_t>(taken.pairs);
  state.pieces = std::move(next);
  if (!taken.all_taken || taken.pairs == limit) {
    state.pieces.clear();
    return {taken.pairs, false};
  }
  if (const std::size_t moved = state.compact_for(plain_pairs_step); moved != 0) {
    for (RecordPiece& piece : state.pieces) {
      piece.first -= moved;
      piece.last -= moved;
    }
  }
  const bool more = !state.pieces.empty() ||
                    (!state.source_ended && state.kept_read_error == 0 && state.fill < state.size);
  if (!more) state.pieces.clear();
  return {taken.pairs, more};
}

ReadOutcome read_statement(RecordReader& input, std::span<const ReadVariable> variables,
                           bool wants_end) {
  RecordInput& state = *input.state_;
  if (variables.empty()) {
    switch (state.skip_record()) {
      case RecordInput::Got::record:
        return {};
      case RecordInput::Got::end:
        if (wants_end) return {ReadStatus::end, Condition::none, 0};
        state.failed_at = {state.records, 0, {}};
        return {ReadStatus::failed, Condition::end_of_file, 0};
      case RecordInput::Got::failed:
        break;
    }
    return {ReadStatus::failed, state.condition, state.system_error, state.storage_bytes};
  }
  Statement statement(state, wants_end);
  const ReadOutcome outcome = statement.run(variables);
  if (state.observer != nullptr) state.observer->statement_ended(statement.trace(), outcome);
  return outcome;
}

}  // namespace adasmooth
