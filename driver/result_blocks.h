// The result records formatted in blocks on a team of threads, ahead of their writing, and the order of the writes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace adasmooth {

// The series that the result files show, samples 1 to record_count at
// elements 0 to record_count - 1.
struct ResultSeries {
  std::int32_t record_count;
  const double* x_values;
  const double* y_centred;
  const double* y_adaptive;
  const double* dispersion;
};

// The samples first + 1 to first + count of a block, whose records
// ResultBlocks::records gives.
struct ResultBlock {
  std::int32_t first = 0;
  std::int32_t count = 0;
};

// Hands out the records of every sample in blocks, in order. The blocks lie
// in a ring of slots: a block stays where it is, and its records may be
// written straight from it, until release_before frees it; the writer may
// hold up to `held_samples` samples before the block it works on. With more
// than one thread the blocks are formatted ahead, two at most, on a thread of
// its own that leads a team of `threads`, so that
// the formatting of later blocks overlaps the writing of earlier ones; the
// thread touches no channel, and it starts with the console interrupts
// blocked, as every thread of the process does. With one thread each block
// is formatted when it is asked for, on the calling thread.
class ResultBlocks {
 public:
  ResultBlocks(const ResultSeries& series, int threads, std::int64_t held_samples);
  ~ResultBlocks();
  ResultBlocks(const ResultBlocks&) = delete;
  ResultBlocks& operator=(const ResultBlocks&) = delete;

  // The next block; a block of count 0 after the last one. Its text stays
  // valid until release_before frees it.
  ResultBlock next();

  // Frees the blocks wholly before sample `first` (numbered from 0), whose
  // records are written: their slots take later blocks.
  void release_before(std::int64_t first);

  // The records of result channel `channel` (1 or 2) of samples `first` to `end` - 1
  // (numbered from 0) that lie in `first`'s block, which must be handed out
  // and not yet freed.
  std::string_view records(int channel, std::int64_t first, std::int64_t end) const;

 private:
  void format_block(std::int64_t block);
  void format_ahead();
  ResultBlock block_view(std::int64_t block) const;
  std::int64_t slot_of(std::int64_t block) const { return block % slots_; }

  ResultSeries series_;
  int threads_;
  std::int64_t block_count_;
  std::int64_t slots_ = 1;
  std::unique_ptr<char[]> centred_;   // slots_ blocks of centred records
  std::unique_ptr<char[]> adaptive_;  // slots_ blocks of adaptive records
  std::int64_t handed_out_ = 0;       // blocks that next() has given
  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t formatted_ = 0;  // blocks ready, guarded by mutex_
  std::int64_t released_ = 0;   // blocks whose slot is free again, guarded by mutex_
  bool stopping_ = false;       // guarded by mutex_
  bool ahead_ = false;          // formatted on formatter_
  std::thread formatter_;
};

// One write of a result file: the records of samples `first` to
// `first + count - 1` (numbered from 0) to result channel `channel` (1 or 2), made while
// the records of sample `at` are taken (`at` is the record count for the
// writes of the closing). File 1's records of a sample are taken before file
// 2's, so when file 2 writes at a sample, file 1 holds that sample's record
// already, and when file 1 writes, file 2 does not.
struct ResultWrite {
  int channel = 0;
  std::int64_t first = 0;
  std::int64_t count = 0;
  std::int64_t at = 0;
};

// The writes of both result files in the order in which they are made, as
// the records of each sample, file 1's and then file 2's, reach channels
// that write a full block before a record that does not fit, and all they
// hold at their closing (file 1 first). `per_write` is a file's records per
// block, or 0 for a channel that writes every record as it comes. One rule
// more: nothing reaches file 2 before file 1's first records, so file 1
// writes what it holds right before file 2's first write, when it has
// written nothing yet.
class ResultWrites {
 public:
  ResultWrites(std::int64_t record_count, std::int64_t centred_per_write,
               std::int64_t adaptive_per_write);

  // The next write, or nothing after the last.
  std::optional<ResultWrite> next();

  // The most samples that a file holds unwritten at once.
  std::int64_t most_held() const;

 private:
  std::int64_t record_count_;
  std::int64_t per_write_[2];
  std::int64_t start_[2] = {0, 0};  // each file's first sample not yet written
  bool first_written_ = false;      // file 1 has written
  std::optional<ResultWrite> queued_;
};

}  // namespace adasmooth
