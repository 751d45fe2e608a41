// Channels: names to paths, the device words, the read-only retry, block output and the cut after the first record.
#include "driver/channel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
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

// The seventeen device words.
constexpr std::array<DeviceWord, 17> device_words{{
    {"CON", platform::standard_output},
    {"USER", platform::standard_output},
    {"CONOUT$", platform::standard_output},
    {"ERR", platform::standard_error},
    {"CONIN$", platform::standard_input},
    {"PRN", -1},
    {"COM1", -1},
    {"COM2", -1},
    {"COM3", -1},
    {"COM4", -1},
    {"LPT1", -1},
    {"LPT2", -1},
    {"LPT3", -1},
    {"LPT4", -1},
    {"NUL", -1},
    {"AUX", -1},
    {"LINE", -1},
}};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The device word that `name` stands for, and the part of it that is kept.
std::pair<const DeviceWord*, std::string_view> match_device_word(std::string_view name) {
  std::size_t period = name.rfind('.');
  std::string_view stem = period == std::string_view::npos ? name : name.substr(0, period);
  bool has_extension = period != std::string_view::npos && period + 1 < name.size();
  const DeviceWord* match = nullptr;
  for (const DeviceWord& word : device_words) {
    if (equal_ignoring_case(stem, word.word)) match = &word;
  }
  if (match == nullptr) return {nullptr, {}};
  if (has_extension) {
    // With an extension, the words that begin with E, L or U (ERR, LINE,
    // LPT1 to LPT4, USER), like CONOUT$ and CONIN$, name ordinary files, so
    // that names such as err.log or user.txt stay files; of the seventeen
    // words, the first letter picks out exactly those seven.
    char first = static_cast<char>(std::toupper(static_cast<unsigned char>(stem.front())));
    if (first == 'E' || first == 'L' || first == 'U') return {nullptr, {}};
    if (match->word == "CONOUT$" || match->word == "CONIN$") return {nullptr, {}};
  }
  return {match, stem};
}

// The parts of `path` between its slashes, without the empty ones and ".".
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

std::string joined_path(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) {
    path += '/';
    path += part;
  }
  return path.empty() ? "/" : path;
}

// The folder that ".." after `link` (a symbolic link) leads to, as the system
// takes it: the folder above the link's target. Nothing when the system
// would refuse the ".." (a dangling link, a loop, a link to a file).
std::optional<std::vector<std::string>> parts_of_link_target(const std::string& link) {
  const std::optional<std::string> target = platform::real_path(link);
  if (!target) return std::nullopt;
  const std::optional<platform::FileStatus> status = platform::file_status(*target);
  if (!status || status->kind != platform::FileStatus::Kind::directory) return std::nullopt;
  std::vector<std::string> parts;
  for (std::string_view part : path_components(*target)) parts.emplace_back(part);
  return parts;
}

// An absolute path without "." components and repeated slashes, and with
// each ".." taken where the system takes it: it cancels the component before
// it, by the text alone, unless that component is a symbolic link; then it
// leads to the folder above the link's target, and the path goes on from
// there. Only a ".." after a link asks the file system anything, so that
// every other name stays as its text makes it. A ".." that the system would
// refuse stays with the rest of the path as written, for the open to give the
// system's own answer. ".." at the root stays at the root.
std::string resolve_path(std::string_view absolute) {
  const std::vector<std::string_view> components = path_components(absolute);
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (components[i] != "..") {
      parts.emplace_back(components[i]);
      continue;
    }
    if (parts.empty()) continue;
    const std::string before = joined_path(parts);
    if (platform::link_target(before)) {
      std::optional<std::vector<std::string>> target = parts_of_link_target(before);
      if (!target) {
        std::string path = before;
        for (std::size_t j = i; j < components.size(); ++j) {
          path += '/';
          path += components[j];
        }
        if (absolute.back() == '/') path += '/';
        return path;
      }
      parts = std::move(*target);
      if (parts.empty()) continue;
    }
    parts.pop_back();
  }
  std::string path = joined_path(parts);
  if (absolute.back() == '/' && path != "/") path += '/';
  return path;
}

// The length of the whole records among the first `size` bytes of `block`:
// every record ends with a line feed.
std::size_t whole_records_length(std::string_view block, std::size_t size) {
  while (size > 0 && block[size - 1] != '\n') --size;
  return size;
}

}  // namespace

ChannelName resolve_channel_name(std::string_view text,
                                 const std::optional<std::string>& working_directory) {
  const std::string_view name = trim_name(text.substr(0, std::min(text.size(), channel_name_limit)));
  if (name.empty()) return {};

  auto [device, kept] = match_device_word(name);
  if (device != nullptr) return {std::string(kept), device};

  std::string absolute;
  if (name.front() == '/') {
    absolute = name;
  } else if (working_directory) {
    absolute = *working_directory + "/";
    absolute += name;
  } else {
    return {std::string(name), nullptr};
  }
  std::string path = resolve_path(absolute);
  if (path.size() > channel_name_limit) return {std::string(name), nullptr};
  return {std::move(path), nullptr};
}

