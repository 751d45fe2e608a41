// The command line: a run without arguments, or one of the few words that ask for something else.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace adasmooth {

// What the command line asks for. A run takes no arguments; any argument but
// the four known words, or anything after the first argument, is unknown.
struct CommandLine {
  enum class Request { run, help, version, check, unknown };
  Request request = Request::run;
  std::string unknown_argument;  // the argument at fault, for Request::unknown
};

// Reads the arguments after the program's name. Touches no file.
CommandLine parse_command_line(std::span<const char* const> arguments);

// The usage that --help prints, with its line ends.
std::string_view usage_text();

// "adasmooth <version>" with its line end, for --version.
std::string version_text();

// The one line on standard error for an unknown argument, with its line end.
std::string unknown_argument_text(std::string_view argument);

// The exit status of a command line that could not be read.
inline constexpr int unknown_argument_status = 2;

}  // namespace adasmooth
