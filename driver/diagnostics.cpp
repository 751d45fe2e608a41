// The condition report: the message table, the diagnostic line, the call listing and the exit status.
#include "driver/diagnostics.h"

#include <string>

#include "driver/channel_numbers.h"
#include "platform/errors.h"

namespace adasmooth {

namespace {

// The lines shown under the header of a listing.
constexpr int listing_lines = failure_call_lines;

// The last line of every failure report: the check reads the same input, says
// where the run stops, and changes nothing.
constexpr std::string_view check_pointer =
    "run 'adasmooth --check' in this folder to see what the run reads and where it stops";

// The shift leaves only the two severity bits, so the result is 0 to 3: severe is 3, a code such
// as 0xC000001D. Info and error are picked out by number, and the remaining values, 0 among them,
// read as "severe".
std::string_view severity_word(ConditionCode code) {
  switch (code >> 30) {
    case 1:
      return "info";
    case 2:
      return "error";
    default:
      return "severe";
  }
}

// One whole line from `text`: tag, colon, space, text, line feed. `text` comes without a line end
// of its own, since one is added here.
std::string tagged(std::string_view text) {
  std::string line(diagnostic_tag);
  line += ": ";
  line += text;
  line += '\n';
  return line;
}

// `lines` (each ending with a line feed) with the tag and a colon before each.
std::string tagged_lines(std::string_view lines) {
  std::string tagged_text;
  // `end` is one past the line feed, so each turn copies a line with its end. The last line must
  // have its line feed too: without one, find gives npos, `end` wraps round to 0 and the loop
  // would start over. No space follows the colon, so any indentation has to be in the lines
  // themselves.
  for (std::size_t start = 0; start < lines.size();) {
    const std::size_t end = lines.find('\n', start) + 1;
    tagged_text += diagnostic_tag;
    tagged_text += ':';
    tagged_text.append(lines.substr(start, end - start));
    start = end;
  }
  return tagged_text;
}

// The listing after a severe line: its header, then the first listing_lines
// lines of `calls`; nothing when there is no call to show.
std::string call_listing(std::string_view calls) {
  std::size_t kept = 0;
  // `kept` moves to just past the next line feed on each turn, so it ends as the length of the
  // lines to show. For "a\nb\n" it goes 0, 2, 4 and stops there because the text is used up; a
  // longer listing stops at listing_lines.
  for (int n = 0; n < listing_lines && kept < calls.size(); ++n) kept = calls.find('\n', kept) + 1;
  if (kept == 0) return {};
  return tagged("active calls, innermost first:") + tagged_lines(calls.substr(0, kept));
}

// Printable ASCII by fixed bounds, independent of the locale. The parameter is unsigned so that
// bytes from 0x80 up compare as large values, not negative ones.
bool is_printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

std::string system_text_line(int error) {
  if (error == 0) return {};
  std::string text = platform::error_text(error);
  // A code without a system text still gets a line, so its number is not lost from the report.
  if (text.empty())
    text = "FormatMessage failed for sysmem message number " + std::to_string(error);
  return tagged(text);
}

std::string_view message_template(Condition condition) {
  // The templates are a contract with message_body, which tells by the number of "%s" whether a
  // detail comes first. A template with a detail must have exactly two, the detail before the file
  // name. There is no default case; a value that no case names falls through to the empty
  // template.
  switch (condition) {
    case Condition::none:
      return {};
    case Condition::access_denied:
      return "permission to access file denied, unit %d, file %s";
    case Condition::record_too_long:
      return "input record too long, unit %d, file %s";
    case Condition::end_of_file:
      return "end-of-file during read, unit %d, file %s";
    case Condition::close_error:
      return "CLOSE error, unit %d, file %s";
    case Condition::file_not_found:
      return "file not found, unit %d, file %s";
    case Condition::open_failure:
      return "open failure, unit %d, file %s";
    case Condition::write_error:
      return "error during write, unit %d, file %s";
    case Condition::read_error:
      return "error during read, unit %d, file %s";
    case Condition::no_such_device:
      return "no such device, unit %d, file %s";
    case Condition::bad_file_name:
      return "file name specification error, unit %d, file %s";
    case Condition::write_read_only:
      return "write to READONLY file, unit %d, file %s";
    case Condition::syntax_error:
      return "list-directed I/O syntax error, unit %d, file %s";
    case Condition::conversion_error:
      return "input conversion error, unit %d, file %s";
    case Condition::control_value_out_of_range:
      return "control value out of range, %s, unit %d, file %s";
    case Condition::too_many_pairs:
      return "more than %s data pairs, unit %d, file %s";
    case Condition::result_is_run_file:
      // The first "%s" says which: "the data file", "the control file
      // datos.dat" or "the other result file".
      return "result file is %s, unit %d, file %s";
    case Condition::out_of_memory:
      return "not enough memory for %s, unit %d, file %s";
    case Condition::thread_start_refused:
      return "cannot start the thread of %s, unit %d, file %s";
    case Condition::pipe_without_reader:
      return "no program reads the named pipe, unit %d, file %s";
    case Condition::result_file_removed:
      return "result file removed during the run, unit %d, file %s";
    case Condition::data_file_changed:
      return "the data file changed while it was read, unit %d, file %s";
    case Condition::interrupt:
      return "program aborting due to %s event";
  }
  return {};
}

std::string message_body(Condition condition, int channel_number, std::string_view file_name,
                         std::string_view detail) {
  std::string_view pattern = message_template(condition);
  // First and last "%s" at different places means there are two, so the first takes the detail.
  // With one they coincide, and with none both searches give npos; either way the detail is not
  // used.
  bool has_detail = pattern.find("%s") != pattern.rfind("%s");
  std::string body;
  // Only the pattern is scanned, never the text put in, so a '%' in a file name comes out
  // unchanged. With channel 3, file a.dat and detail "span", the out-of-range template gives
  // "control value out of range, span, unit 3, file a.dat".
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 'd') {
        body += std::to_string(channel_number);
        ++i;
        continue;
      }
      if (pattern[i + 1] == 's') {
        body += has_detail ? detail : file_name;
        // From here on a "%s" takes the file name.
        has_detail = false;
        ++i;
        continue;
      }
    }
    body += pattern[i];
  }
  return body;
}

