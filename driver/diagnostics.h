// How a run ends: condition codes, the message table, the diagnostic lines, interrupts and the exit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "textio/condition.h"
#include "textio/free_form_reader.h"

namespace adasmooth {

class Channel;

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
// file name; the driver's own conditions (66 to 69) have a leading "%s" for
// what is at fault; the interrupt has "%s" for the event. Empty for
// Condition::none and for numbers that the program does not raise.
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

// Writes the report of the condition for the channel on standard error: the
// system's text for the channel's error code first when it has one (and clears
// it), then the diagnostic line. A severe condition adds the call listing,
// closes every other channel and ends the process with its exit status; any
// other severity returns after its line.
//
// The channel named is never closed here: it is the one that failed (see
// Channel::fail) or the one whose values are at fault, and its caller has
// stopped using it. Its file is released as the process ends.
void report_condition(ConditionCode code, Channel& channel, std::string_view detail = {});

// report_condition for a severe condition: never returns.
[[noreturn]] void report_severe(Condition condition, Channel& channel,
                                std::string_view detail = {});

// report_severe for a read statement that failed on `channel` with `condition`:
// for the conditions that the reader raises on a record (22, 24, 59, 64) the
// call listing begins with the place where it failed (place_lines).
[[noreturn]] void report_read_failure(Condition condition, Channel& channel,
                                      const ReadPlace& place);

// Where a read statement failed, for a user who looks for it in the file: one
// line with the record number and the column (or the end of the file), then,
// for a record, a line with its text (shown_record_text). Each line ends with
// a line feed and has no tag.
std::string place_lines(const ReadPlace& place);

// A record's text as a report shows it: at most `columns` columns, with "..."
// when cut, every byte that a terminal would not show as itself written as an
// escape (\t, \r, \xEF, ...).
std::string shown_record_text(std::string_view text, std::size_t columns = 80);

// Keeps a little memory aside for the report of a failed allocation, which
// must still be able to format its line and its call listing when the
// process has no more to get. Called once, when the run starts.
void reserve_memory_for_report();

// "what (N bytes)", N with a comma between each three digits: the body's
// first "%s" of Condition::out_of_memory.
std::string storage_text(std::string_view what, std::size_t bytes);

// Ends the run with Condition::out_of_memory on `channel` (the channel whose
// operation needed the storage, or the console channel 6 when none did),
// `what` saying what could not be had. The output pending on every channel is
// dropped first: a file that the run has not yet written stays as it was.
[[noreturn]] void report_out_of_memory(Channel& channel, std::string_view what);

// Ends the run with Condition::thread_start_refused on the console channel 6:
// the thread of `what` could not start, for the system's `error`. Called
// before the run touches any file.
[[noreturn]] void report_thread_start_failure(std::string_view what, int error);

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
