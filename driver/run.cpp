// The whole of one run: from "datos.dat" to the two result files.
#include "driver/run.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <new>
#include <span>
#include <string_view>

#include "driver/channel.h"
#include "driver/clock.h"
#include "driver/diagnostics.h"
#include "driver/result_blocks.h"
#include "driver/run_files.h"
#include "driver/workers.h"
#include "platform/files.h"
#include "platform/storage.h"
#include "smoothing/smoothing.h"
#include "textio/free_form_record.h"
#include "textio/result_record.h"

namespace adasmooth {

namespace {

// The console channel of the program's own lines.
constexpr int console_unit = 6;

// Records read or written between two chances for an interrupt to take the channels.
constexpr std::int32_t records_per_stretch = 4096;

// The five series arrays in one block of zeroed storage straight from the
// system: its pages cost nothing until the run touches them, they come in
// large pages where the system offers them, and a position that no step
// writes reads as 0.
class SeriesStorage {
 public:
  static constexpr std::size_t array_count = 5;
  static constexpr std::size_t bytes =
      array_count * static_cast<std::size_t>(series_capacity) * sizeof(double);

  // A refusal ends the run (out of memory on the console channel: nothing is
  // open yet).
  SeriesStorage() : values_(static_cast<double*>(platform::obtain_zeroed_storage(bytes))) {
    if (values_ == nullptr)
      report_out_of_memory(channel(console_unit), storage_text("the series arrays", bytes));
  }
  ~SeriesStorage() { platform::release_storage(values_, bytes); }
  SeriesStorage(const SeriesStorage&) = delete;
  SeriesStorage& operator=(const SeriesStorage&) = delete;

  // Array `k` (0 to 4) of series_capacity values.
  double* array(std::size_t k) { return values_ + k * static_cast<std::size_t>(series_capacity); }

