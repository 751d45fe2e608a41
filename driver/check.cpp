// adasmooth --check: the run's read statements driven and watched on read-only files, and a plain report of what they read.
#include "driver/check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "driver/channel.h"
#include "driver/diagnostics.h"
#include "driver/run_files.h"
#include "driver/run_input.h"
#include "driver/x_steps.h"
#include "platform/devices.h"
#include "platform/files.h"
#include "textio/free_form_reader.h"
#include "textio/number_text.h"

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
  std::size_t count = 0;
  std::array<std::int64_t, shown_records> records{};

  void add(std::int64_t record) {
    if (count < shown_records) records[count] = record;
    ++count;
  }
  std::string shown() const {
    std::string text = count == 1 ? "record " : "records ";
    const std::size_t kept = std::min(count, shown_records);
    for (std::size_t i = 0; i < kept; ++i) {
      if (i > 0) text += ", ";
      text += std::to_string(records[i]);
    }
    if (count > kept) text += ", ...";
    return text;
  }
};

std::string_view trimmed(const TextValue& value) {
  return trim_name(std::string_view(value.data(), value.size()));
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
      return platform::device_path(device.word);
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

// `text` as one word of the shell: as it stands when it holds nothing that
// the shell reads apart, otherwise between apostrophes.
std::string shell_word(std::string_view text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789._/+-") == std::string_view::npos;
  if (plain) return std::string(text);
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// How the run will give an existing result its new content, as a check line
// says it.
std::string_view replacement_words(platform::InPlaceReason in_place) {
  switch (in_place) {
    case platform::InPlaceReason::none:
      return "whole, by a new file renamed over it";
    case platform::InPlaceReason::other_links:
      return "in place, since it has other hard links";
    case platform::InPlaceReason::unknown_folder:
      return "in place, since its folder cannot be told";
    case platform::InPlaceReason::no_new_file:
      return "in place, since no new file may be made in its folder";
    case platform::InPlaceReason::owner_not_kept:
      return "in place, since a new file could not take its owner";
  }
  return "in place";
}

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

// The first of the two first values of a pair record that looks written
// with a decimal comma, or nothing: the record's values are separated by
// blanks or tabs, and that value is digits, one comma and digits, as
// "1120,5" in "1871\t1120,5". The run reads it as two values. A record of
// values separated by commas ("1871,1120") is not such a record.
std::optional<std::string_view> decimal_comma_value(std::string_view record) {
  std::string_view fields[2];
  std::size_t count = 0;
  for (std::size_t at = 0; count < 2;) {
    at = record.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    const std::size_t end = std::min(record.find_first_of(" \t", at), record.size());
    fields[count++] = record.substr(at, end - at);
    at = end;
  }
  if (count < 2) return std::nullopt;
  std::optional<std::string_view> found;
  for (std::string_view field : fields) {
    const std::size_t comma = field.find(',');
    if (comma == std::string_view::npos) continue;
    const bool between_digits = comma > 0 && comma + 1 < field.size() &&
                                is_digit(field[comma - 1]) && is_digit(field[comma + 1]) &&
                                field.find(',', comma + 1) == std::string_view::npos;
    if (!between_digits) return std::nullopt;
    if (!found) found = field;
  }
  return found;
}

// How x steps were compared, as words after the most common step: what x is
// read as, or the tolerance after `lead` ("by more than"); none when exactly.
std::string compared_words(const XSteps& steps, std::string_view lead) {
  if (!steps.calendar.empty()) return ", with x read as " + steps.calendar;
  if (steps.tolerance.empty()) return {};
  return ", " + std::string(lead) + " " + steps.tolerance + ", the last decimal place of x";
}

// What the check notes of the pairs as they are loaded.
struct PairNotes {
  Tally spans, extras, decimal_commas, nulls, slashes, fractions, asterisks, not_increasing;
  std::string decimal_comma_example;
  std::int64_t first_pair_record = 0;
  std::int64_t last_pair_record = 0;
  // x of every pair, and the record that its statement began with, for the
  // steps of x once every pair is read.
  std::vector<double> x_values;
  std::vector<std::int64_t> x_records;

  void add(std::int32_t i, double x, const StatementTrace& trace);
};

void PairNotes::add(std::int32_t i, double x, const StatementTrace& trace) {
  if (i == 1) first_pair_record = trace.first_record;
  last_pair_record = trace.last_record;
  if (trace.last_record != trace.first_record) spans.add(trace.first_record);
  const std::optional<std::string_view> comma_value =
      trace.last_record == trace.first_record ? decimal_comma_value(trace.record) : std::nullopt;
  if (comma_value) {
    if (decimal_commas.count == 0) decimal_comma_example = *comma_value;
    decimal_commas.add(trace.last_record);
  } else if (holds_value(trace.rest)) {
    extras.add(trace.last_record);
  }
  if (trace.nulls > 0) nulls.add(trace.last_record);
  if (trace.slash) slashes.add(trace.last_record);
  if (x != std::floor(x)) fractions.add(trace.first_record);
  if (x >= largest_shown_x || x <= smallest_shown_x) asterisks.add(trace.first_record);
  if (i > 1 && !(x > x_values.back())) not_increasing.add(trace.first_record);
  x_values.push_back(x);
  x_records.push_back(trace.first_record);
}

// One check: the report as it grows, and what it has found. It follows the
// run's own reading of the input (run_input), on files opened for reading
// only, and watches every statement.
class Check final : public InputWatcher {
 public:
  explicit Check(const std::optional<std::string>& working_directory)
      : working_directory_(working_directory) {}

  CheckReport run();

  void control_value_read(const ControlField& field) override;
  void pair_loaded(std::int32_t i, double x, double) override {
    pairs_.add(i, x, last_.trace());
  }

 private:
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
  void failure(const InputOutcome& outcome, const std::string& name) {
    failure(outcome.condition, name, outcome.system_error, outcome.detail, outcome.place);
  }

  // The run's diagnostic line for `condition` on channel `channel` and the file `name`.
  static std::string run_line(Condition condition, int channel, const std::string& name,
                              std::string_view detail = {}) {
    return diagnostic_line(severe(condition), message_body(condition, channel, name, detail));
  }

  bool read_control();
  void check_name(std::string_view field, const TextValue& value, const StatementTrace& trace);
  void check_integer_text(std::string_view field, std::int32_t value, const StatementTrace& trace);
  // Whether the name `text` (as a control value gives it) names an existing entry.
  bool exists(std::string_view text) const;
  std::string cut_by_blank_reason(std::string_view field, std::string_view name,
                                  std::string_view from_name) const;
  void check_results();
  // Reports the result file `name` (channel k + 1), which exists with `status`,
  // by the table of the kinds of file.
  void report_existing_result(const std::string& field, std::size_t k, const std::string& name,
                              const platform::FileStatus& status, bool refused_first);
  // Notes that the result `name` (channel k + 1) fails to open with `condition`:
  // `what` says why; the first such result gets the run's own line.
  void result_open_failure(const std::string& what, Condition condition, std::size_t k,
                           const std::string& name, bool refused_first);
  void note_semicolons(const ReadPlace& place);
  bool read_data();
  void report_pairs(bool read_through);
  void check_parameters();
  // The run's input file `name` opened for reading only, or its refusal
  // reported; -1 then.
  int open_input(const ChannelName& name);

  const std::optional<std::string>& working_directory_;
  std::string report_;
  int notes_ = 0;
  bool failed_ = false;
  // A result file that the run refuses (result_is_run_file): it fails when it comes to the
  // results, unless it fails before.
  bool refused_ = false;
  // A result file that the run fails to open: the first one is where the run
  // stops, unless it refuses a result (result_is_run_file) before it opens either.
  bool result_fails_ = false;
  RunParameters parameters_{};
  RunFileNames names_;
  LastStatement last_;
  PairNotes pairs_;
  std::int32_t pair_count_ = 0;
};

void Check::failure(Condition condition, const std::string& name, int error,
                    std::string_view detail, const std::string& place) {
  failed_ = true;
  line("The run would stop here, with:");
  if (const std::string text = system_text_line(error); !text.empty())
    line(text.substr(0, text.size() - 1));
  line(run_line(condition, 1, name, detail));
  for (std::size_t start = 0; start < place.size();) {
    const std::size_t end = place.find('\n', start);
    line("  " + place.substr(start, end - start));
    start = end + 1;
  }
}

int Check::open_input(const ChannelName& name) {
  const OpenedFile opened = open_file(name.name, OpenStatus::old, OpenAccess::read_only, false);
  if (opened.handle < 0) failure(opened.condition, name.name, opened.error, {}, {});
  return opened.handle;
}

bool Check::read_control() {
  names_.control = resolve_channel_name("datos.dat", working_directory_);
  line("Control file " + names_.control.name);
  const std::optional<platform::FileStatus> status = platform::file_status(names_.control.name);
  if (status && status->kind == platform::FileStatus::Kind::pipe) {
    // Opening it would wait for a writer, and take its content from the run.
    note("datos.dat is a named pipe: its values would be taken from the program that writes it, "
         "so the check does not read it");
    return false;
  }
  const int handle = open_input(names_.control);
  if (handle < 0) return false;
  ReadOnlyFile file(handle);
  RecordReader reader(file);
  reader.set_observer(&last_);
  NameFaults name_faults;
  const InputOutcome outcome = read_control_values(reader, parameters_, *this, &name_faults);
  if (outcome.failed()) {
    failure(outcome, names_.control.name);
    return false;
  }
  // The run refuses such a name before it opens anything.
  const TextValue* const names[3] = {&parameters_.input_path, &parameters_.centred_output_path,
                                     &parameters_.adaptive_output_path};
  for (std::size_t k = 0; k < name_faults.size(); ++k) {
    if (name_faults[k].empty()) continue;
    const std::string name(trim_name({names[k]->data(), names[k]->size()}));
    failure(Condition::bad_file_name, shown_name(name), 0, {}, name_faults[k] + "\n");
    return false;
  }
  return true;
}

void Check::control_value_read(const ControlField& field) {
  const StatementTrace& trace = last_.trace();
  std::string shown;
  if (field.text != nullptr) {
    const std::string_view name = trimmed(*field.text);
    shown = name.empty() ? "(blank)" : std::string(name);
  } else {
    shown = std::to_string(*field.integer);
  }
  std::string label(field.label);
  label.resize(std::max<std::size_t>(label.size(), 18), ' ');
  line("  record " + std::to_string(trace.last_record) + "  " + label + "  " + shown);
  if (trace.filled == 0) {
    note("record " + std::to_string(trace.last_record) + " gives no value for " +
         std::string(field.label) + " (" + (trace.slash ? "a slash" : "an empty field") +
         "), so it stays " + (field.text != nullptr ? "blank" : "0"));
  } else if (field.text != nullptr) {
    check_name(field.label, *field.text, trace);
  } else {
    check_integer_text(field.label, *field.integer, trace);
  }
}

// A control integer written as anything but a whole number: a word that the
// reader takes as a logical (its first letter T or F), or a real number that
// it cuts toward zero. The text is the value's, as written on its record.
void Check::check_integer_text(std::string_view field, std::int32_t value,
                               const StatementTrace& trace) {
  const std::string_view read = trace.record.substr(0, trace.record.size() - trace.rest.size());
  const std::size_t before = read.find_last_of(" \t,");
  const std::string_view text = before == std::string_view::npos ? read : read.substr(before + 1);
  // A repeat count, as in 2*5, gives the value after the asterisk.
  std::string_view written = text;
  if (const std::size_t star = written.find('*'); star != std::string_view::npos)
    written.remove_prefix(star + 1);
  if (written.empty()) return;
  const std::size_t letter = written.front() == '.' && written.size() > 1 ? 1 : 0;
  std::string how;
  if (const char c = written[letter]; c == 'T' || c == 't' || c == 'F' || c == 'f') {
    how = "a word that the run reads as a logical, " + std::string(value != 0 ? "true" : "false") +
          ", as its first letter is " + std::string(1, c);
  } else {
    const ScannedNumber scanned = scan_number(written.data(), written.data() + written.size());
    double real = 0;
    if (!scanned.real_form || convert_real(written.data(), scanned.end, real) != Condition::none ||
        real == value)
      return;
    how = "a real number, which the run cuts toward zero to a whole number";
  }
  note("record " + std::to_string(trace.last_record) + " gives " + std::string(field) + " as '" +
       shown_record_text(text) + "', " + how + ": " + std::string(field) + " is " +
       std::to_string(value) + "; write the whole number you mean");
}

bool Check::exists(std::string_view text) const {
  const ChannelName name = resolve_channel_name(text, working_directory_);
  return name.device != nullptr || platform::file_status(name.name).has_value();
}

// A name that a slash, a comma or a single blank cut short: its record goes
// on with more of what looks like the name. A value followed by several
// blanks or a tab is taken as a name with a comment after it; so is one
// followed by a single blank, unless what follows looks like the rest of the
// name (see below).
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
  std::string why;
  if ((rest[0] == '/' || rest[0] == ',') && holds_more(after)) {
    cut_at = rest[0] == '/' ? "slash" : "comma";
  } else if (rest[0] == ' ' && !after.empty() && !is_blank(after[0])) {
    why = cut_by_blank_reason(field, name, trace.record.substr(start));
    if (why.empty()) return;
    cut_at = "blank";
  } else {
    return;
  }
  note("the " + std::string(field) + " name is read as '" + std::string(name) +
       "': it stops at the " + std::string(cut_at) + " in record " + record_number + " \"" +
       shown_record_text(trace.record) + "\"" + why +
       "; if the name goes on, put it in apostrophes, as in 'my data/in.txt'");
}

// Why the words after a name cut at one blank look like more of the name, as
// words for the note; empty when they look like a comment. `from_name` is the
// record from the name on. They look like the name's rest when a file of the
// longer name exists (the name with one or more of the words that follow it,
// each after a single blank); or when no file of the cut name exists, and it
// is the data file (which the run must open) or the cut name has no period
// where the words after it have one ("my results.txt").
std::string Check::cut_by_blank_reason(std::string_view field, std::string_view name,
                                       std::string_view from_name) const {
  // How many words after the name are tried.
  constexpr int longest = 6;
  std::size_t end = name.size();
  bool later_period = false;
  for (int words = 0; words < longest; ++words) {
    if (end + 1 >= from_name.size() || from_name[end] != ' ' || is_blank(from_name[end + 1])) break;
    end = std::min(from_name.find_first_of(" \t", end + 1), from_name.size());
    const std::string_view longer = from_name.substr(0, end);
    later_period = later_period || longer.find('.', name.size()) != std::string_view::npos;
    if (exists(longer)) return ", and a file '" + shown_record_text(longer) + "' exists";
  }
  if (exists(name)) return {};
  if (field == "data file") return ", and no file '" + std::string(name) + "' exists";
  if (name.find('.') == std::string_view::npos && later_period)
    return ", and what follows it looks like the rest of a file name";
  return {};
}

void Check::check_results() {
  // Resolved from the values as they stand, as the run resolves them.
  names_ = run_file_names(parameters_, working_directory_);
  const auto clashes = result_run_files(names_, system_name_target);
  const bool refused_first = clashes[0].has_value() || clashes[1].has_value();

  line("Result files");
  const TextValue* const written[2] = {&parameters_.centred_output_path,
                                       &parameters_.adaptive_output_path};
  const ChannelName* const names[2] = {&names_.centred, &names_.adaptive};
  for (std::size_t k = 0; k < 2; ++k) {
    const std::string field = k == 0 ? "first result file" : "second result file";
    const ChannelName& name = *names[k];
    if (name.name.empty()) {
      if (result_fails_ || refused_first) {
        line("  " + field + ": (blank)");
      } else {
        result_fails_ = true;
        line("  " + field + ": (blank), the run stops when it opens it, with \"" +
             run_line(Condition::file_not_found, static_cast<int>(k) + 1, name.name) + "\"");
      }
      continue;
    }
    if (clashes[k]) {
      const std::string_view phrase = run_file_phrase(*clashes[k]);
      const std::string clash = "the " + field + " is " + std::string(phrase) + ", " + name.name;
      if (refused_) {
        note(clash + ": the run would refuse it too (68)");
      } else {
        // The run stops at the first result that it refuses, after the
        // smoothing and before it opens either result file.
        refused_ = true;
        note(clash + ": the run stops before it opens either result file, with \"" +
             run_line(Condition::result_is_run_file, static_cast<int>(k) + 1, name.name, phrase) +
             "\"");
      }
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
    const std::optional<platform::FileStatus> status = platform::file_status(name.name);
    if (!status) {
      // A name that ends in a slash is a folder's: its folder is the one above.
      std::string base = name.name;
      while (base.size() > 1 && base.back() == '/') base.pop_back();
      const std::string folder = base.substr(0, base.rfind('/') + 1);
      if (!folder.empty() && !platform::file_status(folder)) {
        result_open_failure("the folder of the " + field + " " + name.name + " does not exist",
                            Condition::file_not_found, k, name.name, refused_first);
      } else if (base.size() < name.name.size()) {
        result_open_failure(
            "the " + field + " " + name.name + " ends in a slash, so it names a folder",
            Condition::access_denied, k, name.name, refused_first);
      } else {
        line("  " + field + " " + name.name + ": new, the run will create it");
      }
    } else {
      report_existing_result(field, k, name.name, *status, refused_first);
    }
  }
}

namespace {

// How the check reports a result file that exists, by the kind of file it is.
enum class ResultReport {
  line,          // "  <field> <name>" and the words: the run writes to it
  note,          // "the <field> <name>" and the words, as a note
  open_failure,  // "the <field> <name>" and the words: the run fails to open it
};

struct ExistingResultKind {
  platform::FileStatus::Kind kind;
  ResultReport report;
  Condition condition;  // of an open failure
  // The words after the field and the name; `channel` is the result's channel.
  std::string (*words)(const platform::FileStatus& status, const std::string& name, int channel);
};

}  // namespace

void Check::report_existing_result(const std::string& field, std::size_t k,
                                   const std::string& name, const platform::FileStatus& status,
                                   bool refused_first) {
  using Kind = platform::FileStatus::Kind;
  // Every kind but the last row's; the last row is for any other (a device).
  static constexpr ExistingResultKind kinds[] = {
      {Kind::directory, ResultReport::open_failure, Condition::access_denied,
       [](const platform::FileStatus&, const std::string&, int) -> std::string {
         return " is a folder";
       }},
      {Kind::regular, ResultReport::line, Condition::none,
       [](const platform::FileStatus& status, const std::string& name, int) {
         return ": exists (" + std::to_string(status.size) +
                " bytes), the run will replace its content " +
                std::string(replacement_words(platform::foreseen_in_place(name))) +
                " (a run that loads no pair leaves it as it is)";
       }},
      // Opening it to see whether a program reads it would end that
      // program's input when the check lets go of it.
      {Kind::pipe, ResultReport::note, Condition::none,
       [](const platform::FileStatus&, const std::string& name, int channel) {
         return " is a named pipe: the run writes to it only if a program reads it when the run "
                "opens it, and otherwise stops with \"" +
                run_line(Condition::pipe_without_reader, channel, name) + "\"";
       }},
      {Kind::socket, ResultReport::open_failure, Condition::open_failure,
       [](const platform::FileStatus&, const std::string&, int) -> std::string {
         return " is a socket";
       }},
      {Kind::other, ResultReport::line, Condition::none,
       [](const platform::FileStatus&, const std::string&, int) -> std::string {
         return ": exists and is not a plain file, the run will write to it";
       }},
  };
  const ExistingResultKind* row = std::end(kinds) - 1;
  for (const ExistingResultKind& candidate : kinds) {
    if (candidate.kind == status.kind) {
      row = &candidate;
      break;
    }
  }
  const std::string words = row->words(status, name, static_cast<int>(k) + 1);
  switch (row->report) {
    case ResultReport::line:
      line("  " + field + " " + name + words);
      break;
    case ResultReport::note:
      note("the " + field + " " + name + words);
      break;
    case ResultReport::open_failure:
      result_open_failure("the " + field + " " + name + words, row->condition, k, name,
                          refused_first);
      break;
  }
}

void Check::result_open_failure(const std::string& what, Condition condition, std::size_t k,
                                const std::string& name, bool refused_first) {
  if (result_fails_ || refused_first) {
    // The run stops before it comes to this file; it would fail here too.
    note(what + ": the run would fail to open it too (" +
         std::to_string(static_cast<int>(condition)) + ")");
    return;
  }
  result_fails_ = true;
  note(what + ": the run will stop when it opens it, with \"" +
       run_line(condition, static_cast<int>(k) + 1, name) + "\"");
}

// A record that the run stops at, with a semicolon in it: a spreadsheet's
// export, often with decimal commas too. The note gives the conversion of the
// whole file, for the shell and for pandas.
void Check::note_semicolons(const ReadPlace& place) {
  const std::string_view record = place.text;
  bool decimal_comma = false;
  for (std::size_t at = record.find(','); at != std::string_view::npos;
       at = record.find(',', at + 1)) {
    if (at > 0 && at + 1 < record.size() && is_digit(record[at - 1]) && is_digit(record[at + 1]))
      decimal_comma = true;
  }
  const std::string_view name = trimmed(parameters_.input_path);
  // The converted file's name: the data file's, its extension replaced.
  std::string converted(name);
  if (const std::size_t period = converted.rfind('.');
      period != std::string::npos && converted.find('/', period) == std::string::npos)
    converted.resize(period);
  converted += "-converted.txt";
  const std::string sed_script =
      decimal_comma ? "'s/\\([0-9]\\),\\([0-9]\\)/\\1.\\2/g; s/;/ /g'" : "'s/;/ /g'";
  note("record " + std::to_string(place.record_number) + " \"" + shown_record_text(record) +
       "\" separates its values with a semicolon, which the run " +
       "does not take for a separator" +
       (decimal_comma ? ", and writes numbers with a decimal comma, which the run takes for one"
                      : "") +
       ": convert the file first, as with sed " + sed_script + " " + shell_word(name) + " > " +
       shell_word(converted) + ", or in pandas with read_csv(sep=\";\"" +
       (decimal_comma ? ", decimal=\",\"" : "") + ") and to_csv(sep=\" \", index=False)");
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
  if (status && status->kind == platform::FileStatus::Kind::character_device) {
    note(
        "the data file is a device: its data would come from the device, which may never end, so "
        "the check does not read it");
    return false;
  }
  const int handle = open_input(name);
  if (handle < 0) return false;
  ReadOnlyFile file(handle);
  RecordReader reader(file);
  reader.set_observer(&last_);
  // The run's loading, statement by statement, with its capacity.
  const LoadOutcome loaded = load_series(reader, PairArrays{}, *this);
  if (loaded.outcome.failed()) {
    failure(loaded.outcome, name.name);
    if (loaded.outcome.condition == Condition::syntax_error && loaded.first_record_skipped &&
        holds_semicolon(reader.failure_place().text))
      note_semicolons(reader.failure_place());
    // A file whose first record cannot be read has no pair to tell of.
    if (!loaded.first_record_skipped) return false;
  } else if (const StatementTrace& trace = last_.trace();
             trace.first_record != 0 && trace.filled + trace.nulls > 0) {
    note("the last record (" + std::to_string(trace.first_record) +
         ") holds a single number; it is not counted as a pair");
  }
  pair_count_ = loaded.record_count;
  report_pairs(!loaded.outcome.failed());
  return !failed_;
}

void Check::report_pairs(bool read_through) {
  const PairNotes& p = pairs_;
  const XSteps steps = review_x_steps(p.x_values);
  Tally uneven;
  for (std::size_t i : steps.uneven) uneven.add(p.x_records[i]);
  if (pair_count_ == 0) {
    line("  no pair");
    if (read_through) {
      note(
          "the data file holds no pair after its first record (a file whose lines end in a bare "
          "carriage return is a single record): the run writes no record, so a result file that "
          "exists keeps its old content, from an earlier run, and a missing one is created empty");
    }
  } else {
    line("  " + std::to_string(pair_count_) +
         (pair_count_ == 1 ? " pair, record " : " pairs, records ") +
         std::to_string(p.first_pair_record) +
         (pair_count_ == 1 ? "" : " to " + std::to_string(p.last_pair_record)));
    std::string range =
        "  x from " + number_text(p.x_values.front()) + " to " + number_text(p.x_values.back());
    if (pair_count_ > 1 && uneven.count == 0 && p.not_increasing.count == 0)
      range += ", evenly spaced by " + steps.common + compared_words(steps, "give or take");
    line(range);
  }
  counted_note(p.spans, "pairs take their second value from a later record",
               "an empty field or a record with one number lets a pair go on to the next record");
  if (p.decimal_commas.count > 0) {
    const std::string& value = p.decimal_comma_example;
    const std::size_t comma = value.find(',');
    counted_note(
        p.decimal_commas, "records hold a number with a comma inside, such as \"" + value + "\"",
        "a likely decimal comma, which the run reads as two values, " + value.substr(0, comma) +
            " and " + value.substr(comma + 1) + "; write a decimal point in its place (" +
            value.substr(0, comma) + "." + value.substr(comma + 1) + ")");
  }
  counted_note(p.extras, "records hold more than two values",
               "only the first two are read, as x and y; the rest is ignored");
  counted_note(p.nulls, "pairs have a null value",
               "an empty field between commas, or a comma at the start, leaves x or y at 0");
  counted_note(p.slashes, "pairs end early at a slash",
               "the values after it are not read and stay 0");
  counted_note(p.fractions, "x values are not whole numbers",
               "the result files show x rounded to a whole number");
  counted_note(p.asterisks, "x values do not fit in the 8 columns of x",
               "the result files show asterisks for them");
  counted_note(p.not_increasing, "x values do not increase",
               "the smoothing takes the samples in file order, as evenly spaced");
  counted_note(uneven,
               "x steps differ from the most common step, " + steps.common +
                   compared_words(steps, "by more than"),
               "the smoothing takes the samples as evenly spaced; x only labels them");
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
  if (failed_ || refused_ || result_fails_) {
    line("The run would fail.");
  } else if (notes_ == 0) {
    line("Nothing to note.");
  } else {
    line(std::to_string(notes_) + (notes_ == 1 ? " note." : " notes."));
  }
  return {std::move(report_), failed_ || result_fails_ || notes_ > 0 ? 1 : 0};
}

}  // namespace

CheckReport check_run_input(const std::optional<std::string>& working_directory) {
  return Check(working_directory).run();
}

}  // namespace adasmooth
