// The sequence of one run: from "datos.dat" to the two result files.
#include "driver/run.h"

#include <array>
#include <optional>
#include <string_view>

#include "driver/channel.h"
#include "driver/clock.h"
#include "driver/failure.h"
#include "driver/result_writing.h"
#include "driver/run_end.h"
#include "driver/run_files.h"
#include "driver/run_input.h"
#include "driver/run_lock.h"
#include "driver/workers.h"
#include "platform/cpus.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/storage.h"
#include "smoothing/smoothing.h"
#include "textio/free_form_record.h"

namespace adasmooth {

namespace {

// The five series arrays in one block of zeroed storage straight from the
// system: its pages cost nothing until the run touches them, they come in
// large pages where the system offers them, and a position that no step
// writes reads as 0.
class SeriesStorage {
 public:
  static constexpr std::size_t array_count = 5;
  static constexpr std::size_t bytes =
      array_count * static_cast<std::size_t>(series_capacity) * sizeof(double);

  // A refusal raises out of memory on the console channel: nothing is open yet.
  SeriesStorage() : values_(static_cast<double*>(platform::obtain_zeroed_storage(bytes))) {
    if (values_ == nullptr)
      channel(console_channel).fail_out_of_memory(storage_text("the series arrays", bytes));
  }
  ~SeriesStorage() { platform::release_storage(values_, bytes); }
  SeriesStorage(const SeriesStorage&) = delete;
  SeriesStorage& operator=(const SeriesStorage&) = delete;

  // Array `k` (0 to 4) of series_capacity values.
  double* array(std::size_t k) { return values_ + k * static_cast<std::size_t>(series_capacity); }

  // The page faults of the first `count` values of the three result arrays,
  // on `threads` threads at once: the smoothing passes sweep them on a few
  // threads only.
  void fault_in_results(std::int32_t count, int threads) {
    if (count <= 0) return;
    for (std::size_t k = 2; k < array_count; ++k)
      platform::fault_in_storage(array(k), static_cast<std::size_t>(count) * sizeof(double),
                                 threads);
  }

 private:
  double* values_;
};

// The noise scale's line on the console, written between the adaptive
// average and the local dispersion.
void write_noise_scale_line(double noise_scale) {
  FreeFormRecord record(channel(console_channel));
  record.add_double(noise_scale);
  record.end();
}

// The input state of `input`; a reader that cannot be had raises out_of_memory.
RecordReader& reader_of(Channel& input) {
  return raising_out_of_memory(input, "the record buffer",
                               [&]() -> RecordReader& { return input.reader(); });
}

// A failed reading of the input raised on `input`. The call listing opens with
// the place for the conditions that lie in a record (record_too_long,
// end_of_file, syntax_error, conversion_error); a refused read (read_error)
// lies in no record that the user could look at.
void fail_on(Channel& input, InputOutcome outcome) {
  if (!outcome.failed()) return;
  switch (outcome.condition) {
    case Condition::out_of_memory:
      input.fail_out_of_memory(std::move(outcome.detail));
    case Condition::record_too_long:
    case Condition::end_of_file:
    case Condition::syntax_error:
    case Condition::conversion_error:
      break;
    default:
      outcome.place.clear();
      break;
  }
  input.fail(outcome.condition, outcome.system_error, std::move(outcome.detail),
             std::move(outcome.place));
}

// The run's loading: the channels held over stretches of records, an
// interrupt let in between two of them.
class LoadingStretch final : public InputWatcher {
 public:
  void between_stretches() override { stretch_.yield(); }