 private:
  double* values_;
};

std::string_view text_of(const TextValue& value) { return {value.data(), value.size()}; }

// The noise scale's line on the console, written between the adaptive
// average and the local dispersion.
void write_noise_scale_line(double noise_scale) {
  FreeFormRecord record(channel(console_unit));
  record.add_double(noise_scale);
  record.end();
}

// One read statement on `input`; a failure ends the run with its condition.
// A record buffer that cannot be had ends the run with out_of_memory on `input`.
ReadStatus read_values(Channel& input, std::span<const ReadVariable> variables, bool wants_end) {
  ReadOutcome outcome;
  try {
    outcome = read_statement(input.reader(), variables, wants_end);
  } catch (const std::bad_alloc&) {
    report_out_of_memory(input, "the record buffer");
  }
  if (outcome.status == ReadStatus::failed) {
    if (outcome.condition == Condition::out_of_memory)
      report_out_of_memory(input, storage_text("the record buffer", outcome.storage_bytes));
    input.set_last_error(outcome.system_error);
    report_read_failure(outcome.condition, input, input.reader().failure_place());
  }
  return outcome.status;
}

// Ends the run with result_is_run_file when a result file is the data file,
// datos.dat or the other result file, on the first such result's channel and
// before anything is written to either. Asked again once both are open: an
// open may have made a file that the other result's name reaches too (a
// dangling link to it, say).
void check_result_files(const RunParameters& parameters) {
  const std::optional<std::string> directory = platform::working_directory();
  const RunFileNames names{
      resolve_channel_name("datos.dat", directory),
      resolve_channel_name(text_of(parameters.input_path), directory),
      resolve_channel_name(text_of(parameters.centred_output_path), directory),
      resolve_channel_name(text_of(parameters.adaptive_output_path), directory)};
  const std::array<std::optional<RunFile>, 2> found = result_run_files(names, system_file_identity);
  if (found[0])
    channel(1).refuse(names.centred, Condition::result_is_run_file, run_file_phrase(*found[0]));
  if (found[1])
    channel(2).refuse(names.adaptive, Condition::result_is_run_file, run_file_phrase(*found[1]));
}

// Ends the run with write_read_only on a result channel that could be opened
// for reading only, before the first record goes to either file: written
// first, the other file would lose its old content to a run that is bound to
// fail. With no record to write, nothing fails.
void check_result_channels_writable(std::int32_t record_count) {
  if (record_count == 0) return;
  for (int number : {1, 2}) {
    if (channel(number).is_read_only()) channel(number).fail(Condition::write_read_only);
  }
}

void read_value(Channel& input, ReadVariable variable) {
  read_values(input, std::span(&variable, 1), false);
}

}  // namespace

std::int32_t load_series(Channel& input, double* x_values, double* y_values) {
  std::int32_t i = 1;
  ChannelStretch stretch;
  // The everyday records, plain pairs, a block at a time on every thread, for
  // as long as each one is such a pair: they fill the arrays exactly as their
  // read statements would. A pipe is read statement by statement.
  for (bool more = input.is_disk_file(); more;) {
    stretch.yield();
    const PlainPairsRead read =
        read_plain_pairs(input.reader(), x_values + (i - 1), y_values + (i - 1),
                         static_cast<std::size_t>(series_capacity - (i - 1)));
    i += static_cast<std::int32_t>(read.pairs);
    more = read.more;
  }
  // From the first record that is not a plain pair, and to the end.
  for (std::int64_t statement = i - 1; statement < max_records; ++statement) {
    if (statement % records_per_stretch == 0) stretch.yield();
    if (i > series_capacity) {
      // One pair more than the arrays hold: read into scratch, never past them.
      double x = 0.0;
      double y = 0.0;
      const ReadVariable scratch[] = {ReadVariable::real(x), ReadVariable::real(y)};
      if (read_values(input, scratch, true) == ReadStatus::end) break;
      report_severe(Condition::too_many_pairs, input, std::to_string(series_capacity));
    }
    const ReadVariable pair[] = {ReadVariable::real(x_values[i - 1]),
                                 ReadVariable::real(y_values[i - 1])};
    if (read_values(input, pair, true) == ReadStatus::end) break;
    ++i;
  }
  return i - 1;
}

void write_results(std::int32_t record_count, const double* x_values, const double* y_centred,
                   const double* y_adaptive, const double* dispersion) {
  Channel& centred = channel(1);
  Channel& adaptive = channel(2);
  ChannelStretch stretch;
  ResultBlocks blocks({record_count, x_values, y_centred, y_adaptive, dispersion},
                      omp_get_max_threads());
  for (ResultBlock block = blocks.next(); block.count > 0; block = blocks.next()) {
    stretch.yield();
    std::int32_t k = 0;
    while (k < block.count) {
      // One sample's records on their own, channel 1's first: each channel
      // checks itself at its first record and writes out its full block
      // before a record that does not fit, so that the writes, and any
      // failure, come in the order and at the sample of the record-by-record
      // loop.
      const std::int32_t i = block.first + k;
      write_result_record(centred, CentredRecord{x_values[i], y_centred[i]});
      write_result_record(adaptive, AdaptiveRecord{x_values[i], y_adaptive[i], dispersion[i]});
      ++k;
      // Then the samples that both channels gather without writing: none on
      // the console, which writes every record through.
      const std::size_t fit = std::min({static_cast<std::size_t>(block.count - k),
                                        centred.room_for_records(centred_record_length),
                                        adaptive.room_for_records(adaptive_record_length)});
      centred.append_records(block.centred.substr(
          static_cast<std::size_t>(k) * centred_record_length, fit * centred_record_length));
      adaptive.append_records(block.adaptive.substr(
          static_cast<std::size_t>(k) * adaptive_record_length, fit * adaptive_record_length));
      k += static_cast<std::int32_t>(fit);
    }
  }
}

std::optional<std::string> control_value_fault(const RunParameters& parameters) {
  if (parameters.half_width < 0) return "half_width = " + std::to_string(parameters.half_width);
  if (parameters.min_half_width < 0)
    return "min_half_width = " + std::to_string(parameters.min_half_width);
  if (parameters.min_half_width > parameters.half_width)
    return "min_half_width = " + std::to_string(parameters.min_half_width) +
           " above half_width = " + std::to_string(parameters.half_width);
  if (parameters.pass_count < 1) return "pass_count = " + std::to_string(parameters.pass_count);
  return std::nullopt;
}

namespace {

void run_steps() {
  SeriesStorage series;
  double* const x_values = series.array(0);
  double* const y_values = series.array(1);
  double* const y_centred = series.array(2);
  double* const y_adaptive = series.array(3);
  double* const dispersion = series.array(4);
  // Zeroed too: a value that its read statement leaves unfilled is an empty name or 0.
  RunParameters parameters{};

  open_channel(1, "datos.dat", OpenStatus::old);
  Channel& input = channel(1);
  read_value(input, ReadVariable::text(parameters.input_path));
  read_value(input, ReadVariable::text(parameters.centred_output_path));
  read_value(input, ReadVariable::text(parameters.adaptive_output_path));
  read_value(input, ReadVariable::integer(parameters.half_width));
  read_value(input, ReadVariable::integer(parameters.min_half_width));
  read_value(input, ReadVariable::integer(parameters.pass_count));
  // Reported against the control file, before anything is computed or opened.
  if (std::optional<std::string> fault = control_value_fault(parameters))
    report_severe(Condition::control_value_out_of_range, input, *fault);
  close_channel(1);

  open_channel(1, text_of(parameters.input_path), OpenStatus::old);
  read_values(input, {}, false);  // the first record is skipped, whatever it holds
  std::int32_t record_count = load_series(input, x_values, y_values);
  FreeFormRecord count_line(channel(console_unit));
  count_line.add_text("Numero de datos=");
  count_line.add_integer(record_count);
  count_line.end();
  close_channel(1);

  ClockStart start = clock_start(read_clock());
  try {
    const auto count = static_cast<std::size_t>(record_count);
    centred_smooth({y_values, count}, parameters.half_width, parameters.pass_count,
                   {y_centred, count});
    // The dispersion array is the adaptive average's working storage until
    // the local dispersion fills it.
    const AdaptiveResult adaptive =
        adaptive_smooth({y_values, count}, {y_centred, count}, parameters.half_width,
                        parameters.min_half_width, parameters.pass_count, {y_adaptive, count},
                        {dispersion, count});
    write_noise_scale_line(adaptive.noise_scale());
    local_dispersion(adaptive, {y_adaptive, count}, {dispersion, count}, worker_thread_count());
  } catch (const std::bad_alloc&) {
    report_out_of_memory(channel(console_unit), "the working storage of the smoothing");
  }
  float elapsed = elapsed_seconds(start, read_clock());
  FreeFormRecord time_line(channel(console_unit));
  time_line.add_text("Tiempo de CPU=");
  time_line.add_single(elapsed);
  time_line.end();

  check_result_files(parameters);
  open_channel(1, text_of(parameters.centred_output_path), OpenStatus::unknown);
  open_channel(2, text_of(parameters.adaptive_output_path), OpenStatus::unknown);
  check_result_files(parameters);
  check_result_channels_writable(record_count);
  write_results(record_count, x_values, y_centred, y_adaptive, dispersion);
  close_channel(1);
  close_channel(2);
}

}  // namespace

void run_main() {
  reserve_memory_for_report();
  try {
    run_steps();
  } catch (const std::bad_alloc&) {
    // Storage that no step above names: on the console channel.
    report_out_of_memory(channel(console_unit), "the run's working storage");
  }
}

}  // namespace adasmooth
