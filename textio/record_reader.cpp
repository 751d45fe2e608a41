// The input of one channel: its bytes cut into records, for the read statements and the block loader.
#include "textio/record_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace adasmooth {

namespace {

constexpr std::size_t initial_record_capacity = 64 * 1024;
constexpr std::size_t read_chunk = 256 * 1024;
constexpr std::size_t default_max_record_length = std::size_t{1} << 30;
constexpr char end_of_file_byte = 0x1A;

// A piece of whole records is about this long: small enough that the pieces
// of a block spread over every thread, and that a thread the system holds
// back delays little, large enough that handing them out costs nothing beside
// their parsing.
constexpr std::size_t piece_bytes = 32 * 1024;

const char* after_next_line_feed(const char* p, const char* last) {
  const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(last - p));
  return lf == nullptr ? last : static_cast<const char*>(lf) + 1;
}

// The end of the whole records among bytes [first, last) of `buffer`: just
// past the last line feed, or `first`.
std::size_t whole_records_end(const char* buffer, std::size_t first, std::size_t last) {
  while (last != first && buffer[last - 1] != '\n') --last;
  return last;
}

// Cuts the whole records among bytes [first, last) of `buffer` into pieces
// at line feeds, appends them to `pieces` and counts their records.
void cut_into_pieces(const char* buffer, std::size_t first, std::size_t last,
                     std::vector<RecordPiece>& pieces) {
  const char* const end = buffer + whole_records_end(buffer, first, last);
  for (const char* p = buffer + first; p < end;) {
    const char* const cut =
        after_next_line_feed(p + std::min(piece_bytes, static_cast<std::size_t>(end - p)) - 1, end);
    std::size_t records = 0;
    for (const char* q = p; q != cut; q = after_next_line_feed(q, cut)) ++records;
    pieces.push_back(
        {static_cast<std::size_t>(p - buffer), static_cast<std::size_t>(cut - buffer), records});
    p = cut;
  }
}

bool is_end_of_file_record(const char* record, std::size_t length) {
  return length == 1 && record[0] == end_of_file_byte;
}

// Drops the one carriage return that may end a record.
std::size_t without_carriage_return(const char* record, std::size_t length) {
  return length > 0 && record[length - 1] == '\r' ? length - 1 : length;
}

}  // namespace

void ReadAhead::read() {
  while (count < want && !ended && error == 0) {
    const ByteReadResult got = source->read_bytes(buffer + room + count, want - count);
    if (got.error != 0) {
      error = got.error;
    } else if (got.count == 0) {
      ended = true;
    }
    count += got.count;
  }
  cut_into_pieces(buffer, cut_from, room + count, pieces);
}

RecordReader::RecordReader(ByteSource& source) : RecordReader(source, default_max_record_length) {}

RecordReader::RecordReader(ByteSource& source, std::size_t max_record_length)
    : source_(source),
      max_record_length_(std::max<std::size_t>(max_record_length, 1)),
      record_capacity_(std::min(initial_record_capacity, max_record_length_)),
      size_(record_capacity_ + read_chunk),
      data_(std::make_unique_for_overwrite<char[]>(size_)) {}

// A record that does not fit: its number, where it passes the limit, and its
// first bytes.
RecordReader::Got RecordReader::too_long(const char* record, std::size_t raw_length) {
  failed_at_ = {records_ + 1, max_record_length_ + 1, {record, raw_length}};
  return fail(Condition::record_too_long);
}

RecordReader::Got RecordReader::deliver(const char* record, std::size_t raw_length,
                                        const char*& begin, std::size_t& length) {
  if (raw_length > max_record_length_) return too_long(record, raw_length);
  length = without_carriage_return(record, raw_length);
  begin = record;
  if (is_end_of_file_record(record, length)) {
    past_end_record_ = true;
    return Got::end;
  }
  ++records_;
  return Got::record;
}

