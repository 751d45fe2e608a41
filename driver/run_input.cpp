// The control values and the loading loop, as the run reads them and the check follows them.
#include "driver/run_input.h"

#include <new>
#include <span>

#include "driver/channel.h"
#include "driver/diagnostics.h"
#include "driver/failure.h"
#include "textio/number_text.h"

namespace adasmooth {

namespace {

// Records read between two chances for an interrupt to take the channels.
constexpr std::int64_t records_per_stretch = 4096;

// One read statement; what it ended with, for the caller to report.
InputOutcome read_values(RecordReader& reader, std::span<const ReadVariable> variables,
                         bool wants_end, ReadStatus& status) {
  ReadOutcome outcome;
  try {
    outcome = read_statement(reader, variables, wants_end);
  } catch (const std::bad_alloc&) {
    status = ReadStatus::failed;
    return InputOutcome::stopped(Condition::out_of_memory, "the record buffer");
  }
  status = outcome.status;
  if (outcome.status != ReadStatus::failed) return {};
  if (outcome.condition == Condition::out_of_memory)
    return InputOutcome::stopped(Condition::out_of_memory,
                                 storage_text("the record buffer", outcome.storage_bytes));
  InputOutcome failed;
  failed.condition = outcome.condition;
  failed.system_error = outcome.system_error;
  failed.place = place_lines(reader.failure_place());
  return failed;
}

// Looks at the one read statement of a name as it ends, passing it on to the
// reader's own observer (the check's) as that would have seen it.
class NameWatch final : public StatementObserver {
 public:
  explicit NameWatch(RecordReader& reader) : reader_(reader), next_(reader.observer()) {
    reader_.set_observer(this);
  }
  ~NameWatch() { stop(); }
  NameWatch(const NameWatch&) = delete;
  NameWatch& operator=(const NameWatch&) = delete;

  void stop() {
    if (!stopped_) reader_.set_observer(next_);
    stopped_ = true;
  }

  void statement_ended(const StatementTrace& trace, const ReadOutcome& outcome) override {
    value_record_ = trace.value_record;
    last_record_ = trace.last_record;
    // A NUL right before more of the name: trailing NULs only pad it.
    ended_at_nul_ = trace.rest.size() > 1 && trace.rest[0] == '\0' && trace.rest[1] != '\0' &&
                    !is_blank(trace.rest[1]);
    if (next_ != nullptr) next_->statement_ended(trace, outcome);
  }

  // What is wrong with the name `text` that the statement read, if anything.
  std::string fault_of(const TextValue& text) const {
    if (value_record_ != last_record_)
      return "the quoted name runs from record " + std::to_string(value_record_) + " to record " +
             std::to_string(last_record_) + " of datos.dat";
    if (ended_at_nul_)
      return "the name holds a NUL character, at record " + std::to_string(last_record_) +
             " of datos.dat";
    if (trim_name({text.data(), text.size()}).size() > channel_name_limit)
      return "the name is longer than " + std::to_string(channel_name_limit) + " characters";
    return {};
  }

