// The channel: reading, block output, the truncation before the first record, the replacement of a result, closing.
#include "driver/channel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <new>
#include <utility>

#include "driver/failure.h"
#include "platform/devices.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace adasmooth {

namespace {

// Output to files and devices goes out in blocks of this size.
constexpr std::size_t output_block_size = std::size_t{1} << 20;

// The length of the whole records among the first `size` bytes of `block`:
// every record ends with a line feed.
std::size_t whole_records_length(std::string_view block, std::size_t size) {
  while (size > 0 && block[size - 1] != '\n') --size;
  return size;
}

}  // namespace

Channel::Channel(int number) : number_(number) {}

Channel::~Channel() {
  if (handle_ >= 0 && owns_handle_) (void)platform::close_file(handle_);
}

RecordReader& Channel::reader() {
  if (!reader_) reader_ = std::make_unique<RecordReader>(*this);
  return *reader_;
}

ByteReadResult Channel::read_bytes(char* buffer, std::size_t capacity) {
  ChannelLock lock = lock_channels();
  if (!is_open()) return {0, platform::closed_handle_error()};
  platform::IoResult result = platform::read_file(handle_, buffer, capacity);
  bytes_read_ += result.count;
  return {result.count, result.error};
}

std::size_t Channel::bytes_left() {
  ChannelLock lock = lock_channels();
  if (!is_open()) return 0;
  const std::uint64_t size = platform::disk_file_size(handle_);
  return size > bytes_read_ ? static_cast<std::size_t>(size - bytes_read_) : 0;
}

void Channel::write_record(std::string_view record) {
  ChannelLock lock = stretch_held_here() ? ChannelLock() : lock_channels();
  if (!is_open()) {
    if (number_ != console_channel) fail(Condition::write_error, platform::closed_handle_error());
    connect_console();
  }
  if (read_only_) fail(Condition::write_read_only);
  if (write_through_) {
    int error = platform::write_file(handle_, record.data(), record.size());
    if (error != 0) fail(Condition::write_error, error);
    bytes_written_ += record.size();
    return;
  }
  if (pending_.capacity() == 0) {
    raising_out_of_memory(*this, storage_text("the output buffer", output_block_size),
                          [&] { pending_.reserve(output_block_size); });
  }
  if (pending_.size() + record.size() > output_block_size && !pending_.empty()) flush(false);
  pending_.insert(pending_.end(), record.begin(), record.end());
}

std::size_t Channel::records_per_write(std::size_t record_length) const {
  if (write_through_ || record_length == 0) return 0;
  return std::max<std::size_t>(output_block_size / record_length, 1);
}

void Channel::hold_records(std::string_view records) {
  ChannelLock lock = stretch_held_here() ? ChannelLock() : lock_channels();
  if (records.empty()) return;
  if (!held_.empty() && held_.back().data() + held_.back().size() == records.data()) {
    held_.back() = {held_.back().data(), held_.back().size() + records.size()};
    return;
  }
  held_.push_back(records);
}

void Channel::write_out() {
  ChannelLock lock = stretch_held_here() ? ChannelLock() : lock_channels();
  flush(false);
}

namespace {
std::atomic<bool> syncs_wanted{true};
}  // namespace

void set_syncs(bool on) { syncs_wanted = on; }
bool syncs_on() { return syncs_wanted; }

void Channel::prepare_output() {
  ChannelLock lock = lock_channels();
  if (output_prepared_ || !is_open()) return;
  output_prepared_ = true;
  if (!result_ || !truncation_pending_ || read_only_) return;
  platform::ReplacementStart start = platform::start_replacement(handle_, name_);
  in_place_ = start.in_place;
  if (!start.replacement) return;
  replacement_ = std::move(*start.replacement);
  replacing_ = true;
  replaced_handle_ = handle_;
  handle_ = replacement_.handle;
  // The new file is the run's alone from its making; locked all the same, so
  // that a run that opens it by the result's name right after the rename sees
  // this one until it has closed it.
  (void)platform::lock_file(handle_, true);
  truncation_pending_ = false;
}

std::optional<platform::FreeSpace> Channel::space_for_output() const {
  if (!is_open() || !(truncation_pending_ || replacing_)) return std::nullopt;
  std::optional<platform::FreeSpace> space = platform::free_space(handle_);
  // A new file gives nothing back: the old one keeps its space until the rename.
  if (space && replacing_) space->allocated = 0;
  return space;
}

void Channel::reserve_output() {
  ChannelLock lock = lock_channels();
  if (!replacing_) return;
  const int error = platform::reserve_space(handle_, expected_output_);
  if (error != 0) fail(Condition::write_error, error);
}

