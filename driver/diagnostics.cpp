// The condition report, the three ways a run ends, and the exit status of each.
#include "driver/diagnostics.h"

#include <algorithm>
#include <new>
#include <string>

#include "driver/channel.h"
#include "driver/run_lock.h"
#include "platform/call_stack.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"

namespace adasmooth {

namespace {

// The calls shown after a severe line, and the listing's own calls left out.
constexpr int listing_lines = 20;
constexpr int listing_skip = 2;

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

std::string tagged(std::string_view text) {
  std::string line(diagnostic_tag);
  line += ": ";
  line += text;
  line += '\n';
  return line;
}

// The line with the system's text for the channel's error code, if it has one.
std::string channel_error_line(Channel& channel) {
  int error = channel.last_error();
  channel.set_last_error(0);
  return system_text_line(error);
}

void write_to_standard_error(const std::string& text) {
  // Nothing is left to report a failure of the report itself to.
  (void)platform::write_file(platform::standard_error, text.data(), text.size());
}

std::size_t line_count(std::string_view lines) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
}

// The listing after a severe line: its header, then `head` (lines that tell
// where the failure lies, each ending with a line feed), then the active calls,
// at most listing_lines lines in all.
std::string call_listing(std::string_view head) {
  const int head_lines = static_cast<int>(line_count(head));
  std::string calls = platform::call_stack(std::max(listing_lines - head_lines, 0), listing_skip);
  if (calls.empty() && head.empty()) return {};
  std::string lines(head);
  lines += calls;
  std::string listing = tagged("active calls, innermost first:");
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    listing += diagnostic_tag;
    listing += ':';
    listing.append(lines, start, end - start + 1);
    start = end + 1;
  }
  return listing;
}

// The report of a condition; `head` opens the call listing of a severe one.
void report(ConditionCode code, Channel& channel, std::string_view detail, std::string head) {
  // Held until the process ends: the interrupt thread then never runs on.
  ChannelLock lock = lock_channels();
  std::string text = channel_error_line(channel);
  text += diagnostic_line(
      code, message_body(condition_of(code), channel.number(), channel.name(), detail));
  text += '\n';
  if ((code >> 30) != static_cast<std::uint32_t>(Severity::severe)) {
    write_to_standard_error(text);
    return;
  }
  begin_ending(true);
  // Every name but that of the control file comes from the control file; a
  // blank one shows in the line only as a missing file name.
  if (channel.number() != 6 && channel.name().empty())
    head += "  the name read from datos.dat is blank\n";
  text += call_listing(head);
  write_to_standard_error(text);
  close_other_channels(channel);
  platform::exit_process(exit_status(code));
}

bool is_printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

std::string system_text_line(int error) {
  if (error == 0) return {};
  std::string text = platform::error_text(error);
  if (text.empty())
    text = "FormatMessage failed for sysmem message number " + std::to_string(error);
  return tagged(text);
}

std::string_view message_template(Condition condition) {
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
    case Condition::interrupt:
      return "program aborting due to %s event";
  }
  return {};
}

std::string message_body(Condition condition, int channel_number, std::string_view file_name,
                         std::string_view detail) {
  std::string_view pattern = message_template(condition);
  bool has_detail = pattern.find("%s") != pattern.rfind("%s");
  std::string body;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 'd') {
        body += std::to_string(channel_number);
        ++i;
        continue;
      }
      if (pattern[i + 1] == 's') {
        body += has_detail ? detail : file_name;
        has_detail = false;
        ++i;
        continue;
      }
    }
    body += pattern[i];
  }
  return body;
}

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

int exit_status(ConditionCode code) { return static_cast<int>(code & 0xFFu); }

void report_condition(ConditionCode code, Channel& channel, std::string_view detail) {
  report(code, channel, detail, {});
}

void report_severe(Condition condition, Channel& channel, std::string_view detail) {
  report_condition(severe(condition), channel, detail);
  platform::exit_process(exit_status(severe(condition)));
}

void report_read_failure(Condition condition, Channel& channel, const ReadPlace& place) {
  std::string head;
  switch (condition) {
    case Condition::record_too_long:
    case Condition::end_of_file:
    case Condition::syntax_error:
    case Condition::conversion_error: {
      // Indented like the calls that follow.
      const std::string lines = place_lines(place);
      for (std::size_t start = 0; start < lines.size();) {
        const std::size_t end = lines.find('\n', start) + 1;
        head += "  ";
        head.append(lines, start, end - start);
        start = end;
      }
      break;
    }
    default:
      break;
  }
  const ConditionCode code = severe(condition);
  report(code, channel, {}, std::move(head));
  platform::exit_process(exit_status(code));
}

std::string place_lines(const ReadPlace& place) {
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
    if (shown.size() + piece.size() > columns) return shown + "...";
    shown += piece;
  }
  return shown;
}

namespace {

// Released by the report of a failed allocation. Large enough to come from a
// mapping of its own, so that releasing it gives the address space back for
// the report's own small allocations and the call listing.
constexpr std::size_t report_reserve_bytes = std::size_t{1} << 20;
char* report_reserve = nullptr;

}  // namespace

void reserve_memory_for_report() {
  if (report_reserve == nullptr) report_reserve = new (std::nothrow) char[report_reserve_bytes];
}

std::string storage_text(std::string_view what, std::size_t bytes) {
  std::string digits = std::to_string(bytes);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  std::string text(what);
  text += " (";
  text += digits;
  text += " bytes)";
  return text;
}

void report_out_of_memory(Channel& channel, std::string_view what) {
  ChannelLock lock = lock_channels();
  delete[] report_reserve;
  report_reserve = nullptr;
  for (int number : {1, 2, 6}) adasmooth::channel(number).drop_pending_output();
  if (channel.number() == 6 && !channel.is_open()) channel.connect_console();
  report_severe(Condition::out_of_memory, channel, what);
}

void report_thread_start_failure(std::string_view what, int error) {
  ChannelLock lock = lock_channels();
  Channel& console = channel(6);  // the console channel
  if (!console.is_open()) console.connect_console();
  console.set_last_error(error);
  report_severe(Condition::thread_start_refused, console, what);
}

void end_run() {
  ChannelLock lock = lock_channels();
  begin_ending(false);
  close_all_channels();
  platform::exit_process(0);
}

std::string_view event_name(platform::ConsoleEvent event) {
  switch (event) {
    case platform::ConsoleEvent::control_c:
      return "control-C";
    case platform::ConsoleEvent::control_break:
      return "control-BREAK";
    case platform::ConsoleEvent::window_close:
      return "window-CLOSE";
  }
  return "control-C";
}

void console_interrupt(platform::ConsoleEvent event) {
  // Never returns while the run's thread is ending the process itself.
  ChannelLock lock = lock_channels_for_interrupt();
  begin_ending(true);
  // The event name takes the place of the file name in this one-"%s" template.
  std::string body = message_body(Condition::interrupt, 0, event_name(event));
  write_to_standard_error(
      diagnostic_line(condition_code(Severity::error, Condition::interrupt), body) + '\n');
  // Not held: the run's thread is stuck in the system with the channels.
  if (lock.owns_lock()) close_all_channels();
  platform::exit_process(128 + platform::signal_number(event));
}

}  // namespace adasmooth
