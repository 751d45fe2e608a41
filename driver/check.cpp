// adasmooth --check: the run's read statements driven and watched on read-only files, and a plain report of what they read.
#include "driver/check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "driver/channel.h"
#include "driver/diagnostics.h"
#include "driver/run.h"
#include "driver/run_files.h"
#include "platform/files.h"
#include "textio/free_form_reader.h"

namespace adasmooth {

namespace {

// How many record numbers a counted note shows.
constexpr std::size_t shown_records = 5;

// x is written rounded to a whole number, ties to even, in 8 columns with a
// trailing point: 7 digits for x >= 0, 6 digits and the sign below 0. So
// 9,999,999.5 (which rounds up to 10,000,000) and -999,999.5 (to -1,000,000)
// are the first values that show as asterisks.
constexpr double largest_shown_x = 9'999'999.5;
constexpr double smallest_shown_x = -999'999.5;

// Steps of x that differ by less than this, relative to the size of x, are
// taken as equal: decimal values like 1958.0411 carry rounding errors in their
// last bits.
constexpr double step_tolerance = 1e-9;

// A file opened for reading only: the check never holds a file for writing.
class ReadOnlyFile final : public ByteSource {
 public:
  explicit ReadOnlyFile(int handle) : handle_(handle) {}
  ~ReadOnlyFile() { (void)platform::close_file(handle_); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  ByteReadResult read_bytes(char* buffer, std::size_t capacity) override {
    const platform::IoResult got = platform::read_file(handle_, buffer, capacity);
    return {got.count, got.error};
  }

 private:
  int handle_;
};

// Keeps the trace of the last statement for the check to look at.
class LastStatement final : public StatementObserver {
 public:
  void statement_ended(const StatementTrace& trace, const ReadOutcome&) override { trace_ = trace; }
  const StatementTrace& trace() const { return trace_; }

 private:
  StatementTrace trace_;
};

// A note that counts its cases and keeps the first few record numbers.
struct Tally {
  std::int64_t count = 0;
  std::array<std::int64_t, shown_records> records{};

