// The input of one channel: its bytes cut into records, for the read statements and the block loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "textio/channel_io.h"
#include "textio/condition.h"

namespace adasmooth {

class StatementObserver;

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

  friend bool operator==(const ReadOutcome&, const ReadOutcome&) = default;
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

// The read of the next stretch of a file behind the bytes pending. It writes
// only behind them, into bytes [room, room + want) of the buffer, so that it
// can run on one thread while the pending records are parsed on the others.
struct ReadAhead {
  ByteSource* source = nullptr;
  char* buffer = nullptr;
  std::size_t room = 0;
  std::size_t want = 0;
  // What read() got: `count` bytes, the end of the file (`ended`) or a
  // refused read (`error`, the system's code).
  std::size_t count = 0;
  bool ended = false;
  int error = 0;

  // Reads until `want` bytes are in, the file ends or a read is refused.
  void read();
};

// Just past the first line feed in [p, last), or `last` when there is none:
// where the record after the one at p begins.
const char* after_next_line_feed(const char* p, const char* last);

// Whole records for a loader that takes many at a time: bytes [first, last)
// of `buffer`, which end with a line feed (none when first == last), and the
// read of the next stretch, which may run beside their parsing.
struct RecordBlock {
  const char* buffer = nullptr;
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t max_record_length = 0;
  ReadAhead next;

  bool empty() const { return first == last; }
};

// How a record buffer goes back: to the heap, or (a whole file brought in)
// to the system, whose large pages it came in, since the faults of small ones
// would cost more than reading the file. `bytes` is 0 for the heap.
struct RecordBufferRelease {
  std::size_t bytes = 0;
  void operator()(char* buffer) const;
};

// The input state of one channel, from its opening to its closing: the record
// buffer (which grows by doubling and is kept for later records), the bytes
// read from the file ahead of the records delivered so far, the count of
// records, and where the last failed statement stopped.
class RecordReader {
 public:
  enum class Got { record, end, failed };

  explicit RecordReader(ByteSource& source);
  // As above, with a record length limit other than the usual 1 GiB: a record
  // of more than `max_record_length` bytes fails with record_too_long.
  RecordReader(ByteSource& source, std::size_t max_record_length);
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Where the last failed statement stopped; see ReadPlace.
  ReadPlace failure_place() const { return failed_at_; }
  void set_failure_place(const ReadPlace& place) { failed_at_ = place; }

  // Every later statement with variables reports to `observer` as it ends;
  // nullptr (the default) stops that.
  void set_observer(StatementObserver* observer) { observer_ = observer; }
  StatementObserver* observer() const { return observer_; }

  // --- Record by record ---

  // Delivers the next record (without its line feed and carriage return) as
  // [begin, begin + length), valid until the next call. end at the end of the
  // file or at a record holding only 0x1A; failed, with failure() telling
  // why. A UTF-8 byte-order mark that opens the file is passed over first.
  Got next_record(const char*& begin, std::size_t& length);

  // Passes over the next record without keeping it, so that a record of any
  // length costs no memory. Same outcomes as next_record.
  Got skip_record();

  // The failed outcome of the last next_record or skip_record that failed.
  ReadOutcome failure() const {
    return {ReadStatus::failed, condition_, system_error_, storage_bytes_};
  }

  // Records delivered or passed over so far, and so the number of the last one.
  std::int64_t records() const { return records_; }

  // --- Whole records many at a time ---

  // The next whole records pending, about `stretch` bytes of them (cut at a
  // line feed), read first when fewer are pending, with the read of the next
  // stretch. A source that knows how many bytes it has left (a disk file)
  // gets a buffer for all of them, up to `most_bytes`, so that it comes in
  // once, stretch after stretch; any other a buffer of two stretches. Empty
  // when no whole record is pending after the read, at the end of the file
  // and when the buffer cannot grow.
  RecordBlock take_block(std::size_t stretch, std::size_t most_bytes);

  // Takes `block` back after its loader took its first `records` records, up
  // to byte `end`, with `whole_block` set when that was every record of it
  // and the loader wants more. A read refused while bringing the records in
  // is kept for the next record that needs the bytes it did not give, which
  // then fails with read_error. Gives whether take_block may give more.
  bool return_block(const RecordBlock& block, std::size_t end, std::size_t records,
                    bool whole_block);

 private:
  Got too_long(const char* record, std::size_t raw_length);
  Got fail(Condition c, int error = 0) {
    condition_ = c;
    system_error_ = error;
    return Got::failed;
  }
  Got deliver(const char* record, std::size_t raw_length, const char*& begin, std::size_t& length);
  Got pass_byte_order_mark();
  Got make_room(std::size_t kept);
  Got read_more();
  // Makes the buffer hold at least `bytes` and moves the pending bytes to its
  // front; false when it cannot grow.
  bool reserve(std::size_t bytes);
  // A read of up to `want` bytes behind the pending ones, within the buffer
  // as it is; no room and no bytes once the file has ended or a read was
  // refused.
  ReadAhead read_ahead(std::size_t want);
  void take_read_ahead(const ReadAhead& ahead);

  using Buffer = std::unique_ptr<char[], RecordBufferRelease>;
  // A buffer of `bytes`; empty when the system has no room for it.
  static Buffer new_buffer(std::size_t bytes);

  ByteSource& source_;
  std::size_t max_record_length_;
  std::size_t record_capacity_;  // the longest record the buffer holds
  std::size_t size_;             // record_capacity_ plus room for one chunk
  Buffer data_;
  std::size_t pos_ = 0;   // first byte not yet delivered
  std::size_t fill_ = 0;  // end of the bytes read
  bool source_ended_ = false;
  bool past_end_record_ = false;  // a 0x1A record ended the file
  bool at_file_start_ = true;     // the byte-order mark not yet looked for
  int kept_read_error_ = 0;       // a refused read ahead, not yet reported
  Condition condition_ = Condition::none;
  int system_error_ = 0;
  std::size_t storage_bytes_ = 0;  // the buffer that could not be had
  std::int64_t records_ = 0;
  ReadPlace failed_at_;
  StatementObserver* observer_ = nullptr;
};

}  // namespace adasmooth
