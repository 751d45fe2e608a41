// The result records formatted in blocks on the parallel runtime's threads, ahead of their writing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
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

// Records of samples first + 1 to first + count: `centred` holds their
// records of the first result file, `adaptive` those of the second, each
// record of its file's fixed length (result_record.h).
struct ResultBlock {
  std::int32_t first = 0;
  std::int32_t count = 0;
  std::string_view centred;
  std::string_view adaptive;
};

// Hands out the records of every sample in blocks, in order. With more than
// one thread the blocks are formatted ahead, a few at most, on a thread of
// its own that leads a team of `threads` on the parallel runtime, so that
// the formatting of later blocks overlaps the writing of earlier ones; the
// thread touches no channel, and it starts with the console interrupts
// blocked, as every thread of the process does. With one thread each block
// is formatted when it is asked for, on the calling thread.
class ResultBlocks {
 public:
  ResultBlocks(const ResultSeries& series, int threads);
  ~ResultBlocks();
  ResultBlocks(const ResultBlocks&) = delete;
  ResultBlocks& operator=(const ResultBlocks&) = delete;

  // The next block; its text stays valid until the next call. A block of
  // count 0 after the last one.
  ResultBlock next();

 private:
  void format_block(std::int64_t block);
  void format_ahead();
  ResultBlock block_view(std::int64_t block) const;

  ResultSeries series_;
  int threads_;
  std::int64_t block_count_;
  std::unique_ptr<char[]> centred_;   // slot_count blocks of centred records
  std::unique_ptr<char[]> adaptive_;  // slot_count blocks of adaptive records
  std::int64_t handed_out_ = 0;       // blocks that next() has given
  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t formatted_ = 0;  // blocks ready, guarded by mutex_
  std::int64_t written_ = 0;    // blocks whose slot is free again, guarded by mutex_
  bool stopping_ = false;       // guarded by mutex_
  bool ahead_ = false;          // formatted on formatter_, in a ring of slots
  std::thread formatter_;
};

}  // namespace adasmooth
