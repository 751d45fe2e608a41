// Channels 1, 2 and 6: reading, buffered record output, closing; their names and opening are in channel_names.h and channel_open.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/channel_names.h"
#include "driver/channel_numbers.h"
#include "driver/channel_open.h"
#include "driver/failure.h"
#include "driver/run_lock.h"
#include "platform/file_space.h"
#include "platform/files.h"
#include "platform/files_replace.h"
#include "textio/channel_io.h"
#include "textio/condition.h"
#include "textio/free_form_reader.h"

namespace adasmooth {

// A numbered connection to a file or to the console. It is the byte source of
// its record reader and the sink of the records written on it.
//
// Output to disk files and devices is gathered in large blocks and written when
// a block is full and at closing; output to the console is written record by
// record, so that a user watching a long run sees each line as it is made. A
// failing operation raises its failure (raise_failure), which rises to
// run_main; a test may catch it and look at the channel.
class Channel final : public ByteSource, public RecordSink {
 public:
  explicit Channel(int number);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  int number() const { return number_; }
  // The file name as opened: the resolved path or the device word.
  const std::string& name() const { return name_; }
  bool is_open() const { return handle_ >= 0; }
  bool is_read_only() const { return read_only_; }

  // The bytes of whole records that this opening has written to the file.
  std::uint64_t bytes_written() const { return bytes_written_; }

  // The input state of the open channel, made at its first read statement.
  RecordReader& reader();

  ByteReadResult read_bytes(char* buffer, std::size_t capacity) override;
  // For a disk file: its size as the system tells it now, less the bytes
  // read since the channel was opened; 0 for anything else.
  std::size_t bytes_left() override;

  // Takes one whole record. On a read-only channel it raises
  // Condition::write_read_only before anything is written.
  void write_record(std::string_view record) override;

  // How many records of `record_length` bytes one write of the channel
  // carries: as many as its output block holds, or 0 on a channel that
  // writes every record through as it comes (the console).
  std::size_t records_per_write(std::size_t record_length) const;

  // Takes whole records, as write_record would take them one by one, without
  // copying them: they stay in the caller's storage, which must hold them
  // until they are written (write_out, a close) or dropped. Nothing is
  // written here, so this never fails.
  void hold_records(std::string_view records);

  // Writes out what the channel holds now: a disk file that has received
  // nothing from this run is truncated first (see close). A failure raises
  // write_error as close would.
  void write_out();

  // Tells the channel how many bytes this run will write to it in all, so
  // that its truncation reserves space for them (platform::reserve_space).
  void expect_output(std::uint64_t bytes) { expected_output_ = bytes; }

  // Chooses, before anything is written, how a result that is a disk file
  // gets its new content: a new file beside it, renamed over it at closing
  // (platform::start_replacement), or the old file itself, truncated before the
  // first write where a rename would not keep what its users rely on
  // (in_place_reason). Does nothing for anything else, or a second time.
  void prepare_output();

  // Why a disk result is written in place (none while it is replaced whole,
  // or before prepare_output).
  platform::InPlaceReason in_place_reason() const { return in_place_; }

  // The free space of the file system that the channel's output will take:
  // that of a new file (nothing to give back), or of the old file that it
  // truncates before its first write; nothing for a device, a pipe or the console.
  std::optional<platform::FreeSpace> space_for_output() const;

  // Reserves the space of the whole expected output in the new file of a
  // replaced result; a refusal for lack of space raises write_error with the
  // system's text, before anything is replaced. (A result written in place
  // reserves its space after its truncation.)
  void reserve_output();

  // Writes out pending output and puts it on the disk (unless syncs are
  // switched off, set_syncs): a failure raises write_error.
  void sync_output();

  // Locks the open file against other programs, without waiting: `exclusive`
  // for a result, shared for the data file. A file that another program
  // holds locked raises open_failure with the system's text. A device, a
  // pipe or the console is not locked.
  void lock(bool exclusive);

  // True when the channel reads or writes a regular disk file (not a pipe, a
  // device or the console).
  bool is_disk_file() const;

  // True when the channel opened its file by its path, on a handle of its own
  // (not a standard stream's device word).
  bool owns_file() const { return is_open() && owns_handle_; }

  // What the system tells of the file open on the channel now; nothing when
  // it is closed or the system cannot tell.
  std::optional<platform::FileStatus> file_status() const;

  // Connects the channel as `open_channel` describes; a refused open raises
  // its condition (open_file).
  void open(std::string_view text, OpenStatus status);