 private:
  ChannelStretch stretch_;
};

// Raises bad_file_name for the first name of the control file that cannot be
// opened as written (a name cut, or ended early), on the channel that would
// open it, before anything is opened: the name as read, and why, under it.
void refuse_faulty_names(const RunParameters& parameters, const NameFaults& faults) {
  const TextValue* const names[3] = {&parameters.input_path, &parameters.centred_output_path,
                                     &parameters.adaptive_output_path};
  for (std::size_t k = 0; k < faults.size(); ++k) {
    if (faults[k].empty()) continue;
    ChannelName shown;
    shown.name = trim_name(text_of(*names[k]));
    channel(k == 2 ? second_channel : first_channel).refuse(shown, Condition::bad_file_name, {}, faults[k] + "\n");
  }
}

// Raises data_file_changed when the data file, a disk file, is not at the end
// of loading what it was at its start (`at_start`): its size, the time of its
// last change or its identity differ, so that what was loaded may mix two
// contents or end in a record cut short. Raised before any result is touched.
void check_data_unchanged(Channel& input, const std::optional<platform::FileStatus>& at_start) {
  if (!at_start || at_start->kind != platform::FileStatus::Kind::regular) return;
  const std::optional<platform::FileStatus> now = input.file_status();
  if (now && now->device == at_start->device && now->inode == at_start->inode &&
      now->size == at_start->size && now->modified == at_start->modified)
    return;
  input.fail(Condition::data_file_changed);
}

// Raises result_is_run_file when a result file is the data file, datos.dat,
// the other result file or the file behind the standard output or standard
// error, on the first such result's channel and before anything is written
// to either. Asked before the opens, and again once both are open
// (`opened`), for what only the opens show (a file system that takes two
// spellings of a name for one file, say); then the files that the opens
// created are taken away first, so that the refused run leaves none.
void check_result_files(const RunParameters& parameters, bool opened) {
  const RunFileNames names = run_file_names(parameters, platform::working_directory());
  const std::array<std::optional<RunFile>, 2> found = result_run_files(names, system_name_target);
  if (!found[0] && !found[1]) return;
  if (opened) {
    for (int number : result_channels) channel(number).remove_created_file();
  }
  if (found[0])
    channel(first_channel).refuse(names.centred, Condition::result_is_run_file, run_file_phrase(*found[0]));
  channel(second_channel).refuse(names.adaptive, Condition::result_is_run_file, run_file_phrase(*found[1]));
}

// The identities of the files that the run read, as their opens had them.
struct ReadFiles {
  std::optional<platform::FileStatus> control;
  std::optional<platform::FileStatus> data;
};

bool same_disk_file(const std::optional<platform::FileStatus>& a,
                    const std::optional<platform::FileStatus>& b) {
  return a && b && a->kind == platform::FileStatus::Kind::regular && a->device == b->device &&
         a->inode == b->inode;
}

// Raises result_is_run_file when a result, as its channel opened it, is the
// data file or datos.dat as their channels opened them, the other result, or
// the file behind the standard output or standard error: what the opens
// reached, whatever the names led to when they were looked at before. The
// files that the opens created are taken away first.
void check_opened_results(const ReadFiles& read) {
  const std::optional<platform::FileStatus> opened[2] = {channel(first_channel).file_status(),
                                                          channel(second_channel).file_status()};
  for (int k = 0; k < 2; ++k) {
    if (!channel(k + 1).owns_file() || !channel(k + 1).is_disk_file()) continue;
    std::optional<RunFile> found;
    if (same_disk_file(opened[k], read.data)) {
      found = RunFile::data_file;
    } else if (same_disk_file(opened[k], read.control)) {
      found = RunFile::control_file;
    } else if (same_disk_file(opened[k], opened[1 - k]) && channel(2 - k).owns_file()) {
      found = RunFile::other_result;
    } else if (same_disk_file(opened[k], platform::handle_status(platform::standard_output))) {
      found = RunFile::standard_output;
    } else if (same_disk_file(opened[k], platform::handle_status(platform::standard_error))) {
      found = RunFile::standard_error;
    }
    if (!found) continue;
    ChannelName shown;
    shown.name = channel(k + 1).name();
    for (int number : result_channels) channel(number).remove_created_file();
    channel(k + 1).refuse(shown, Condition::result_is_run_file, run_file_phrase(*found));
  }
}

// For each standard stream (input, output, error), whether records written on
// it at the start of the run would land over older content of its file.
using StreamsOverContent = std::array<bool, 3>;

StreamsOverContent streams_over_content() {
  return {platform::writes_over_older_content(platform::standard_input),
          platform::writes_over_older_content(platform::standard_output),
          platform::writes_over_older_content(platform::standard_error)};
}

// Raises result_is_run_file for a result named by a standard stream's device
// word (CON, ERR, CONIN$) whose file the shell opened for reading and writing
// without truncation over older content (`1<> out.log`): its records would
// overwrite the file's start and leave its older lines after them.
void check_console_results(const RunParameters& parameters, const StreamsOverContent& over) {
  const RunFileNames names = run_file_names(parameters, platform::working_directory());
  const ChannelName* const results[2] = {&names.centred, &names.adaptive};
  for (int k = 0; k < 2; ++k) {
    const DeviceWord* const device = results[k]->device;
    if (device == nullptr || device->stream < 0 || device->stream > 2) continue;
    if (!over[static_cast<std::size_t>(device->stream)]) continue;
    channel(k + 1).refuse(*results[k], Condition::result_is_run_file,
                          "a console stream open over older content");
  }
}

// Raises write_read_only on a result channel that could be opened
// for reading only, before the first record goes to either file: written
// first, the other file would lose its old content to a run that is bound to
// fail. With no record to write, nothing fails.
void check_result_channels_writable(std::int32_t record_count) {
  if (record_count == 0) return;
  for (int number : result_channels) {
    if (channel(number).is_read_only()) channel(number).fail(Condition::write_read_only);
  }
}

}  // namespace

std::int32_t load_series(Channel& input, double* x_values, double* y_values) {
  const std::optional<platform::FileStatus> at_start = input.file_status();
  LoadingStretch stretch;
  // A pipe is read statement by statement.
  LoadOutcome loaded =
      load_series(reader_of(input), {x_values, y_values, input.is_disk_file()}, stretch);
  fail_on(input, std::move(loaded.outcome));
  check_data_unchanged(input, at_start);
  return loaded.record_count;
}

namespace {

void run_steps() {
  // Before the run writes any console line.
  const StreamsOverContent over_content = streams_over_content();
  SeriesStorage series;
  double* const x_values = series.array(0);
  double* const y_values = series.array(1);
  double* const y_centred = series.array(2);
  double* const y_adaptive = series.array(3);
  double* const dispersion = series.array(4);
  // Zeroed too: a value that its read statement leaves unfilled is an empty name or 0.
  RunParameters parameters{};

  open_channel(first_channel, "datos.dat", OpenStatus::old);
  Channel& input = channel(first_channel);
  ReadFiles read;
  read.control = input.file_status();
  // A control value out of range is raised against the control file, before
  // anything is computed or opened.
  InputWatcher no_watcher;
  NameFaults name_faults;
  fail_on(input, read_control_values(reader_of(input), parameters, no_watcher, &name_faults));
  close_channel(first_channel);
  refuse_faulty_names(parameters, name_faults);

  open_channel(first_channel, text_of(parameters.input_path), OpenStatus::old);
  // Read under a shared lock: a run that writes this file as a result holds
  // it exclusively, and one of the two then refuses.
  input.lock(false);
  read.data = input.file_status();
  std::int32_t record_count = load_series(input, x_values, y_values);
  fit_workers_to_series(record_count);
  FreeFormRecord count_line(channel(console_channel));
  count_line.add_text("Numero de datos=");
  count_line.add_integer(record_count);
  count_line.end();
  close_channel(first_channel);

  ClockStart start = clock_start(read_clock());
  series.fault_in_results(record_count, worker_thread_count());
  raising_out_of_memory(channel(console_channel), "the working storage of the smoothing", [&] {
    const auto count = static_cast<std::size_t>(record_count);
    const int threads = worker_thread_count();
    centred_smooth({y_values, count}, parameters.half_width, parameters.pass_count,
                   {y_centred, count}, threads);
    // The dispersion array is the adaptive average's working storage until
    // the local dispersion fills it.
    const AdaptiveResult adaptive = adaptive_smooth(
        {y_values, count}, {y_centred, count}, parameters.half_width, parameters.min_half_width,
        parameters.pass_count, {y_adaptive, count}, {dispersion, count}, threads);
    write_noise_scale_line(adaptive.noise_scale());
    local_dispersion(adaptive, {y_adaptive, count}, {dispersion, count}, threads);
  });
  float elapsed = elapsed_seconds(start, read_clock());
  FreeFormRecord time_line(channel(console_channel));
  time_line.add_text("Tiempo de CPU=");
  time_line.add_single(elapsed);
  time_line.end();

  check_console_results(parameters, over_content);
  check_result_files(parameters, false);
  // Each result is locked before anything is written, so that two runs never
  // write one file: the second after the check, since one file that both
  // names reach would otherwise read as locked by another program.
  open_channel(first_channel, text_of(parameters.centred_output_path), OpenStatus::unknown);
  channel(first_channel).lock(true);
  open_channel(second_channel, text_of(parameters.adaptive_output_path), OpenStatus::unknown);
  check_result_files(parameters, true);
  check_opened_results(read);
  channel(second_channel).lock(true);
  check_result_channels_writable(record_count);
  write_results(record_count, x_values, y_centred, y_adaptive, dispersion);
  // Both results on the disk before either replaces its old file: a failure
  // up to here leaves both old ones as they were. Held throughout, so that an
  // interrupt comes before both renames or after them.
  ChannelLock both = lock_channels();
  channel(first_channel).sync_output();
  channel(second_channel).sync_output();
  close_channel(first_channel);
  close_channel(second_channel);
}


}  // namespace

void run_main() {
  reserve_memory_for_report();
  // ADASMOOTH_SYNC=0: the user takes speed over durability.
  const std::optional<std::string> sync = platform::environment_value("ADASMOOTH_SYNC");
  set_syncs(!(sync && *sync == "0"));
  // Taken by the end that comes, and kept until the process is gone: nothing
  // else runs on the channels after it.
  ChannelLock lock;
  try {
    // Storage that no step names: on the console channel.
    raising_out_of_memory(channel(console_channel), "the run's working storage", run_steps);
    lock = lock_channels();
    begin_ending(false);
    close_all_channels();
  } catch (const RunFailure& raised) {
    if (!lock.owns_lock()) lock = lock_channels();
    end_after(raised.failure());
  }
  platform::exit_process(0);
}

}  // namespace adasmooth
