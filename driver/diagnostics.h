// The text of how a run ends: condition codes, the message table, the diagnostic lines, the report of a failure and the exit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/failure.h"
#include "platform/console.h"
#include "textio/condition.h"
#include "textio/free_form_reader.h"

namespace adasmooth {

// Severity in bits 31-30, message number in bits 15-0.
using ConditionCode = std::uint32_t;

enum class Severity : std::uint32_t { info = 1, error = 2, severe = 3 };

constexpr ConditionCode condition_code(Severity severity, Condition condition) {
  return (static_cast<std::uint32_t>(severity) << 30) | static_cast<std::uint16_t>(condition);
}
constexpr ConditionCode severe(Condition condition) {
  return condition_code(Severity::severe, condition);
}

// The condition of a code: its message number.
constexpr Condition condition_of(ConditionCode code) {
  return static_cast<Condition>(code & 0xFFFFu);
}

// The word that begins every diagnostic line.
inline constexpr std::string_view diagnostic_tag = "adasmooth";

// The body template of a condition: "%d" the channel number, then "%s" the
// file name; the driver's own conditions (control_value_out_of_range to
// out_of_memory) have a leading "%s" for what is at fault; the interrupt has
// "%s" for the event. Empty for Condition::none and for numbers that the
// program does not raise.
std::string_view message_template(Condition condition);

// The body: `detail` fills the first "%s" of a template that has two of them,
// then "%d" the channel number and "%s" the file name.
std::string message_body(Condition condition, int channel_number, std::string_view file_name,
                         std::string_view detail = {});

// The line that goes before a diagnostic line when the system gave an error
// code: the tag, ": " and the system's own text for `error` (or the fixed text
// for a code the system has no text for), with its line feed; empty for 0.
std::string system_text_line(int error);

// The whole diagnostic line without its line end: the tag, ": ", the severity
// word, " (number): " and the body.
std::string diagnostic_line(ConditionCode code, std::string_view body);

// The process exit status of a severe condition: its message number's low 8 bits,
// all that a process status holds here.
int exit_status(ConditionCode code);

// The whole report of a severe failure, as it goes to standard error in one
// piece: the system's text for its error code first when it has one, then the
// diagnostic line; right under it, where the failure lies (the place lines of
// a read statement, indented, and a line that says so when the name at fault
// is blank); then the call listing (its header and at most 20 calls); last, a
// line that points to adasmooth --check. Every line begins with the tag.
std::string failure_report(const Failure& failure);

// The line of an interrupt, Condition::interrupt naming the event, with its line feed.
std::string interrupt_line(const platform::ConsoleSignal& interrupt);

// Where a read statement failed, for a user who looks for it in the file: one
// line with the record number and the column (or the end of the file), then,
// for a record, a line with its text (shown_record_text). Each line ends with
// a line feed and has no tag.
std::string place_lines(const ReadPlace& place);

// A record's text as a report shows it: at most `columns` columns, with "..."
// when cut, every byte that a terminal would not show as itself written as an
// escape (\t, \r, \xEF, ...).
std::string shown_record_text(std::string_view text, std::size_t columns = 80);

// A file name as a report shows it: every control byte (below 0x20, and 0x7F)
// written as \x and two hex digits, so that no byte of a name can move the
// cursor, recolour or clear the user's terminal; the rest as it stands.
std::string shown_name(std::string_view name);

// The event name in the line of Condition::interrupt: control-C, control-BREAK,
// window-CLOSE, or "signal-" and the signal's name for the others.
std::string event_name(const platform::ConsoleSignal& interrupt);

}  // namespace adasmooth
