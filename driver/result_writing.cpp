// Writing the two result files: their free space counted before anything is written, the records from the formatted blocks, the other file closed whole when one fails.
#include "driver/result_writing.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string_view>

#include "driver/channel.h"
#include "driver/failure.h"
#include "driver/result_blocks.h"
#include "driver/run_lock.h"
#include "driver/workers.h"
#include "platform/file_space.h"
#include "platform/files.h"
#include "textio/result_record.h"

namespace adasmooth {

namespace {

// Raises write_error on the result channel whose writes would certainly fail
// for lack of free space or beyond the file-size limit, before anything is truncated or
// written: with the record lengths fixed, every write is known in advance.
// The free space of each file system counts the blocks that the files take (a part
// of a block takes a whole one), and what truncating a result written in
// place gives back, as the writes come; a new file beside its old one gives
// nothing back before its rename, so both new files must fit beside the old
// ones. Only disk files are looked at; a device or a pipe takes what it takes.
void check_free_space(ResultWrites writes, Channel* const (&channels)[2],
                      const std::size_t (&lengths)[2]) {
  std::optional<platform::FreeSpace> spaces[2];
  for (int k = 0; k < 2; ++k) spaces[k] = channels[k]->space_for_output();
  if (!spaces[0] && !spaces[1]) return;
  const std::optional<std::uint64_t> size_limit = platform::file_size_limit();
  // The free space left on each file's file system; one figure when both share one.
  std::uint64_t left[2] = {spaces[0] ? spaces[0]->available : 0,
                           spaces[1] ? spaces[1]->available : 0};
  const bool shared = spaces[0] && spaces[1] && spaces[0]->file_system == spaces[1]->file_system;
  std::uint64_t size[2] = {0, 0};
  bool truncated[2] = {false, false};
  const auto blocks_of = [&](int k, std::uint64_t bytes) {
    const std::uint64_t block = std::max<std::uint64_t>(spaces[k]->block_size, 1);
    return (bytes + block - 1) / block * block;
  };
  while (const std::optional<ResultWrite> write = writes.next()) {
    const int k = write->channel - 1;
    if (!spaces[k]) continue;
    std::uint64_t& space = left[shared ? 0 : k];
    if (!truncated[k]) {
      truncated[k] = true;
      space += spaces[k]->allocated;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(write->count) * lengths[k];
    const std::uint64_t taken = blocks_of(k, size[k] + bytes) - blocks_of(k, size[k]);
    size[k] += bytes;
    if (size_limit && size[k] > *size_limit)
      channels[k]->fail(Condition::write_error, platform::file_too_large_error());
    if (taken > space) channels[k]->fail(Condition::write_error, platform::no_space_error());
    space -= taken;
  }
}

// Stands while the results are written and acts only when the writing
// unwinds. For a failure of the run, the other channel is closed while the
// records it holds are still in the blocks, and writes them, unless file 1
// failed before any record of it reached its file: nothing goes to file 2
// before that. For anything else (storage that could not be had), both drop
// what they hold, which is gone with the blocks.
class ResultsUnwinding {
 public:
  explicit ResultsUnwinding(Channel* const (&channels)[2])
      : channels_{channels[0], channels[1]},
        exceptions_(std::uncaught_exceptions()),
        failures_(raised_failures().count) {}
  ~ResultsUnwinding() {
    if (std::uncaught_exceptions() <= exceptions_) return;
    const RaisedFailures raised = raised_failures();
    if (raised.count == failures_) {
      for (Channel* result : channels_) result->drop_pending_output();
      return;
    }
    const int failing = raised.last_channel;
    if (failing == 1 && channels_[0]->bytes_written() == 0) channels_[1]->drop_pending_output();
    // Quiet closes, which raise nothing.
    for (Channel* result : channels_) {
      if (result->number() != failing) result->close(true);
    }
  }
  ResultsUnwinding(const ResultsUnwinding&) = delete;
  ResultsUnwinding& operator=(const ResultsUnwinding&) = delete;

 private:
  Channel* channels_[2];
  int exceptions_;
  unsigned failures_;
};

}  // namespace

void write_results(std::int32_t record_count, const double* x_values, const double* y_centred,
                   const double* y_adaptive, const double* dispersion) {
  if (record_count <= 0) return;
  Channel* const channels[2] = {&channel(first_channel), &channel(second_channel)};
  const std::size_t lengths[2] = {centred_record_length, adaptive_record_length};
  const std::int64_t count = record_count;
  std::int64_t per_write[2];
  for (int k = 0; k < 2; ++k)
    per_write[k] = static_cast<std::int64_t>(channels[k]->records_per_write(lengths[k]));

  // How each result gets its content is chosen for both before the free space
  // is counted, and both new files have their space before either is written.
  for (int k = 0; k < 2; ++k) {
    channels[k]->expect_output(static_cast<std::uint64_t>(count) * lengths[k]);
    channels[k]->prepare_output();
  }
  check_free_space(ResultWrites(count, per_write[0], per_write[1]), channels, lengths);
  for (Channel* result : channels) result->reserve_output();

  ResultWrites writes(count, per_write[0], per_write[1]);
  ChannelStretch stretch;
  ResultBlocks blocks({record_count, x_values, y_centred, y_adaptive, dispersion},
                      worker_thread_count(), writes.most_held());
  // Each file's records go from the formatted blocks to its channel without a
  // copy: `taken` is how far a channel holds them, `written` how far they are
  // written. The channels hold what the record-by-record loop would have
  // given them, so that a failure of one, or an interrupt, writes the other's
  // records up to the same sample when it closes it.
  std::int64_t taken[2] = {0, 0};
  std::int64_t written[2] = {0, 0};
  const auto take = [&](int k, std::int64_t end) {
    end = std::min(end, count);
    while (taken[k] < end) {
      const std::string_view records = blocks.records(k + 1, taken[k], end);
      channels[k]->hold_records(records);
      taken[k] += static_cast<std::int64_t>(records.size() / lengths[k]);
    }
  };
  const auto make = [&](const ResultWrite& write) {
    const int k = write.channel - 1;
    take(k, write.first + write.count);
    // File 1 takes a sample's record before file 2 does. A channel that
    // writes record by record holds nothing between its writes.
    if (per_write[1 - k] > 0) take(1 - k, k == 0 ? write.at : write.at + 1);
    channels[k]->write_out();
    written[k] = write.first + write.count;
    blocks.release_before(std::min(written[0], written[1]));
  };
  const ResultsUnwinding unwinding(channels);
  std::optional<ResultWrite> write = writes.next();
  for (ResultBlock block = blocks.next(); block.count > 0; block = blocks.next()) {
    stretch.yield();
    const std::int64_t end = std::int64_t{block.first} + block.count;
    for (; write && write->at < end; write = writes.next()) make(*write);
    for (int k = 0; k < 2; ++k) {
      if (per_write[k] > 0) take(k, end);
    }
  }
  // What each channel holds at its closing, file 1 first.
  for (; write; write = writes.next()) make(*write);
}

}  // namespace adasmooth