void Channel::sync_output() {
  ChannelLock lock = stretch_held_here() ? ChannelLock() : lock_channels();
  if (!is_open()) return;
  flush(false);
  if (!owns_handle_ || !syncs_on() || !(replacing_ || result_)) return;
  const int error = platform::sync_file(handle_);
  if (error != 0) fail(Condition::write_error, error);
}

void Channel::finish_replacement() {
  if (!replacing_) return;
  int error = platform::finish_replacement(replacement_);
  // The folder itself is gone: the records exist under no name at all.
  if (error != 0 && platform::classify_open_error(error) == platform::OpenRefusal::not_found)
    fail(Condition::result_file_removed);
  if (error == 0 && syncs_on()) error = platform::sync_folder(replacement_.folder);
  if (error != 0) fail(Condition::write_error, error);
  replacing_ = false;
  // The name must lead to the new file: otherwise it went elsewhere meanwhile,
  // and the records exist under no name that the user gave.
  if (!platform::name_leads_to(name_, handle_)) fail(Condition::result_file_removed);
}

void Channel::abandon_replacement() {
  ChannelLock lock = lock_channels();
  if (!replacing_) return;
  replacing_ = false;
  pending_.clear();
  held_.clear();
  // The handles close with the channel; only the new file's name goes here.
  platform::abandon_replacement(replacement_);
}

void Channel::lock(bool exclusive) {
  ChannelLock lock = lock_channels();
  if (!is_open() || !owns_handle_ || !platform::is_disk_file(handle_)) return;
  const int error = platform::lock_file(handle_, exclusive);
  if (error != 0) fail(Condition::open_failure, error);
}

bool Channel::is_disk_file() const { return is_open() && platform::is_disk_file(handle_); }

std::optional<platform::FileStatus> Channel::file_status() const {
  if (!is_open()) return std::nullopt;
  return platform::handle_status(handle_);
}

void Channel::attach(int handle, bool owns_handle, bool read_only, bool write_through) {
  handle_ = handle;
  bytes_read_ = 0;
  owns_handle_ = owns_handle;
  read_only_ = read_only;
  write_through_ = write_through;
  // Only a disk file can hold older content beyond what this run writes.
  truncation_pending_ = owns_handle && platform::is_disk_file(handle);
}

void Channel::open(std::string_view text, OpenStatus status) {
  ChannelLock lock = lock_channels();
  if (is_open()) close(run_is_failing());
  ChannelName resolved = resolve_channel_name(text, platform::working_directory());
  start_afresh(std::move(resolved.name));

  const DeviceWord* device = resolved.device;
  if (device != nullptr && device->stream >= 0) {
    attach(device->stream, false, false, true);
    return;
  }
  const std::string path =
      device != nullptr ? std::string(platform::device_path(device->word)) : name_;
  const OpenedFile opened = open_file(path, status, OpenAccess::channel, device != nullptr);
  if (opened.handle < 0) fail(opened.condition, opened.error);
  attach(opened.handle, true, opened.read_only, false);
  created_ = opened.created;
  result_ = status == OpenStatus::unknown && device == nullptr;
}

void Channel::connect_console() {
  ChannelLock lock = lock_channels();
  start_afresh("CON");
  attach(platform::standard_output, false, false, true);
}

void Channel::start_afresh(std::string name) {
  name_ = std::move(name);
  bytes_written_ = 0;
  created_ = false;
  result_ = false;
  expected_output_ = 0;
  output_prepared_ = false;
  in_place_ = platform::InPlaceReason::none;
  pending_.clear();
  held_.clear();
  reader_.reset();
}

void Channel::refuse(const ChannelName& name, Condition condition, std::string_view detail,
                     std::string place) {
  raise_failure(Failure(condition, number_, name.name, 0, std::string(detail), std::move(place)));
}

void Channel::fail_out_of_memory(std::string what) {
  // Given back first: the failure's own text and listing need a little memory.
  release_memory_for_report();
  raise_failure(Failure(Condition::out_of_memory, number_,
                        number_ == console_channel && !is_open() ? std::string("CON") : name_, 0,
                        std::move(what)));
}

void Channel::drop_pending_output() {
  ChannelLock lock = lock_channels();
  pending_.clear();
  held_.clear();
  truncation_pending_ = false;
}