// An editor may open a text file with the UTF-8 byte-order mark EF BB BF,
// which is no part of its first record. Reads only as far as the bytes can
// still be the mark, so a short first record from a pipe is not held back.
RecordReader::Got RecordReader::pass_byte_order_mark() {
  at_file_start_ = false;
  static constexpr char mark[] = {'\xEF', '\xBB', '\xBF'};
  for (;;) {
    const std::size_t pending = std::min(fill_ - pos_, sizeof mark);
    if (std::memcmp(data_.get() + pos_, mark, pending) != 0) return Got::record;
    if (pending == sizeof mark) {
      pos_ += sizeof mark;
      return Got::record;
    }
    if (source_ended_) return Got::record;
    if (read_more() == Got::failed) return Got::failed;
  }
}

RecordReader::Got RecordReader::next_record(const char*& begin, std::size_t& length) {
  // Pieces cut ahead do not survive a record read on its own.
  pieces_ahead_.clear();
  if (past_end_record_) return Got::end;
  if (at_file_start_ && pass_byte_order_mark() == Got::failed) return Got::failed;
  std::size_t searched = 0;  // bytes of the pending record known to hold no line feed
  for (;;) {
    char* const first = data_.get() + pos_;
    const std::size_t pending = fill_ - pos_;
    if (auto* lf = static_cast<char*>(std::memchr(first + searched, '\n', pending - searched))) {
      const auto raw_length = static_cast<std::size_t>(lf - first);
      pos_ += raw_length + 1;
      return deliver(first, raw_length, begin, length);
    }
    searched = pending;
    if (source_ended_) {
      if (pending == 0) return Got::end;
      pos_ = fill_;
      return deliver(first, pending, begin, length);
    }
    if (pending > max_record_length_) return too_long(first, pending);
    if (make_room(pending) == Got::failed) return Got::failed;
    if (read_more() == Got::failed) return Got::failed;
  }
}

RecordReader::Got RecordReader::skip_record() {
  pieces_ahead_.clear();
  if (past_end_record_) return Got::end;
  if (at_file_start_ && pass_byte_order_mark() == Got::failed) return Got::failed;
  // Bytes are thrown away once more than two of them are pending: such a
  // record can no longer be the 0x1A record (0x1A and perhaps a carriage return).
  bool dropped = false;
  for (;;) {
    char* const first = data_.get() + pos_;
    const std::size_t pending = fill_ - pos_;
    if (auto* lf = static_cast<char*>(std::memchr(first, '\n', pending))) {
      const auto raw_length = static_cast<std::size_t>(lf - first);
      pos_ += raw_length + 1;
      if (!dropped && is_end_of_file_record(first, without_carriage_return(first, raw_length))) {
        past_end_record_ = true;
        return Got::end;
      }
      ++records_;
      return Got::record;
    }
    if (source_ended_) {
      if (pending == 0 && !dropped) return Got::end;
      pos_ = fill_;
      if (!dropped && is_end_of_file_record(first, without_carriage_return(first, pending))) {
        past_end_record_ = true;
        return Got::end;
      }
      ++records_;
      return Got::record;
    }
    if (pending > 2) {
      dropped = true;
      pos_ = fill_ = 0;
    }
    if (read_more() == Got::failed) return Got::failed;
  }
}

// Makes the record buffer hold at least `kept` bytes (kept <= max_record_length_),
// doubling it, so that a whole chunk fits behind the pending bytes; fails with
// out_of_memory when the system has no room for the larger buffer.
RecordReader::Got RecordReader::make_room(std::size_t kept) {
  std::size_t capacity = record_capacity_;
  while (capacity < kept) {
    capacity = capacity > max_record_length_ / 2 ? max_record_length_ : capacity * 2;
  }
  if (capacity == record_capacity_) return Got::record;
  const std::size_t new_size = capacity + read_chunk;
  std::unique_ptr<char[]> grown;
  try {
    grown = std::make_unique_for_overwrite<char[]>(new_size);
  } catch (const std::bad_alloc&) {
    storage_bytes_ = new_size;
    return fail(Condition::out_of_memory);
  }
  std::memcpy(grown.get(), data_.get() + pos_, fill_ - pos_);
  fill_ -= pos_;
  pos_ = 0;
  data_ = std::move(grown);
  size_ = new_size;
  record_capacity_ = capacity;
  return Got::record;
}

