// Result blocks: a ring of formatted blocks, filled by one formatting thread and its team; the order of the result writes.
#include "driver/result_blocks.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "platform/thread_team.h"
#include "textio/result_record.h"

namespace adasmooth {

namespace {

// Samples per block: each block's records of both files fill a few hundred
// KiB, so that a block spreads over many threads and the ring stays small.
constexpr std::int64_t block_samples = 32768;

// Blocks formatted ahead of the one being written, on the formatting thread.
constexpr std::int64_t blocks_ahead = 2;

// Samples that one thread formats at a time.
constexpr std::int64_t samples_per_task = 1024;

// The bytes of `samples` records of `record_length` each: a place in a block.
std::size_t bytes_of(std::int64_t samples, std::size_t record_length) {
  return static_cast<std::size_t>(samples) * record_length;
}

}  // namespace

ResultBlocks::ResultBlocks(const ResultSeries& series, int threads, std::int64_t held_samples)
    : series_(series),
      threads_(std::max(threads, 1)),
      block_count_((std::max<std::int64_t>(series.record_count, 0) + block_samples - 1) /
                   block_samples) {
  if (block_count_ == 0) return;
  // The blocks that the writer may hold before the one it works on, that one,
  // and those formatted ahead of it.
  const std::int64_t held_blocks =
      (std::max<std::int64_t>(held_samples, 0) + block_samples - 1) / block_samples;
  slots_ = std::min(block_count_, held_blocks + 1 + (threads_ > 1 ? blocks_ahead : 0));
  centred_ = std::make_unique_for_overwrite<char[]>(
      static_cast<std::size_t>(slots_ * block_samples) * centred_record_length);
  adaptive_ = std::make_unique_for_overwrite<char[]>(
      static_cast<std::size_t>(slots_ * block_samples) * adaptive_record_length);
  if (threads_ > 1) {
    ahead_ = true;
    try {
      formatter_ = std::thread([this] { format_ahead(); });
    } catch (const std::system_error&) {
      // No thread to spare: every block on the caller's thread.
      ahead_ = false;
    }
  }
}

ResultBlocks::~ResultBlocks() {
  if (!formatter_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  formatter_.join();
}

void ResultBlocks::format_block(std::int64_t block) {
  const std::int64_t slot = slot_of(block);
  const std::int64_t first = block * block_samples;
  const std::int64_t count = std::min<std::int64_t>(block_samples, series_.record_count - first);
  char* const centred = centred_.get() + bytes_of(slot * block_samples, centred_record_length);
  char* const adaptive = adaptive_.get() + bytes_of(slot * block_samples, adaptive_record_length);
  const std::int64_t tasks = (count + samples_per_task - 1) / samples_per_task;
  // Tasks go to whichever thread of the team is free, in order.
  std::atomic<std::int64_t> next{0};
  platform::run_team(static_cast<int>(std::min<std::int64_t>(threads_, tasks)), [&](int, int) {
    for (std::int64_t task = next.fetch_add(1, std::memory_order_relaxed); task < tasks;
         task = next.fetch_add(1, std::memory_order_relaxed)) {
      const std::int64_t end = std::min(count, (task + 1) * samples_per_task);
      for (std::int64_t k = task * samples_per_task; k < end; ++k) {
        const std::int64_t i = first + k;
        format_result_records(
            AdaptiveRecord{series_.x_values[i], series_.y_adaptive[i], series_.dispersion[i]},
            series_.y_centred[i], centred + bytes_of(k, centred_record_length),
            adaptive + bytes_of(k, adaptive_record_length));
      }
    }
  });
}

void ResultBlocks::format_ahead() {
  for (std::int64_t block = 0; block < block_count_; ++block) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || block - released_ < slots_; });
      if (stopping_) return;
    }
    format_block(block);
    {
      std::lock_guard lock(mutex_);
      formatted_ = block + 1;
    }
    changed_.notify_all();
  }
}

ResultBlock ResultBlocks::block_view(std::int64_t block) const {
  const std::int64_t first = block * block_samples;
  const std::int64_t count = std::min<std::int64_t>(block_samples, series_.record_count - first);
  return {static_cast<std::int32_t>(first), static_cast<std::int32_t>(count)};
}

ResultBlock ResultBlocks::next() {
  const std::int64_t block = handed_out_;
  if (block >= block_count_) return {};
  ++handed_out_;
  if (!ahead_) {
    format_block(block);
    return block_view(block);
  }
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return formatted_ > block; });
  }
  return block_view(block);
}

void ResultBlocks::release_before(std::int64_t first) {
  const std::int64_t free_blocks = std::min(first / block_samples, handed_out_);
  {
    std::lock_guard lock(mutex_);
    if (free_blocks <= released_) return;
    released_ = free_blocks;
  }
  changed_.notify_all();
}

std::string_view ResultBlocks::records(int channel, std::int64_t first, std::int64_t end) const {
  const std::int64_t block = first / block_samples;
  const std::int64_t within = first - block * block_samples;
  const std::int64_t count =
      std::min({end, (block + 1) * block_samples, std::int64_t{series_.record_count}}) - first;
  if (count <= 0) return {};
  const std::size_t length = channel == 1 ? centred_record_length : adaptive_record_length;
  const char* const slot = (channel == 1 ? centred_.get() : adaptive_.get()) +
                           bytes_of(slot_of(block) * block_samples, length);
  return {slot + bytes_of(within, length), bytes_of(count, length)};
}

ResultWrites::ResultWrites(std::int64_t record_count, std::int64_t centred_per_write,
                           std::int64_t adaptive_per_write)
    : record_count_(std::max<std::int64_t>(record_count, 0)),
      per_write_{std::max<std::int64_t>(centred_per_write, 0),
                 std::max<std::int64_t>(adaptive_per_write, 0)} {}

std::int64_t ResultWrites::most_held() const {
  // File 1's early write holds one sample more than a block of file 2.
  return std::max({per_write_[0], per_write_[1] + 1, std::int64_t{1}});
}

std::optional<ResultWrite> ResultWrites::next() {
  if (queued_) {
    const ResultWrite write = *queued_;
    queued_.reset();
    return write;
  }
  const std::int64_t n = record_count_;
  // The sample at which each file writes next, and how many records: a full
  // block when the next record does not fit, or the record itself on a file
  // written record by record.
  std::int64_t at[2];
  std::int64_t count[2];
  for (int k = 0; k < 2; ++k) {
    count[k] = per_write_[k] == 0 ? 1 : per_write_[k];
    at[k] = per_write_[k] == 0 ? start_[k] : start_[k] + per_write_[k];
  }
  if (at[0] < n && (at[1] >= n || at[0] <= at[1])) {
    const ResultWrite write{1, start_[0], count[0], at[0]};
    start_[0] += count[0];
    first_written_ = true;
    return write;
  }
  if (at[1] < n) {
    const ResultWrite second{2, start_[1], count[1], at[1]};
    start_[1] += count[1];
    if (first_written_) return second;
    // File 1 has taken its record of this sample already, and writes all it
    // holds first.
    first_written_ = true;
    const ResultWrite first{1, start_[0], at[1] + 1 - start_[0], at[1]};
    start_[0] = at[1] + 1;
    queued_ = second;
    return first;
  }
  // The closing: file 1, then file 2.
  for (int k = 0; k < 2; ++k) {
    if (start_[k] < n) {
      const ResultWrite write{k + 1, start_[k], n - start_[k], n};
      start_[k] = n;
      first_written_ = true;
      return write;
    }
  }
  return std::nullopt;
}

}  // namespace adasmooth