// For code 0xC000001D the line begins "adasmooth: severe (29): ". Callers add the line feed.
std::string diagnostic_line(ConditionCode code, std::string_view body) {
  std::string line(diagnostic_tag);
  line += ": ";
  line += severity_word(code);
  line += " (";
  line += std::to_string(code & 0xFFFFu);
  line += "): ";
  line += body;
  return line;
}

// A message number above 255 loses its high part: 0x129 would end the process with 0x29, which is
// 41.
int exit_status(ConditionCode code) { return static_cast<int>(code & 0xFFu); }

std::string failure_report(const Failure& failure) {
  // Empty when the system gave no error code, so the report then opens with the diagnostic line.
  std::string text = system_text_line(failure.system_error);
  text += diagnostic_line(severe(failure.condition),
                          message_body(failure.condition, failure.channel_number,
                                       shown_name(failure.file_name), failure.detail));
  text += '\n';
  // Where the failure lies comes right under its line, indented like the calls.
  std::string place;
  // Same walk as in tagged_lines, with the same need for a line feed at the end of each line. The
  // two spaces are added here because tagged_lines puts nothing between its colon and the line.
  for (std::size_t start = 0; start < failure.place.size();) {
    const std::size_t end = failure.place.find('\n', start) + 1;
    place += "  ";
    place.append(failure.place, start, end - start);
    start = end;
  }
  // Every name but that of the control file comes from the control file; a
  // blank one shows in the line only as a missing file name.
  if (failure.channel_number != console_channel && failure.file_name.empty())
    place += "  the name read from datos.dat is blank\n";
  text += tagged_lines(place);
  text += call_listing(failure.calls);
  text += tagged(check_pointer);
  return text;
}

std::string place_lines(const ReadPlace& place) {
  // Column 0 marks the end of the file, so real columns count from 1. The record number is then
  // that of the last record before the end, and 0 means there was none.
  if (place.column == 0) {
    if (place.record_number == 0) return "the file ended before its first record\n";
    return "the file ended after record " + std::to_string(place.record_number) + "\n";
  }
  return "at record " + std::to_string(place.record_number) + ", column " +
         std::to_string(place.column) + "\nrecord " + std::to_string(place.record_number) + ": \"" +
         shown_record_text(place.text) + "\"\n";
}

std::string shown_record_text(std::string_view text, std::size_t columns) {
  static constexpr char hex_digits[] = "0123456789ABCDEF";
  std::string shown;
  // Each byte becomes a piece of 1, 2 or 4 columns. A line feed in the text turns into \x0A, which
  // keeps the record on one line of the report.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    char escape[5] = {'\\', 0, 0, 0, 0};
    std::string_view piece;
    if (is_printable(c)) {
      piece = std::string_view(&text[i], 1);
    } else if (c == '\t' || c == '\r' || c == '\0') {
      escape[1] = c == '\t' ? 't' : c == '\r' ? 'r' : '0';
      piece = std::string_view(escape, 2);
    } else {
      escape[1] = 'x';
      escape[2] = hex_digits[c >> 4];
      escape[3] = hex_digits[c & 0xF];
      piece = std::string_view(escape, 4);
    }
    // Tested before the piece is added, so an escape is never cut in half and a text that fits
    // exactly gets no dots. With 4 columns, "ab", a tab and "cd" give "ab\t...": the dots come on
    // top of `columns`.
    if (shown.size() + piece.size() > columns) return shown + "...";
    shown += piece;
  }
  return shown;
}

std::string shown_name(std::string_view name) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string shown;
  for (const char byte : name) {
    const auto c = static_cast<unsigned char>(byte);
    // Bytes from 0x80 up pass unchanged, unlike in shown_record_text, so a UTF-8 name stays
    // readable. Nothing is shortened here either.
    if (c >= 0x20 && c != 0x7F) {
      shown += byte;
      continue;
    }
    shown += "\\x";
    shown += hex_digits[c >> 4];
    shown += hex_digits[c & 0xF];
  }
  return shown;
}

std::string event_name(const platform::ConsoleSignal& interrupt) {
  switch (interrupt.event) {
    case platform::ConsoleEvent::control_c:
      return "control-C";
    case platform::ConsoleEvent::control_break:
      return "control-BREAK";
    case platform::ConsoleEvent::window_close:
      return "window-CLOSE";
    case platform::ConsoleEvent::termination:
      // Leaves the switch for the signal name below, as does any value without a case.
      break;
  }
  return "signal-" + std::string(interrupt.name);
}

std::string interrupt_line(const platform::ConsoleSignal& interrupt) {
  // The event name takes the place of the file name in this one-"%s" template.
  const std::string body = message_body(Condition::interrupt, 0, event_name(interrupt));
  // Severity::error makes the line read "error", where failure_report's lines read "severe".
  return diagnostic_line(condition_code(Severity::error, Condition::interrupt), body) + '\n';
}

}  // namespace adasmooth