std::string_view trim_name(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  text = first == std::string_view::npos ? std::string_view{} : text.substr(first);
  const std::size_t last = text.find_last_not_of(std::string_view(" \0", 2));
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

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
    if (number_ != 6) fail(Condition::write_error, platform::closed_handle_error());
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
  if (!result_ || !cut_pending_ || read_only_) return;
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
  cut_pending_ = false;
}

std::optional<platform::FileRoom> Channel::room_for_output() const {
  if (!is_open() || !(cut_pending_ || replacing_)) return std::nullopt;
  std::optional<platform::FileRoom> room = platform::file_room(handle_);
  // A new file gives nothing back: the old one keeps its room until the rename.
  if (room && replacing_) room->allocated = 0;
  return room;
}

void Channel::reserve_output() {
  ChannelLock lock = lock_channels();
  if (!replacing_) return;
  const int error = platform::reserve_room(handle_, expected_output_);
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
  cut_pending_ = owns_handle && platform::is_disk_file(handle);
}

OpenFailure open_failure_of(int error, bool device) {
  switch (platform::classify_open_error(error)) {
    case platform::OpenRefusal::not_found:
      // A device word names a device, not a file: its node missing means the
      // device does not exist.
      return {device ? Condition::no_such_device : Condition::file_not_found, false};
    case platform::OpenRefusal::too_many_files:
      return {Condition::open_failure, false};
    case platform::OpenRefusal::write_refused:
    case platform::OpenRefusal::access_denied:
      return {Condition::access_denied, false};
    case platform::OpenRefusal::read_only_medium:
      // "Read-only file system" says why, where the line alone would not.
      return {Condition::access_denied, true};
    case platform::OpenRefusal::folder:
      // The system's text says why: the name is a folder.
      return {Condition::access_denied, true};
    case platform::OpenRefusal::no_device:
      return {Condition::no_such_device, false};
    case platform::OpenRefusal::bad_name:
      return {Condition::bad_file_name, false};
    case platform::OpenRefusal::other:
      break;
  }
  return {Condition::open_failure, true};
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

OpenedFile open_file(const std::string& path, OpenStatus status, OpenAccess access, bool device) {
  if (path.find('\0') != std::string::npos) return {.condition = Condition::bad_file_name};
  // A device is opened, never made: a missing one is a missing device, not a
  // file to create in the system's device folder.
  const bool create = status == OpenStatus::unknown && !device;
  bool read_only = true;
  bool created = false;
  platform::OpenResult opened;
  if (access == OpenAccess::read_only || status == OpenStatus::old) {
    // A file that the run only reads (datos.dat, the data file) is opened for
    // reading only: a watcher of the file sees no write, and a file that the
    // run may not write is read all the same.
    opened = platform::open_read_only(path, create);
  } else if (platform::names_pipe(path)) {
    if (status == OpenStatus::old) {
      // Read from a pipe that another program fills: waits for that program
      // to open it, and ends where that program closes it.
      opened = platform::open_read_only(path, false);
    } else {
      // Written for a program that reads it, which must be there already.
      opened = platform::open_pipe_for_writing(path);
      read_only = false;
      if (opened.handle < 0 &&
          platform::classify_open_error(opened.error) == platform::OpenRefusal::no_device)
        return {.condition = Condition::pipe_without_reader};
    }
  } else {
    // Whether this open makes the file: a result that the run refuses after
    // opening it takes away only a file that the run made.
    created = create && !platform::file_status(path);
    opened = platform::open_read_write(path, create);
    read_only = false;
    const platform::OpenRefusal refusal =
        opened.handle < 0 ? platform::classify_open_error(opened.error) : platform::OpenRefusal::other;
    if (refusal == platform::OpenRefusal::write_refused ||
        refusal == platform::OpenRefusal::read_only_medium) {
      opened = platform::open_read_only(path, create);
      read_only = true;
    }
  }
  if (opened.handle >= 0) return {opened.handle, read_only, created, Condition::none, 0};
  const OpenFailure failure = open_failure_of(opened.error, device);
  return {.condition = failure.condition, .error = failure.with_system_text ? opened.error : 0};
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
                        number_ == 6 && !is_open() ? std::string("CON") : name_, 0,
                        std::move(what)));
}

void Channel::drop_pending_output() {
  ChannelLock lock = lock_channels();
  pending_.clear();
  held_.clear();
  cut_pending_ = false;
}

void Channel::flush(bool quiet) {
  if (pending_.empty() && held_.empty()) return;
  if (cut_pending_ && !quiet) prepare_output();
  if (cut_pending_) {
    // Written in place: cut before the first write, so that older, longer
    // content never shows after the new records, even to a kill between two
    // writes; then the room for the whole output is taken, where the file
    // system can.
    cut_pending_ = false;
    int error = platform::cut_file(handle_, 0);
    if (error == 0) error = platform::reserve_room(handle_, expected_output_);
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
      (void)platform::cut_file(handle_, bytes_written_ + kept);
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
  cut_pending_ = false;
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
  static Channel first(1);
  static Channel second(2);
  static Channel console(6);
  if (number == 1) return first;
  if (number == 2) return second;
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
  for (int number : {1, 2, 6}) channel(number).close(run_is_failing());
}

void close_other_channels(int failing) {
  ChannelLock lock = lock_channels();
  for (int number : {1, 2, 6}) {
    if (number != failing) channel(number).close(true);
  }
}

}  // namespace adasmooth