// Moves the pending bytes to the front and reads as many more as fit.
RecordReader::Got RecordReader::read_more() {
  if (kept_read_error_ != 0) return fail(Condition::read_error, kept_read_error_);
  if (pos_ > 0) {
    const std::size_t pending = fill_ - pos_;
    std::memmove(data_.get(), data_.get() + pos_, pending);
    pos_ = 0;
    fill_ = pending;
  }
  const ByteReadResult got = source_.read_bytes(data_.get() + fill_, size_ - fill_);
  if (got.error != 0) return fail(Condition::read_error, got.error);
  if (got.count == 0) source_ended_ = true;
  fill_ += got.count;
  return Got::record;
}

bool RecordReader::reserve(std::size_t bytes) {
  if (size_ < bytes) {
    std::unique_ptr<char[]> grown;
    try {
      grown = std::make_unique_for_overwrite<char[]>(bytes);
    } catch (const std::bad_alloc&) {
      return false;
    }
    std::memcpy(grown.get(), data_.get() + pos_, fill_ - pos_);
    fill_ -= pos_;
    pos_ = 0;
    data_ = std::move(grown);
    size_ = bytes;
  }
  make_room_behind(size_);
  return true;
}

RecordBlock RecordReader::take_block(std::size_t step, std::size_t buffer_bytes) {
  RecordBlock block;
  if (past_end_record_) return block;
  block_step_ = step;
  // Nothing read ahead (the first block, a record read on its own since, or
  // a block that found no room): one step now, on this thread alone.
  if (pieces_ahead_.empty()) {
    if (!reserve(buffer_bytes)) return block;
    ReadAhead first = read_ahead(pos_);
    first.read();
    take_read_ahead(first);
    pieces_ahead_ = std::move(first.pieces);
    if (pieces_ahead_.empty()) return block;
  }
  block.buffer = data_.get();
  block.pieces = std::move(pieces_ahead_);
  block.max_record_length = max_record_length_;
  block.next = read_ahead(block.pieces.back().last);
  return block;
}

bool RecordReader::return_block(RecordBlock& block, std::size_t end, std::size_t records,
                                bool whole_block) {
  take_read_ahead(block.next);
  // Each record taken counts as a read statement would count it, so that a
  // failure later in the file names its record rightly.
  pos_ = end;
  records_ += static_cast<std::int64_t>(records);
  pieces_ahead_.clear();
  if (!whole_block) return false;
  pieces_ahead_ = std::move(block.next.pieces);
  make_room_behind(block_step_);
  const bool more =
      !pieces_ahead_.empty() || (!source_ended_ && kept_read_error_ == 0 && fill_ < size_);
  if (!more) pieces_ahead_.clear();
  return more;
}

// A read of up to one step behind the pending bytes, within the buffer as it
// is; no room and no bytes once the file has ended or a read was refused.
ReadAhead RecordReader::read_ahead(std::size_t cut_from) {
  ReadAhead ahead;
  ahead.source = &source_;
  ahead.buffer = data_.get();
  ahead.room = fill_;
  ahead.cut_from = cut_from;
  if (!source_ended_ && kept_read_error_ == 0) ahead.want = std::min(size_ - fill_, block_step_);
  return ahead;
}

void RecordReader::take_read_ahead(const ReadAhead& ahead) {
  fill_ += ahead.count;
  if (ahead.ended) source_ended_ = true;
  if (ahead.error != 0) kept_read_error_ = ahead.error;
}

void RecordReader::make_room_behind(std::size_t room) {
  const std::size_t moved = pos_;
  if (moved == 0 || size_ - fill_ >= room) return;
  std::memmove(data_.get(), data_.get() + pos_, fill_ - pos_);
  fill_ -= pos_;
  pos_ = 0;
  for (RecordPiece& piece : pieces_ahead_) {
    piece.first -= moved;
    piece.last -= moved;
  }
}

}  // namespace adasmooth