void Channel::flush(bool quiet) {
  if (pending_.empty() && held_.empty()) return;
  if (truncation_pending_ && !quiet) prepare_output();
  if (truncation_pending_) {
    // Written in place: truncated before the first write, so that older, longer
    // content never shows after the new records, even to a kill between two
    // writes; then the space for the whole output is taken, where the file
    // system can.
    truncation_pending_ = false;
    int error = platform::truncate_file(handle_, 0);
    if (error == 0) error = platform::reserve_space(handle_, expected_output_);
    if (error != 0) {
      drop_pending_output();
      if (quiet) return;
      fail(Condition::write_error, error);
    }
  }
  // Each write is of whole records, so that whatever stops the program
  // between two writes leaves whole records only.
  const auto write_piece = [&](std::string_view piece) {
    std::size_t written = 0;
    const int error = platform::write_file(handle_, piece.data(), piece.size(), written);
    if (error == 0) {
      bytes_written_ += piece.size();
      return true;
    }
    // A full disk takes part of a piece and then refuses: the file keeps the
    // whole records that reached it, never the torn start of the next one.
    const std::size_t kept = whole_records_length(piece, written);
    if (owns_handle_ && platform::is_disk_file(handle_))
      (void)platform::truncate_file(handle_, bytes_written_ + kept);
    bytes_written_ += kept;
    drop_pending_output();
    if (!quiet) fail(Condition::write_error, error);
    return false;
  };
  if (!pending_.empty() && !write_piece({pending_.data(), pending_.size()})) return;
  for (std::string_view piece : held_) {
    if (!write_piece(piece)) return;
  }
  pending_.clear();
  held_.clear();
}

void Channel::close(bool quiet) {
  ChannelLock lock = lock_channels();
  if (!is_open()) return;
  if (quiet) abandon_replacement();
  flush(quiet);
  if (!quiet && replacing_) {
    sync_output();
    finish_replacement();
  } else if (result_ && !quiet && owns_handle_) {
    if (bytes_written_ > 0) sync_output();
    // Every record reached a file that no name leads to any more.
    const std::optional<platform::FileStatus> status = platform::handle_status(handle_);
    if (status && status->kind == platform::FileStatus::Kind::regular && status->links == 0)
      fail(Condition::result_file_removed);
  }
  int handle = handle_;
  handle_ = -1;
  reader_.reset();
  read_only_ = false;
  truncation_pending_ = false;
  const int replaced = replaced_handle_;
  const int folder = replacement_.folder;
  replaced_handle_ = -1;
  replacement_ = {};
  if (owns_handle_) {
    int error = platform::close_file(handle);
    // The old file of a replaced result, kept open for its lock, and its
    // folder: what their closing says changes nothing of the result.
    if (replaced >= 0) (void)platform::close_file(replaced);
    if (folder >= 0) (void)platform::close_file(folder);
    if (error != 0 && !quiet) fail(Condition::close_error, error);
  }
}

void Channel::remove_created_file() {
  ChannelLock lock = lock_channels();
  if (!is_open()) return;
  if (created_ && owns_handle_ && bytes_written_ == 0 && pending_.empty()) {
    // The name as opened may be a link: the file is removed at the end of
    // the links, and only when that is still the file the channel holds.
    const std::optional<std::string> real = platform::real_path(name_);
    const std::optional<platform::FileStatus> named =
        real ? platform::file_status(*real) : std::nullopt;
    const std::optional<platform::FileStatus> held = platform::handle_status(handle_);
    if (named && held && named->kind == platform::FileStatus::Kind::regular &&
        named->device == held->device && named->inode == held->inode && held->size == 0)
      (void)platform::remove_file(*real);
  }
  created_ = false;
  close(true);
}

void Channel::fail(Condition condition, int error, std::string detail, std::string place) {
  ChannelLock lock = lock_channels();
  // What could not be written is dropped: nothing tries it again, and the
  // file keeps only what reached it.
  drop_pending_output();
  raise_failure(Failure(condition, number_, name_, error, std::move(detail), std::move(place)));
}

Channel& channel(int number) {
  static Channel first(first_channel);
  static Channel second(second_channel);
  static Channel console(console_channel);
  if (number == first_channel) return first;
  if (number == second_channel) return second;
  return console;
}

void open_channel(int number, std::string_view name, OpenStatus status) {
  channel(number).open(name, status);
}

void close_channel(int number) {
  ChannelLock lock = lock_channels();
  channel(number).close(run_is_failing());
}

void close_all_channels() {
  ChannelLock lock = lock_channels();
  for (int number : every_channel) channel(number).close(run_is_failing());
}

void close_other_channels(int failing) {
  ChannelLock lock = lock_channels();
  for (int number : every_channel) {
    if (number != failing) channel(number).close(true);
  }
}

}  // namespace adasmooth
