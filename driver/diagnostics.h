// How a run ends: condition codes, the message table, the diagnostic lines, interrupts and the exit status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/platform.h"
#include "textio/condition.h"
#include "textio/free_form_reader.h"

namespace adasmooth {

class Channel;

// Severity in bits 31-30, message number in bits 15-0.
using ConditionCode = std::uint32_t;

enum class Severity : std::uint32_t { info = 1, error = 2, severe = 3 };

constexpr ConditionCode condition_code(Severity severity, std::uint16_t number) {
  return (static_cast<std::uint32_t>(severity) << 30) | number;
}
constexpr ConditionCode severe(Condition condition) {
  return condition_code(Severity::severe, static_cast<std::uint16_t>(condition));
}

// Conditions of the driver's own, raised before any computation when the input
// would make the smoothing leave its arrays.
inline constexpr std::uint16_t control_value_out_of_range = 66;
inline constexpr std::uint16_t too_many_pairs = 67;

// The word that begins every diagnostic line.
inline constexpr std::string_view diagnostic_tag = "adasmooth";

// The body template of a message number: "%d" the channel number, then "%s" the
// file name; the driver's own two conditions have a leading "%s" for the value
// at fault; condition 200 has "%s" for the event. Empty for unknown numbers.
std::string_view message_template(std::uint16_t number);

// The body: `detail` fills the first "%s" of a template that has two of them,
// then "%d" the channel number and "%s" the file name.
std::string message_body(std::uint16_t number, int channel_number, std::string_view file_name,
                         std::string_view detail = {});

// The whole diagnostic line without its line end: the tag, ": ", the severity
// word, " (number): " and the body.
std::string diagnostic_line(ConditionCode code, std::string_view body);

// The process exit status of a severe condition: its message number's low 8 bits,
// all that a process status holds here.
int exit_status(ConditionCode code);

// Writes the report of the condition for the channel on standard error: the
// system's text for the channel's error code first when it has one (and clears
// it), then the diagnostic line. A severe condition adds the call listing,
// closes every channel and ends the process with its exit status; any other
// severity returns after its line.
void report_condition(ConditionCode code, Channel& channel, std::string_view detail = {});

// report_condition for a severe condition: never returns.
[[noreturn]] void report_severe(std::uint16_t number, Channel& channel, std::string_view detail = {});

// report_severe for a read statement that failed on `channel` with `condition`:
// for the conditions that the reader raises on a record (22, 24, 59, 64) the
// call listing begins with the place where it failed (place_lines).
[[noreturn]] void report_read_failure(Condition condition, Channel& channel, const ReadPlace& place);

// Where a read statement failed, for a user who looks for it in the file: one
// line with the record number and the column (or the end of the file), then,
// for a record, a line with its text (shown_record_text). Each line ends with
// a line feed and has no tag.
std::string place_lines(const ReadPlace& place);

// A record's text as a report shows it: at most `columns` columns, with "..."
// when cut, every byte that a terminal would not show as itself written as an
// escape (\t, \r, \xEF, ...).
std::string shown_record_text(std::string_view text, std::size_t columns = 80);

// True once a severe report or an interrupt is ending the process: failures in
// closing the remaining channels are then no longer reported, since the run's
// first failure is the one that it ends with.
bool run_is_failing();

// The normal end after a complete run: closes every channel and exits with 0.
[[noreturn]] void end_run();

// A console interrupt, on the interrupt thread: the error line of condition
// 200 naming the event, every channel closed, and the exit status 128 + the
// signal number (an interrupted run has not written its results, so it must
// not exit as a success).
[[noreturn]] void console_interrupt(platform::ConsoleEvent event);

// The event name in the line of condition 200.
std::string_view event_name(platform::ConsoleEvent event);

}  // namespace adasmooth