 private:
  RecordReader& reader_;
  StatementObserver* next_;
  bool stopped_ = false;
  std::int64_t value_record_ = 0;
  std::int64_t last_record_ = 0;
  bool ended_at_nul_ = false;
};

}  // namespace

bool holds_semicolon(std::string_view record) { return record.find(';') != std::string_view::npos; }

InputOutcome InputOutcome::stopped(Condition condition, std::string detail) {
  InputOutcome outcome;
  outcome.condition = condition;
  outcome.detail = std::move(detail);
  return outcome;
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

std::array<ControlField, 6> control_fields(RunParameters& parameters) {
  return {{
      {.label = "data file", .text = &parameters.input_path},
      {.label = "first result file", .text = &parameters.centred_output_path},
      {.label = "second result file", .text = &parameters.adaptive_output_path},
      {.label = "half_width", .integer = &parameters.half_width},
      {.label = "min_half_width", .integer = &parameters.min_half_width},
      {.label = "pass_count", .integer = &parameters.pass_count},
  }};
}

void InputWatcher::control_value_read(const ControlField&) {}
void InputWatcher::pair_loaded(std::int32_t, double, double) {}
void InputWatcher::between_stretches() {}

InputOutcome read_control_values(RecordReader& reader, RunParameters& parameters,
                                 InputWatcher& watcher, NameFaults* name_faults) {
  std::size_t name = 0;
  for (const ControlField& field : control_fields(parameters)) {
    const ReadVariable variable = field.text != nullptr ? ReadVariable::text(*field.text)
                                                        : ReadVariable::integer(*field.integer);
    ReadStatus status;
    NameWatch watch(reader);
    InputOutcome outcome = read_values(reader, std::span(&variable, 1), false, status);
    watch.stop();
    if (outcome.failed()) return outcome;
    if (field.text != nullptr && name_faults != nullptr && name < name_faults->size())
      (*name_faults)[name++] = watch.fault_of(*field.text);
    watcher.control_value_read(field);
  }
  if (std::optional<std::string> fault = control_value_fault(parameters))
    return InputOutcome::stopped(Condition::control_value_out_of_range, std::move(*fault));
  return {};
}

LoadOutcome load_series(RecordReader& reader, const PairArrays& arrays, InputWatcher& watcher) {
  ReadStatus status;
  // The first record is skipped, whatever it holds.
  if (InputOutcome outcome = read_values(reader, {}, false, status); outcome.failed())
    return {std::move(outcome), 0, false};
  std::int32_t i = 1;
  // The everyday records, plain pairs, a block at a time on every thread, for
  // as long as each one is such a pair: they fill the arrays exactly as their
  // read statements would.
  for (bool more = arrays.by_blocks && arrays.x_values != nullptr; more;) {
    watcher.between_stretches();
    const PlainPairsRead read =
        read_plain_pairs(reader, arrays.x_values + (i - 1), arrays.y_values + (i - 1),
                         static_cast<std::size_t>(series_capacity - (i - 1)));
    for (std::size_t k = 0; k < read.pairs; ++k, ++i)
      watcher.pair_loaded(i, arrays.x_values[i - 1], arrays.y_values[i - 1]);
    more = read.more;
  }
  // From the first record that is not a plain pair, and to the end, statement
  // by statement.
  double scratch_x = 0.0;
  double scratch_y = 0.0;
  for (std::int64_t statement = i - 1; statement < max_records; ++statement) {
    if (statement % records_per_stretch == 0) watcher.between_stretches();
    // Past the capacity, one pair more goes to scratch, never past the arrays.
    const bool scratch = arrays.x_values == nullptr || i > series_capacity;
    double& x = scratch ? scratch_x : arrays.x_values[i - 1];
    double& y = scratch ? scratch_y : arrays.y_values[i - 1];
    // As in the zeroed arrays: what a null or a slash passes over is 0.
    scratch_x = 0.0;
    scratch_y = 0.0;
    const ReadVariable pair[] = {ReadVariable::real(x), ReadVariable::real(y)};
    InputOutcome outcome = read_values(reader, pair, true, status);
    if (outcome.failed()) {
      // A spreadsheet's export with semicolons between its values stops at
      // its first pair; the check says how to convert such a file.
      if (outcome.condition == Condition::syntax_error &&
          holds_semicolon(reader.failure_place().text))
        outcome.place += semicolon_place_line;
      return {std::move(outcome), i - 1, true};
    }
    if (status == ReadStatus::end) break;
    if (i > series_capacity)
      return {InputOutcome::stopped(Condition::too_many_pairs, std::to_string(series_capacity)),
              i - 1, true};
    watcher.pair_loaded(i, x, y);
    ++i;
  }
  return {{}, i - 1, true};
}

}  // namespace adasmooth