  void add(std::int64_t record) {
    if (count < static_cast<std::int64_t>(shown_records)) records[count] = record;
    ++count;
  }
  std::string shown() const {
    std::string text = count == 1 ? "record " : "records ";
    const std::int64_t kept = std::min<std::int64_t>(count, shown_records);
    for (std::int64_t i = 0; i < kept; ++i) {
      if (i > 0) text += ", ";
      text += std::to_string(records[i]);
    }
    if (count > kept) text += ", ...";
    return text;
  }
};

std::string_view trimmed(const TextValue& value) {
  std::string_view text(value.data(), value.size());
  const std::size_t last = text.find_last_not_of(std::string_view(" \0", 2));
  text = last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::string_view device_description(const DeviceWord& device) {
  switch (device.stream) {
    case platform::standard_output:
      return "standard output";
    case platform::standard_error:
      return "standard error";
    case platform::standard_input:
      return "standard input";
    default:
      return device.device_path;
  }
}

// A whole number as its digits, any other value as the shortest text that
// reads back as it.
std::string number_text(double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15)
    return std::to_string(static_cast<std::int64_t>(value));
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

std::string_view trimmed_label(std::string_view label) {
  return label.substr(0, label.find_last_not_of(' ') + 1);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Whether anything but blanks is in `text`.
bool holds_more(std::string_view text) {
  for (char c : text) {
    if (!is_blank(c)) return true;
  }
  return false;
}

std::string_view without_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

// Whether what a statement left of its record holds another value: past the
// one comma that may follow the last value read, anything but a slash.
bool holds_value(std::string_view rest) {
  rest = without_blanks(rest);
  if (!rest.empty() && rest.front() == ',') rest = without_blanks(rest.substr(1));
  return !rest.empty() && rest.front() != '/';
}

// One check: the report as it grows, and what it has found.
class Check {
 public:
  explicit Check(const std::optional<std::string>& working_directory)
      : working_directory_(working_directory) {}

  CheckReport run();

 private:
  struct Opened {
    int handle = -1;
    Condition condition = Condition::none;
    int error = 0;
  };

  void line(std::string_view text) {
    report_ += text;
    report_ += '\n';
  }
  void note(std::string_view text) {
    ++notes_;
    report_ += "note: ";
    line(text);
  }
  void counted_note(const Tally& tally, std::string_view what, std::string_view why) {
    if (tally.count == 0) return;
    note(std::to_string(tally.count) + " " + std::string(what) + " (" + tally.shown() +
         "): " + std::string(why));
  }
  // The run's diagnostic line for `condition` on channel 1 and the file
  // `name`, after the system's text when there is one, then the place.
  void failure(Condition condition, const std::string& name, int error, std::string_view detail,
               const std::string& place);

  bool read_control();
  void check_name(std::string_view field, const TextValue& value, const StatementTrace& trace);
  void check_results();
  bool read_data();
  void check_parameters();
  Opened open_for_reading(const ChannelName& name);

  const std::optional<std::string>& working_directory_;
  std::string report_;
  int notes_ = 0;
  bool failed_ = false;
  RunParameters parameters_{};
  RunFileNames names_;
  std::int32_t pair_count_ = 0;
};

void Check::failure(Condition condition, const std::string& name, int error,
                    std::string_view detail, const std::string& place) {
  failed_ = true;
  line("The run would stop here, with:");
  if (const std::string text = system_text_line(error); !text.empty())
    line(text.substr(0, text.size() - 1));
  line(diagnostic_line(severe(condition), message_body(condition, 1, name, detail)));
  for (std::size_t start = 0; start < place.size();) {
    const std::size_t end = place.find('\n', start);
    line("  " + place.substr(start, end - start));
    start = end + 1;
  }
}

// As a run opens its input (the "old" status): the same conditions for the
// same refusals, but for reading only. A folder, which a run cannot open for
// writing, is refused as the run refuses it.
Check::Opened Check::open_for_reading(const ChannelName& name) {
  if (name.name.find('\0') != std::string::npos) return {-1, Condition::bad_file_name, 0};
  const std::optional<platform::FileStatus> status = platform::file_status(name.name);
  if (status && status->kind == platform::FileStatus::Kind::directory)
    return {-1, Condition::access_denied, 0};
  const platform::OpenResult opened = platform::open_read_only(name.name, false);
  if (opened.handle >= 0) return {opened.handle, Condition::none, 0};
  const OpenFailure failure = open_failure_of(opened.error, false);
  return {-1, failure.condition, failure.with_system_text ? opened.error : 0};
}

bool Check::read_control() {
  names_.control = resolve_channel_name("datos.dat", working_directory_);
  line("Control file " + names_.control.name);
  const Opened opened = open_for_reading(names_.control);
  if (opened.handle < 0) {
    failure(opened.condition, names_.control.name, opened.error, {}, {});
    return false;
  }
  ReadOnlyFile file(opened.handle);
  RecordReader reader(file);
  LastStatement last;
  reader.set_observer(&last);

  struct Field {
    std::string_view label;
    ReadVariable variable;
  };
  const Field fields[] = {
      {"data file         ", ReadVariable::text(parameters_.input_path)},
      {"first result file ", ReadVariable::text(parameters_.centred_output_path)},
      {"second result file", ReadVariable::text(parameters_.adaptive_output_path)},
      {"half_width        ", ReadVariable::integer(parameters_.half_width)},
      {"min_half_width    ", ReadVariable::integer(parameters_.min_half_width)},
      {"pass_count        ", ReadVariable::integer(parameters_.pass_count)},
  };
  for (const Field& field : fields) {
    const ReadOutcome outcome = read_statement(reader, std::span(&field.variable, 1), false);
    if (outcome.status == ReadStatus::failed) {
      failure(outcome.condition, names_.control.name, outcome.system_error, {},
              place_lines(reader.failure_place()));
      return false;
    }
    const StatementTrace& trace = last.trace();
    std::string shown;
    if (field.variable.kind == ReadVariable::Kind::text) {
      std::string_view name = trimmed(field.variable.text_value());
      shown = name.empty() ? "(blank)" : std::string(name);
    } else {
      shown = std::to_string(field.variable.integer_value());
    }
    line("  record " + std::to_string(trace.last_record) + "  " + std::string(field.label) + "  " +
         shown);
    if (trace.filled == 0) {
      note("record " + std::to_string(trace.last_record) + " gives no value for " +
           std::string(trimmed_label(field.label)) + " (" +
           (trace.slash ? "a slash" : "an empty field") + "), so it stays " +
           (field.variable.kind == ReadVariable::Kind::text ? "blank" : "0"));
    } else if (field.variable.kind == ReadVariable::Kind::text) {
      check_name(trimmed_label(field.label), field.variable.text_value(), trace);
    }
  }
  if (std::optional<std::string> fault = control_value_fault(parameters_)) {
    failure(Condition::control_value_out_of_range, names_.control.name, 0, *fault, {});
    return false;
  }
  return true;
}

// A name that a slash, a comma or a single blank cut short: its record goes
// on with more of what looks like the name. A value followed by several
// blanks or a tab is taken as a name with a comment after it.
void Check::check_name(std::string_view field, const TextValue& value,
                       const StatementTrace& trace) {
  const std::string_view name = trimmed(value);
  const std::string record_number = std::to_string(trace.last_record);
  if (name.empty()) {
    note("the " + std::string(field) + " name in record " + record_number +
         " is blank: the run will stop when it opens it (file not found)");
    return;
  }
  const std::size_t start = trace.record.find_first_not_of(" \t");
  if (start == std::string_view::npos || trace.record[start] == '\'' || trace.record[start] == '"')
    return;
  const std::string_view rest = trace.rest;
  if (rest.empty()) return;
  const std::string_view after = rest.substr(1);
  std::string_view cut_at;
  if ((rest[0] == '/' || rest[0] == ',') && holds_more(after)) {
    cut_at = rest[0] == '/' ? "slash" : "comma";
  } else if (rest[0] == ' ' && !after.empty() && !is_blank(after[0])) {
    cut_at = "blank";
  } else {
    return;
  }
  note("the " + std::string(field) + " name is read as '" + std::string(name) +
       "': it stops at the " + std::string(cut_at) + " in record " + record_number + " \"" +
       shown_record_text(trace.record) +
       "\"; if the name goes on, put it in apostrophes, as in 'my data/in.txt'");
}

void Check::check_results() {
  names_.data = resolve_channel_name(trimmed(parameters_.input_path), working_directory_);
  names_.centred =
      resolve_channel_name(trimmed(parameters_.centred_output_path), working_directory_);
  names_.adaptive =
      resolve_channel_name(trimmed(parameters_.adaptive_output_path), working_directory_);
  const auto clashes = result_run_files(names_, system_file_identity);

  line("Result files");
  const TextValue* const written[2] = {&parameters_.centred_output_path,
                                       &parameters_.adaptive_output_path};
  const ChannelName* const names[2] = {&names_.centred, &names_.adaptive};
  for (int k = 0; k < 2; ++k) {
    const std::string field = k == 0 ? "first result file" : "second result file";
    const ChannelName& name = *names[k];
    if (name.name.empty()) {
      line("  " + field + ": (blank)");
      continue;
    }
    if (name.device != nullptr) {
      const std::string_view as_written = trimmed(*written[k]);
      const std::string device = std::string(device_description(*name.device));
      if (as_written.find('.') != std::string_view::npos) {
        note("the " + field + " name '" + std::string(as_written) +
             "' is not a file: it stands for the device " + std::string(name.device->word) + ", " +
             device + "; a device word stays a device whatever follows its period");
      } else {
        line("  " + field + " " + name.name + ": a device word, " + device);
      }
      continue;
    }
    if (clashes[k]) {
      note("the " + field + " is " + std::string(run_file_phrase(*clashes[k])) + ", " + name.name +
           ": the run would write its results over it");
      continue;
    }
    const std::optional<platform::FileStatus> status = platform::file_status(name.name);
    if (!status) {
      const std::string folder = name.name.substr(0, name.name.rfind('/') + 1);
      if (!folder.empty() && !platform::file_status(folder)) {
        note("the folder of the " + field + " " + name.name +
             " does not exist: the run will stop when it opens it (file not found)");
      } else {
        line("  " + field + " " + name.name + ": new, the run will create it");
      }
    } else if (status->kind == platform::FileStatus::Kind::directory) {
      note("the " + field + " " + name.name +
           " is a folder: the run will stop when it opens it (permission to access file denied)");
    } else if (status->kind == platform::FileStatus::Kind::regular) {
      line("  " + field + " " + name.name + ": exists (" + std::to_string(status->size) +
           " bytes), the run will replace its content");
    } else {
      line("  " + field + " " + name.name +
           ": exists and is not a plain file, the run will write to it");
    }
  }
}

bool Check::read_data() {
  const ChannelName& name = names_.data;
  line("Data file " + (name.name.empty() ? std::string("(blank)") : name.name));
  if (name.device != nullptr) {
    note("the data file name stands for the device " + std::string(name.device->word) + ", " +
         std::string(device_description(*name.device)) + "; the check does not read from a device");
    return false;
  }
  const std::optional<platform::FileStatus> status = platform::file_status(name.name);
  if (status && status->kind == platform::FileStatus::Kind::pipe) {
    note(
        "the data file is a named pipe: its data would be taken from the program that writes it, "
        "so the check does not read it");
    return false;
  }
  const Opened opened = open_for_reading(name);
  if (opened.handle < 0) {
    failure(opened.condition, name.name, opened.error, {}, {});
    return false;
  }
  ReadOnlyFile file(opened.handle);
  RecordReader reader(file);
  LastStatement last;
  reader.set_observer(&last);

  auto fail_at_read = [&](const ReadOutcome& outcome) {
    failure(outcome.condition, name.name, outcome.system_error, {},
            place_lines(reader.failure_place()));
  };
  // The first record is skipped, whatever it holds.
  if (ReadOutcome outcome = read_statement(reader, {}, false);
      outcome.status == ReadStatus::failed) {
    fail_at_read(outcome);
    return false;
  }

  Tally spans, extras, nulls, slashes, fractions, asterisks, uneven, not_increasing;
  std::int64_t first_pair_record = 0;
  std::int64_t last_pair_record = 0;
  double first_x = 0, last_x = 0, first_step = 0;
  double x = 0, y = 0;
  const ReadVariable pair[] = {ReadVariable::real(x), ReadVariable::real(y)};
  std::int32_t i = 1;
  bool read_through = false;
  // The run's loading loop, statement by statement, with its capacity.
  for (std::int64_t statement = 0; statement < max_records; ++statement) {
    x = 0;  // the run's storage is zeroed: what a null or a slash passes over is 0
    y = 0;
    const ReadOutcome outcome = read_statement(reader, pair, true);
    if (outcome.status == ReadStatus::failed) {
      fail_at_read(outcome);
      break;
    }
    const StatementTrace& trace = last.trace();
    if (outcome.status == ReadStatus::end) {
      if (trace.first_record != 0 && trace.filled + trace.nulls > 0) {
        note("the last record (" + std::to_string(trace.first_record) +
             ") holds a single number; it is not counted as a pair");
      }
      read_through = true;
      break;
    }
    if (i > series_capacity) {
      failure(Condition::too_many_pairs, name.name, 0, std::to_string(series_capacity), {});
      break;
    }
    if (i == 1) first_pair_record = trace.first_record;
    last_pair_record = trace.last_record;
    if (trace.last_record != trace.first_record) spans.add(trace.first_record);
    if (holds_value(trace.rest)) extras.add(trace.last_record);
    if (trace.nulls > 0) nulls.add(trace.last_record);
    if (trace.slash) slashes.add(trace.last_record);
    if (x != std::floor(x)) fractions.add(trace.first_record);
    if (x >= largest_shown_x || x <= smallest_shown_x) asterisks.add(trace.first_record);
    if (i == 1) {
      first_x = x;
    } else {
      const double step = x - last_x;
      if (i == 2) first_step = step;
      if (!(step > 0)) {
        not_increasing.add(trace.first_record);
      } else if (first_step > 0 && std::fabs(step - first_step) >
                                       step_tolerance * std::max(std::fabs(x), std::fabs(last_x))) {
        uneven.add(trace.first_record);
      }
    }
    last_x = x;
    ++i;
  }
  pair_count_ = i - 1;

  if (pair_count_ == 0) {
    line("  no pair");
    if (read_through) {
      note(
          "the data file holds no pair after its first record (a file whose lines end in a bare "
          "carriage return is a single record)");
    }
  } else {
    line("  " + std::to_string(pair_count_) +
         (pair_count_ == 1 ? " pair, record " : " pairs, records ") +
         std::to_string(first_pair_record) +
         (pair_count_ == 1 ? "" : " to " + std::to_string(last_pair_record)));
    std::string range = "  x from " + number_text(first_x) + " to " + number_text(last_x);
    if (pair_count_ > 1 && uneven.count == 0 && not_increasing.count == 0)
      range += ", evenly spaced by " + number_text(first_step);
    line(range);
  }
  counted_note(spans, "pairs take their second value from a later record",
               "an empty field or a record with one number lets a pair go on to the next record");
  counted_note(extras, "records hold more than two values",
               "only the first two are read, as x and y; the rest is ignored");
  counted_note(nulls, "pairs have a null value",
               "an empty field between commas, or a comma at the start, leaves x or y at 0");
  counted_note(slashes, "pairs end early at a slash",
               "the values after it are not read and stay 0");
  counted_note(fractions, "x values are not whole numbers",
               "the result files show x rounded to a whole number");
  counted_note(asterisks, "x values do not fit in the 8 columns of x",
               "the result files show asterisks for them");
  counted_note(not_increasing, "x values do not increase",
               "the smoothing takes the samples in file order, as evenly spaced");
  counted_note(uneven, "x steps differ from the first step",
               "the smoothing takes the samples as evenly spaced; x only labels them");
  return !failed_;
}

void Check::check_parameters() {
  const std::int64_t window = 2 * static_cast<std::int64_t>(parameters_.half_width) + 1;
  if (parameters_.half_width == 0)
    note(
        "half_width is 0: the noise scale will not be a finite number (infinite, or NaN when every "
        "residual is 0), and every local dispersion will be NaN");
  if (pair_count_ > 0 && window >= pair_count_) {
    note("the window, 2 * half_width + 1 = " + std::to_string(window) +
         " samples, reaches over all " + std::to_string(pair_count_) +
         " pairs: the centred average is nearly constant");
  }
  if (parameters_.min_half_width == parameters_.half_width) {
    note("min_half_width equals half_width: the adaptive average is the centred one");
  }
}

CheckReport Check::run() {
  if (read_control()) {
    check_results();
    if (read_data()) check_parameters();
  }
  if (failed_) {
    line("The run would fail.");
  } else if (notes_ == 0) {
    line("Nothing to note.");
  } else {
    line(std::to_string(notes_) + (notes_ == 1 ? " note." : " notes."));
  }
  return {std::move(report_), failed_ || notes_ > 0 ? 1 : 0};
}

}  // namespace

CheckReport check_run_input(const std::optional<std::string>& working_directory) {
  return Check(working_directory).run();
}

}  // namespace adasmooth
