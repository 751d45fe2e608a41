// Channels 1, 2 and 6: opening files and devices by name, reading, buffered record output, closing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run_lock.h"
#include "textio/channel_io.h"
#include "textio/condition.h"
#include "textio/free_form_reader.h"

namespace adasmooth {

// At most this many characters of a name are used, and a resolved path longer
// than this falls back to the name itself.
inline constexpr std::size_t channel_name_limit = 256;

// "old": the file must exist; "unknown": a missing file is created empty.
enum class OpenStatus { old, unknown };

// What a device word connects a channel to: one of the standard streams, or a
// device of the system opened by its path.
struct DeviceWord {
  std::string_view word;
  int stream;                    // a standard stream's handle, or -1
  std::string_view device_path;  // the device opened when `stream` is -1
};

// A name as a channel opens it: the text that the channel stores and that
// reports show, and the device word it matched, if any.
struct ChannelName {
  std::string name;
  const DeviceWord* device = nullptr;
};

// From the text of a name to what is opened: the first 256 characters, leading
// blanks dropped, then trailing blanks and NULs; a device word is cut at its
// period and kept as it stands; any other name is made absolute against
// `working_directory` and normalised lexically ("." and ".." components and
// repeated slashes), without asking the file system. The name stays as trimmed
// when the absolute path would be longer than 256 characters or the working
// directory is unknown. An empty name stays empty.
ChannelName resolve_channel_name(std::string_view text,
                                 const std::optional<std::string>& working_directory);

// The condition that a refused open ends with, from the system's error: a
// missing file is 29, a missing device (`device`, a device word's node) 42,
// write access refused 9, and so on. `with_system_text` is set when the
// report shows the system's own text for the error (an error that no
// condition names).
struct OpenFailure {
  Condition condition;
  bool with_system_text;
};
OpenFailure open_failure_of(int error, bool device);

// A numbered connection to a file or to the console. It is the byte source of
// its record reader and the sink of the records written on it.
//
// Output to disk files and devices is gathered in large blocks and written when
// a block is full and at closing; output to the console is written record by
// record, so that a user watching a long run sees each line as it is made. A
// failing operation ends the run through the condition report.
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

  // The last system error code of a failed operation, 0 when none.
  int last_error() const { return last_error_; }
  void set_last_error(int error) { last_error_ = error; }

  // The input state of the open channel, made at its first read statement.
  RecordReader& reader();

  ByteReadResult read_bytes(char* buffer, std::size_t capacity) override;

  // Takes one whole record. On a read-only channel it ends the run with
  // Condition::write_read_only before anything is written.
  void write_record(std::string_view record) override;

  // How many more records of `record_length` bytes write_record would take
  // before its block is full and written out: 0 on a channel that writes every
  // record through (the console), and before the first record, which checks
  // the channel.
  std::size_t room_for_records(std::size_t record_length) const;

  // Takes whole records, as write_record would take them one by one, when
  // they fit in the room that room_for_records tells: they are only gathered,
  // so this never fails.
  void append_records(std::string_view records);

  // True when the channel reads or writes a regular disk file (not a pipe, a
  // device or the console).
  bool is_disk_file() const;

  // Connects the channel as `open_channel` describes; a refused open ends the run.
  void open(std::string_view text, OpenStatus status);

  // Connects the channel to standard output, record by record (channel 6).
  void connect_console();

  // Ends the run with `condition` on this channel for a file that it has not
  // opened and will not open: `name` is the file as the channel would have
  // opened it, and it is what the report shows.
  [[noreturn]] void refuse(const ChannelName& name, Condition condition, std::string_view detail);

  // Drops the output that has not reached the file yet, so that closing the
  // channel writes nothing more: a file that nothing reached stays as it was.
  void drop_pending_output();

  // Writes out pending output, cuts a disk file whose first block has not been
  // written yet, and releases the file. A failure ends the run (write_error or
  // close_error) unless `quiet`, when the run is already ending for another
  // reason.
  void close(bool quiet);

  // Ends the run with `condition` on this channel. The channel drops the output
  // that it could not write and keeps `error` (the system's error code, 0 when
  // none) for the report; then report_severe writes the report, closes the
  // other channels and ends the process. This channel is not closed: nothing
  // more is written to it, and its file is released as the process ends.
  [[noreturn]] void fail(Condition condition, int error = 0);

 private:
  void attach(int handle, bool owns_handle, bool read_only, bool write_through);
  void flush(bool quiet);

  int number_;
  std::string name_;
  int handle_ = -1;
  bool owns_handle_ = false;
  bool read_only_ = false;
  bool cut_pending_ = false;
  bool write_through_ = false;
  int last_error_ = 0;
  std::uint64_t bytes_written_ = 0;
  std::vector<char> pending_;
  std::unique_ptr<RecordReader> reader_;
};

// The channel of that number (1, 2 or 6).
Channel& channel(int number);

// Opens `name` on the channel; a refused open ends the run with its condition.
void open_channel(int number, std::string_view name, OpenStatus status);

// Writes out the channel's pending output and releases its file, which is kept.
void close_channel(int number);

// Closes every channel that is still open, as close_channel does.
void close_all_channels();

// Closes every open channel but `failing`, quietly: the run's report after a
// failure on `failing` (which may be a channel of its own, not one of the three).
void close_other_channels(const Channel& failing);

}  // namespace adasmooth
