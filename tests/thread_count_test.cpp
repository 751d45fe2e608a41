// Whole runs with every thread count on the same inputs, ordinary and failing: every output byte the same.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/end_to_end.h"

namespace {

using namespace adasmooth::end_to_end;

// The settings tried: none, one thread, two, as many as the passes, more than
// them, every CPU of this machine's size, one above the cap, one that is
// passed over, and settings of other parallel runtimes, which change nothing.
const std::vector<std::vector<std::string>> settings = {
    {},
    {"ADASMOOTH_THREADS=1"},
    {"ADASMOOTH_THREADS=2"},
    {"ADASMOOTH_THREADS=3"},
    {"ADASMOOTH_THREADS=7"},
    {"ADASMOOTH_THREADS=15"},
    {"ADASMOOTH_THREADS=1000000"},
    {"ADASMOOTH_THREADS=many"},
    {"OMP_NUM_THREADS=abc", "OMP_WAIT_POLICY=", "OMP_STACKSIZE=100G", "OMP_DISPLAY_ENV=verbose",
     "OMP_THREAD_LIMIT=1"}};

// A header and `count` pairs with x from 1 and a noisy signal with steps, in
// varied plain forms (exponents, signs, commas, tabs, CR LF and LF).
std::string signal_records(std::int64_t first, std::int64_t count) {
  std::string text;
  char digits[40];
  std::uint64_t state = static_cast<std::uint64_t>(first) * 2654435761u + 1;
  for (std::int64_t i = first; i < first + count; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const double noise = static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
    const double y = ((i / 5000) % 2 == 0 ? 10.0 : -3.0) + noise;
    const unsigned form = static_cast<unsigned>(state >> 61);
    text.append(digits, std::to_chars(digits, digits + sizeof digits, i).ptr);
    text += form == 0 ? ", " : form == 1 ? "\t" : " ";
    const auto format = form % 2 == 0 ? std::chars_format::scientific : std::chars_format::fixed;
    text.append(digits, std::to_chars(digits, digits + sizeof digits, y, format, form + 9).ptr);
    text += form == 5 ? "\r\n" : "\n";
  }
  return text;
}

struct Input {
  const char* label;
  std::string control;
  std::string data;
  int status;  // of every run
  Launch launch = {};
  std::function<void(const fs::path&)> arrange = {};
};

// What a run leaves that a user sees: the console with the elapsed time
// blanked, the standard error stream, the status and every file of the folder.
struct Seen {
  std::string out;
  std::string err;
  int status;
  std::map<std::string, std::string> files;
};

Seen run_with(const Input& input, const std::vector<std::string>& environment) {
  WorkingDirectory directory;
  write_whole(directory.path() / "datos.dat", input.control);
  write_whole(directory.path() / "data.txt", input.data);
  if (input.arrange) input.arrange(directory.path());
  Launch launch = input.launch;
  launch.environment = environment;
  const Outcome outcome = run_program(directory, launch);
  // The folder is a fresh one for every run: reports name it as D.
  const auto in_folder_terms = [&](const std::string& text) {
    const std::string folder = directory.path().string();
    std::string named;
    std::size_t from = 0;
    for (std::size_t at = text.find(folder); at != std::string::npos;
         at = text.find(folder, from)) {
      named.append(text, from, at - from).append("D");
      from = at + folder.size();
    }
    return named.append(text, from);
  };
  Seen seen{"", in_folder_terms(outcome.err), outcome.status, snapshot(directory.path())};
  for (const std::string& line : split(outcome.out, "\r\n"))
    seen.out += (is_time_line(line) ? time_line : line) + "|";
  return seen;
}

TEST(ThreadCounts, EveryRunWritesTheSameBytes) {
  const std::string wide = "data.txt\nc.txt\na.txt\n50\n5\n3\n";
  const std::string plain = "x y\n" + signal_records(1, 300'000);
  // Long enough for the passes to run as a pipeline at every half width below.
  const std::string shorter = "x y\n" + signal_records(1, 100'000);
  const std::string files = "data.txt\nc.txt\na.txt\n";
  // A slash (a pair of nothing, so of the arrays' zeros), a pair over two
  // records and a repeat in the middle: the full grammar from there on.
  const std::string mixed =
      "x y\n" + signal_records(1, 100'000) + "/\n5\n6\n2*7\n" + signal_records(100'004, 200'000);
  const Input inputs[] = {
      {.label = "plain pairs", .control = wide, .data = plain, .status = 0},
      {.label = "the full grammar from the middle on", .control = wide, .data = mixed, .status = 0},
      {.label = "half width 0", .control = files + "0\n0\n3\n", .data = shorter, .status = 0},
      {.label = "half width 1", .control = files + "1\n0\n3\n", .data = shorter, .status = 0},
      {.label = "half width 2", .control = files + "2\n1\n4\n", .data = shorter, .status = 0},
      {.label = "a half width wider than half the series",
       .control = files + "60000\n5\n3\n",
       .data = shorter,
       .status = 0},
      {.label = "a record that is no number deep in the file",
       .control = wide,
       .data = "x y\n" + signal_records(1, 250'000) + "1 abc\n" + signal_records(250'002, 1000),
       .status = 59},
      {.label = "one pair more than the arrays hold",
       .control = "data.txt\nc.txt\na.txt\n2\n0\n1\n",
       .data = "x y\n" + signal_records(1, 2'000'001),
       .status = 67},
      {.label = "the disk fills while writing",
       .control = wide,
       .data = plain,
       .status = 38,
       .launch = {.file_size_limit = 1'500'000}},
      {.label = "/dev/full as the second result file",
       .control = "data.txt\nc.txt\n'/dev/full'\n50\n5\n3\n",
       .data = plain,
       .status = 38},
      {.label = "the first result file on the console",
       .control = "data.txt\nCON\na.txt\n3\n1\n2\n",
       .data = "x y\n" + signal_records(1, 5000),
       .status = 0},
      {.label = "a standard output with no reader",
       .control = wide,
       .data = plain,
       .status = 38,
       .launch = {.console = Console::unread_pipe}},
  };
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.label);
    const Seen first = run_with(input, settings.front());
    EXPECT_EQ(first.status, input.status) << first.err;
    for (const std::vector<std::string>& environment : settings) {
      SCOPED_TRACE(environment.empty() ? "no setting" : environment.front());
      const Seen seen = run_with(input, environment);
      EXPECT_EQ(seen.status, first.status);
      EXPECT_EQ(seen.out, first.out);
      EXPECT_EQ(seen.err, first.err);
      EXPECT_EQ(seen.files, first.files);
    }
  }
}

// A successful run writes nothing on the standard error stream, whatever the
// environment holds for parallel runtimes that the program does not use.
TEST(ThreadCounts, ASuccessfulRunWritesNothingOnStandardError) {
  const Input input{.label = "a short series",
                    .control = "data.txt\nc.txt\na.txt\n3\n1\n2\n",
                    .data = "x y\n" + signal_records(1, 50'000),
                    .status = 0};
  for (const std::vector<std::string>& environment : settings) {
    SCOPED_TRACE(environment.empty() ? "no setting" : environment.front());
    const Seen seen = run_with(input, environment);
    EXPECT_EQ(seen.status, 0);
    EXPECT_EQ(seen.err, "");
  }
}

}  // namespace
