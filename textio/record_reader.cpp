// The input of one channel: its bytes cut into records, for the read statements and the block loader.
#include "textio/record_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/storage.h"
#include "platform/thread_team.h"

namespace adasmooth {

namespace {

constexpr std::size_t initial_record_capacity = 64 * 1024;
constexpr std::size_t read_chunk = 256 * 1024;
constexpr std::size_t default_max_record_length = std::size_t{1} << 30;
constexpr char end_of_file_byte = 0x1A;
// A buffer of this size or more comes straight from the system.
constexpr std::size_t large_buffer = std::size_t{4} << 20;

// The end of the whole records among bytes [first, last) of `buffer`: just
// past the last line feed, or `first`.
std::size_t whole_records_end(const char* buffer, std::size_t first, std::size_t last) {
  while (last != first && buffer[last - 1] != '\n') --last;
  return last;
}

bool is_end_of_file_record(const char* record, std::size_t length) {
  return length == 1 && record[0] == end_of_file_byte;
}

// Drops the one carriage return that may end a record.
std::size_t without_carriage_return(const char* record, std::size_t length) {
  return length > 0 && record[length - 1] == '\r' ? length - 1 : length;
}

}  // namespace

const char* after_next_line_feed(const char* p, const char* last) {
  const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(last - p));
  return lf == nullptr ? last : static_cast<const char*>(lf) + 1;
}

RecordReader::RecordReader(ByteSource& source) : RecordReader(source, default_max_record_length) {}

RecordReader::RecordReader(ByteSource& source, std::size_t max_record_length)
    : source_(source),
      max_record_length_(std::max<std::size_t>(max_record_length, 1)),
      record_capacity_(std::min(initial_record_capacity, max_record_length_)),
      size_(record_capacity_ + read_chunk),
      data_(new_buffer(size_)) {
  if (!data_) throw std::bad_alloc();
}

void RecordBufferRelease::operator()(char* buffer) const {
  if (bytes == 0) {
    delete[] buffer;
  } else {
    platform::release_storage(buffer, bytes);
  }
}

RecordReader::Buffer RecordReader::new_buffer(std::size_t bytes) {
  if (bytes >= large_buffer) {
    return Buffer(static_cast<char*>(platform::obtain_zeroed_storage(bytes)), {bytes});
  }
  try {
    return Buffer(new char[bytes]);
  } catch (const std::bad_alloc&) {
    return Buffer();
  }
}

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
  if (past_end_record_) return Got::end;
  if (at_file_start_ && pass_byte_order_mark() == Got::failed) return Got::failed;
  // Bytes are thrown away once more than two of them are pending: such a
  // record can no longer be the 0x1A record (0x1A and perhaps a carriage return).
  // A skipped record is held to the same bound as a read one, so that a file
  // without line feeds (a device that never ends, a sparse file) fails with
  // record_too_long instead of being read to its end, or for ever.
  bool dropped = false;
  std::size_t skipped = 0;
  for (;;) {
    char* const first = data_.get() + pos_;
    const std::size_t pending = fill_ - pos_;
    const auto* lf = static_cast<const char*>(std::memchr(first, '\n', pending));
    const std::size_t so_far = lf != nullptr ? static_cast<std::size_t>(lf - first) : pending;
    if (skipped + so_far > max_record_length_)
      return too_long(first, std::min(so_far, std::size_t{80}));
    if (lf != nullptr) {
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
      skipped += pending;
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
  Buffer grown = new_buffer(new_size);
  if (!grown) {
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
  const std::size_t pending = fill_ - pos_;
  // Room enough already behind the pending bytes: nothing to move.
  if (size_ - pos_ >= bytes) return true;
  if (size_ < bytes) {
    Buffer grown = new_buffer(bytes);
    if (!grown) return false;
    std::memcpy(grown.get(), data_.get() + pos_, pending);
    data_ = std::move(grown);
    size_ = bytes;
  } else if (pos_ > 0) {
    std::memmove(data_.get(), data_.get() + pos_, pending);
  }
  pos_ = 0;
  fill_ = pending;
  return true;
}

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
}

ReadAhead RecordReader::read_ahead(std::size_t want) {
  ReadAhead ahead;
  ahead.source = &source_;
  ahead.buffer = data_.get();
  ahead.room = fill_;
  if (!source_ended_ && kept_read_error_ == 0) ahead.want = std::min(size_ - fill_, want);
  return ahead;
}

void RecordReader::take_read_ahead(const ReadAhead& ahead) {
  fill_ += ahead.count;
  if (ahead.ended) source_ended_ = true;
  if (ahead.error != 0) kept_read_error_ = ahead.error;
}

RecordBlock RecordReader::take_block(std::size_t stretch, std::size_t most_bytes) {
  RecordBlock block;
  if (past_end_record_ || stretch == 0) return block;
  std::size_t whole_end = whole_records_end(data_.get(), pos_, fill_);
  if (whole_end - pos_ < stretch && !source_ended_ && kept_read_error_ == 0) {
    // A disk file gets a buffer for all that is left of it (and the byte past
    // it, which finds the end), so that it is read once, a stretch now and
    // each further one beside the parse of the stretch before; any other
    // source a buffer of two stretches.
    // The buffer, pending bytes included, holds at most `most_bytes` of a
    // disk file, and always a stretch beside what is pending.
    const std::size_t left = source_.bytes_left();
    const std::size_t pending = fill_ - pos_;
    const std::size_t bytes = left > 0 ? std::max(std::min(pending + left + 1, most_bytes),
                                                  pending + stretch)
                                       : pending + 2 * stretch;
    const char* const old_buffer = data_.get();
    if (!reserve(bytes)) return block;
    // The program's own thread reads the file into a new buffer: the pages
    // that its bytes will fill are faulted in on every thread first.
    if (data_.get() != old_buffer && left > 0)
      platform::fault_in_storage(data_.get() + fill_, std::min(size_ - fill_, left + 1),
                                 platform::default_team_size());
    ReadAhead now = read_ahead(stretch);
    now.read();
    take_read_ahead(now);
    whole_end = whole_records_end(data_.get(), pos_, fill_);
  }
  const char* const data = data_.get();
  block.buffer = data;
  block.first = pos_;
  block.last = whole_end - pos_ <= stretch
                   ? whole_end
                   : static_cast<std::size_t>(
                         after_next_line_feed(data + pos_ + stretch - 1, data + whole_end) - data);
  block.max_record_length = max_record_length_;
  if (!block.empty()) block.next = read_ahead(stretch);
  return block;
}

bool RecordReader::return_block(const RecordBlock& block, std::size_t end, std::size_t records,
                                bool whole_block) {
  take_read_ahead(block.next);
  // Each record taken counts as a read statement would count it, so that a
  // failure later in the file names its record rightly.
  pos_ = end;
  records_ += static_cast<std::int64_t>(records);
  // A byte-order mark is looked for before the first record only.
  if (records > 0) at_file_start_ = false;
  if (!whole_block || end != block.last) return false;
  return whole_records_end(data_.get(), pos_, fill_) != pos_ ||
         (!source_ended_ && kept_read_error_ == 0);
}

}  // namespace adasmooth