  // Connects the channel to standard output, record by record (channel 6).
  void connect_console();

  // Raises `condition` on this channel for a file that it has not opened and
  // will not open: `name` is the file as the channel would have opened it,
  // and it is what the report shows.
  // `place` goes under the line, as the place of a read statement does.
  [[noreturn]] void refuse(const ChannelName& name, Condition condition, std::string_view detail,
                           std::string place = {});

  // Raises Condition::out_of_memory on this channel, `what` saying what could
  // not be had; the console channel shows as CON whether or not it is
  // connected yet.
  [[noreturn]] void fail_out_of_memory(std::string what);

  // Drops the output that has not reached the file yet, so that closing the
  // channel writes nothing more: a file that nothing reached stays as it was.
  void drop_pending_output();

  // Writes out pending output and releases the file. A replaced result is
  // synced and its new file renamed over the old one, and the folder synced;
  // `quiet` (the run is ending for another reason) removes the new file
  // instead, and the old one stays as it was. A result written in place is
  // truncated to nothing right before the first bytes that this run writes to it,
  // never after them, and synced at a closing that is not quiet. A file that
  // nothing of the run reaches stays as it was. A failure raises write_error
  // or close_error unless `quiet`. A result whose name no longer leads to
  // the file that received its records (removed, or its folder removed, or
  // the name moved meanwhile) raises result_file_removed once they are
  // written: they exist nowhere under that name.
  void close(bool quiet);

  // Removes the new file of a replaced result that has not been renamed yet;
  // the old file stays as it was. For the end of a failed or interrupted run.
  void abandon_replacement();

  // Removes the file that this channel's open created, when its name still
  // leads to the file that the channel holds and nothing has been written
  // to it; any other file, and a file that existed before, stays. The
  // channel is closed quietly. For a result that the run refuses after
  // opening it.
  void remove_created_file();

  // Raises `condition` on this channel. The channel drops the output that it
  // could not write and keeps `error` (the system's error code, 0 when none)
  // for the report; `detail` and `place` go into the failure as they stand.
  // This channel is not closed: nothing more is written to it by the run, and
  // its file is released as the process ends.
  [[noreturn]] void fail(Condition condition, int error = 0, std::string detail = {},
                         std::string place = {});

 private:
  // Takes `name` with nothing written, held or read yet, before a handle is attached.
  void start_afresh(std::string name);
  void attach(int handle, bool owns_handle, bool read_only, bool write_through);
  void flush(bool quiet);
  // Renames the new file of a replaced result over the old one and syncs the
  // folder; a failure raises write_error.
  void finish_replacement();

  int number_;
  std::string name_;
  int handle_ = -1;
  bool owns_handle_ = false;
  bool read_only_ = false;
  bool truncation_pending_ = false;
  bool write_through_ = false;
  bool created_ = false;
  bool result_ = false;
  std::uint64_t bytes_written_ = 0;
  std::uint64_t bytes_read_ = 0;
  std::uint64_t expected_output_ = 0;
  bool output_prepared_ = false;
  // A replaced result: the new file is handle_, the old one replaced_handle_.
  bool replacing_ = false;
  int replaced_handle_ = -1;
  platform::Replacement replacement_;
  platform::InPlaceReason in_place_ = platform::InPlaceReason::none;
  std::vector<char> pending_;
  // Records held in the caller's storage, after pending_ and in order.
  std::vector<std::string_view> held_;
  std::unique_ptr<RecordReader> reader_;
};

// The channel of that number (1, 2 or console_channel).
Channel& channel(int number);

// Runs `step` and gives what it gives. A failed allocation inside it raises
// Condition::out_of_memory on `on`, `what` saying what could not be had: the
// one place where a phase of the run turns std::bad_alloc into its failure.
template <class Step>
decltype(auto) raising_out_of_memory(Channel& on, std::string_view what, Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (const std::bad_alloc&) {
    on.fail_out_of_memory(std::string(what));
  }
}

// Opens `name` on the channel; a refused open raises its condition.
void open_channel(int number, std::string_view name, OpenStatus status);

// Writes out the channel's pending output and releases its file, which is kept.
void close_channel(int number);

// Closes every channel that is still open, as close_channel does.
void close_all_channels();

// Whether the channels put their results on the disk before they report
// success (on unless the user asks for speed over durability).
void set_syncs(bool on);
bool syncs_on();

// Closes every open channel but the one numbered `failing` (0: none is
// spared), quietly: the end of the run after a failure on that channel, or
// after an interrupt.
void close_other_channels(int failing);

}  // namespace adasmooth
