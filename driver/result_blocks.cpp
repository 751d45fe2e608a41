// Result blocks: a ring of a few formatted blocks, filled by one formatting thread and its team.
#include "driver/result_blocks.h"

#include <omp.h>

#include <algorithm>
#include <system_error>

#include "textio/result_record.h"

namespace adasmooth {

namespace {

// Samples per block: each block's records of both files fill a few hundred
// KiB, so that a block spreads over many threads and the ring stays small.
constexpr std::int64_t block_samples = 32768;

// Blocks in the ring: the one being written, and two formatted ahead.
constexpr std::int64_t slot_count = 3;

// Samples that one thread formats at a time.
constexpr std::int64_t samples_per_task = 1024;

// The bytes of `samples` records of `record_length` each: a place in a block.
std::size_t bytes_of(std::int64_t samples, std::size_t record_length) {
  return static_cast<std::size_t>(samples) * record_length;
}

}  // namespace

ResultBlocks::ResultBlocks(const ResultSeries& series, int threads)
    : series_(series),
      threads_(std::max(threads, 1)),
      block_count_((std::max<std::int64_t>(series.record_count, 0) + block_samples - 1) /
                   block_samples) {
  if (block_count_ == 0) return;
  const std::int64_t slots = std::min(block_count_, threads_ > 1 ? slot_count : 1);
  centred_ = std::make_unique_for_overwrite<char[]>(
      static_cast<std::size_t>(slots * block_samples) * centred_record_length);
  adaptive_ = std::make_unique_for_overwrite<char[]>(
      static_cast<std::size_t>(slots * block_samples) * adaptive_record_length);
  if (threads_ > 1) {
    ahead_ = true;
    try {
      formatter_ = std::thread([this] { format_ahead(); });
    } catch (const std::system_error&) {
      // No thread to spare: every block on the caller's thread, in the first slot.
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
  const std::int64_t slot = ahead_ ? block % slot_count : 0;
  const std::int64_t first = block * block_samples;
  const std::int64_t count = std::min<std::int64_t>(block_samples, series_.record_count - first);
  char* const centred = centred_.get() + bytes_of(slot * block_samples, centred_record_length);
  char* const adaptive = adaptive_.get() + bytes_of(slot * block_samples, adaptive_record_length);
  const std::int64_t tasks = (count + samples_per_task - 1) / samples_per_task;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads_) if (threads_ > 1)
  for (std::int64_t task = 0; task < tasks; ++task) {
    const std::int64_t end = std::min(count, (task + 1) * samples_per_task);
    for (std::int64_t k = task * samples_per_task; k < end; ++k) {
      const std::int64_t i = first + k;
      format_result_record(CentredRecord{series_.x_values[i], series_.y_centred[i]},
                           centred + bytes_of(k, centred_record_length));
      format_result_record(
          AdaptiveRecord{series_.x_values[i], series_.y_adaptive[i], series_.dispersion[i]},
          adaptive + bytes_of(k, adaptive_record_length));
    }
  }
}

void ResultBlocks::format_ahead() {
  for (std::int64_t block = 0; block < block_count_; ++block) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || block - written_ < slot_count; });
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
  const std::int64_t slot = ahead_ ? block % slot_count : 0;
  const std::int64_t first = block * block_samples;
  const std::int64_t count = std::min<std::int64_t>(block_samples, series_.record_count - first);
  ResultBlock view;
  view.first = static_cast<std::int32_t>(first);
  view.count = static_cast<std::int32_t>(count);
  view.centred = {centred_.get() + bytes_of(slot * block_samples, centred_record_length),
                  bytes_of(count, centred_record_length)};
  view.adaptive = {adaptive_.get() + bytes_of(slot * block_samples, adaptive_record_length),
                   bytes_of(count, adaptive_record_length)};
  return view;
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
    written_ = block;  // every block before this one is written: its slot is free
    changed_.notify_all();
    changed_.wait(lock, [&] { return formatted_ > block; });
  }
  return block_view(block);
}

}  // namespace adasmooth
