// The command line: which request the arguments make, and the texts of help, version and refusal.
#include "driver/command_line.h"

namespace adasmooth {

// Sorts the arguments into one request by exact comparison of the first word, and builds the texts
// that go with the requests. An empty list means a run, a known word alone gives its request, and
// anything else gives unknown with the word at fault, ready for unknown_argument_text to quote. No
// state is kept and nothing is printed: each function only returns its result.
CommandLine parse_command_line(std::span<const char* const> arguments) {
  if (arguments.empty()) return {};
  const std::string_view first = arguments[0];
  // Starts as unknown, so a word that matches none of the tests below is refused; case counts, and
  // "--Help" is unknown.
  CommandLine::Request request = CommandLine::Request::unknown;
  if (first == "--help" || first == "-h") request = CommandLine::Request::help;
  if (first == "--version") request = CommandLine::Request::version;
  if (first == "--check") request = CommandLine::Request::check;
  // Tested before the number of arguments, so the first bad word is the one named: "foo --help"
  // reports foo, not --help.
  if (request == CommandLine::Request::unknown) return {request, std::string(first)};
  // Each request stands alone: a second word is not taken as an option of the first.
  if (arguments.size() > 1) return {CommandLine::Request::unknown, std::string(arguments[1])};
  return {request, {}};
}

std::string_view usage_text() {
  return "usage: adasmooth            smooth the signal that datos.dat names\n"
         "       adasmooth --check    say what a run would read, change nothing\n"
         "       adasmooth --help     this text\n"
         "       adasmooth --version  the program's version\n"
         "\n"
         "Start it in a folder that holds datos.dat, six values, each at the start\n"
         "of its own record (anything after a value on its record is not read):\n"
         "  1  the data file: a header record, then one x y pair per record\n"
         "  2  the first result file: x and the centred average\n"
         "  3  the second result file: x, the adaptive average, the local dispersion\n"
         "  4  half_width: how far a window reaches on either side (0 or more)\n"
         "  5  min_half_width: the narrowest an adaptive window may get (0 to half_width)\n"
         "  6  pass_count: how many times both averages are applied (1 or more)\n"
         "Quote a name that holds a blank, a comma or a slash: 'my data/in.txt'.\n"
         "\n"
         "The run prints the number of pairs, the noise scale and the time taken,\n"
         "and writes the two result files in place of their old content.\n"
         "More in README.md beside the program's sources, and in 'man adasmooth'.\n";
}

// ADASMOOTH_VERSION has to be text, such as a string literal, because it is appended to a
// std::string.
std::string version_text() { return std::string("adasmooth ") + ADASMOOTH_VERSION + "\n"; }

std::string unknown_argument_text(std::string_view argument) {
  std::string line = "adasmooth: unknown argument '";
  line += argument;
  line += "'; try 'adasmooth --help'\n";
  return line;
}

}  // namespace adasmooth
