// One reading of the run's input for the run and its check: the six control values, their rule, and the series.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "textio/condition.h"
#include "textio/free_form_reader.h"

namespace adasmooth {

// Every series array holds this many values; a data file may hold this many pairs.
inline constexpr std::int32_t series_capacity = 2'000'000;

// The most read statements that loading issues; the capacity ends it far sooner.
inline constexpr std::int64_t max_records = 30'000'000;

// The six values of the control file, in its order.
struct RunParameters {
  TextValue input_path;
  TextValue centred_output_path;
  TextValue adaptive_output_path;
  std::int32_t half_width;
  std::int32_t min_half_width;
  std::int32_t pass_count;
};

// The text of a name as its read statement left it, blanks and NULs included.
inline std::string_view text_of(const TextValue& value) { return {value.data(), value.size()}; }

// What is wrong with the three integers for the smoothing, which would read or
// write outside its arrays (a negative width, a lower bound above the half
// width) or leave its results unwritten (fewer than one pass); nothing when
// they are usable. Zero widths and short series are usable.
std::optional<std::string> control_value_fault(const RunParameters& parameters);

// How reading one file of the input ended: complete (`condition` none), or
// stopped with the condition that a run ends with on that file. For a failed
// read statement, `system_error` is the system's code of a refused read and
// `place` the lines that tell where it stopped (place_lines); `detail` fills
// the first "%s" of the driver's own conditions (control_value_out_of_range,
// too_many_pairs, out_of_memory).
struct InputOutcome {
  Condition condition = Condition::none;
  int system_error = 0;
  std::string detail;
  std::string place;

  bool failed() const { return condition != Condition::none; }
  // Stopped with `condition` (and its detail) outside a read statement.
  static InputOutcome stopped(Condition condition, std::string detail);
};

// One control value: the words the check shows it by, and where it goes
// (`text` for the three names, `integer` for the three numbers).
struct ControlField {
  std::string_view label;
  TextValue* text = nullptr;
  std::int32_t* integer = nullptr;
};

// The six control values of `parameters`, in the file's order.
std::array<ControlField, 6> control_fields(RunParameters& parameters);

// What a reader of the input is told as it goes: the run counts nothing and
// lets an interrupt in between stretches; the check notes what it sees.
class InputWatcher {
 public:
  // After the read statement of a control value is done.
  virtual void control_value_read(const ControlField& field);
  // After pair `i` (from 1) is loaded with `x` and `y`.
  virtual void pair_loaded(std::int32_t i, double x, double y);
  // Between two stretches of records: a chance for a waiting interrupt.
  virtual void between_stretches();

  virtual ~InputWatcher() = default;
};

// What keeps each of the three names read from the control file (the data
// file's, then the two results') from being opened as written: empty, or the
// line that says why. A name longer than the name limit would be cut to
// another file's name; a NUL inside a name ends its unquoted text there, so
// the name would lose its tail; a quoted name that runs across records would
// lose its line ends.
using NameFaults = std::array<std::string, 3>;

// Reads the six control values from `reader` (on "datos.dat") into
// `parameters`, one read statement each, then applies control_value_fault.
// Stops at the first failure. `name_faults`, when given, receives what is
// wrong with each name as read.
InputOutcome read_control_values(RecordReader& reader, RunParameters& parameters,
                                 InputWatcher& watcher, NameFaults* name_faults = nullptr);

// Where loading puts the pairs: pair i at position i - 1 of `x_values` and
// `y_values` (arrays of series_capacity values, zeroed), taking the records
// that are plain pairs a block at a time when `by_blocks` (a disk file). With
// no arrays, each pair is read into a scratch pair set to 0 first, which only
// the watcher sees.
struct PairArrays {
  double* x_values = nullptr;
  double* y_values = nullptr;
  bool by_blocks = false;
};

// Whether a record holds a semicolon, which separates no values: a pair
// record with one that fails to read (syntax_error) gets semicolon_place_line among the
// lines of its place, which points to the check's note on the conversion.
bool holds_semicolon(std::string_view record);
inline constexpr std::string_view semicolon_place_line =
    "the record holds a semicolon, which separates no values: 'adasmooth --check' says how to "
    "convert the file\n";

// How loading ended, and how many complete pairs it loaded before.
// `first_record_skipped` tells a failure in the pairs from one in the first record.
struct LoadOutcome {
  InputOutcome outcome;
  std::int32_t record_count = 0;
  bool first_record_skipped = false;
};

// Skips the first record of the data file open on `reader`, whatever it
// holds, then loads pairs until the end of the file: one read statement that
// asks for the end indication per pair. A failed statement, or a pair beyond
// the capacity (too_many_pairs), stops it.
LoadOutcome load_series(RecordReader& reader, const PairArrays& arrays, InputWatcher& watcher);

}  // namespace adasmooth
