// The whole program, run in fresh working directories: console, diagnostics, exit status and result files.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/end_to_end.h"

namespace {

using namespace adasmooth::end_to_end;

// --- the fixture series: 8 zeros, 8 tens, 8 zeros at x = 1..24 -------------
// With half width 2, lower bound 0 and one pass, the centred average is
// 0 x6, 2 4 6 8, 10 x4, 8 6 4 2, 0 x6 (whole numbers, exactly); the adaptive
// average equals the signal, every residual is 0, so the noise scale is 0 and
// every local dispersion is 0 x (1/0), a NaN.

std::string step_data() {
  std::string data = "    x        y\n";
  for (int i = 1; i <= 24; ++i) data += std::to_string(i) + " " + (i >= 9 && i <= 16 ? "10.0" : "0") + "\n";
  return data;
}

std::string exponent_of(int whole) {
  switch (whole) {
    case 0: return "0.00000E+00";
    case 2: return "0.20000E+01";
    case 4: return "0.40000E+01";
    case 6: return "0.60000E+01";
    case 8: return "0.80000E+01";
    default: return "0.10000E+02";
  }
}

std::string fixed_of(int whole) {
  std::string text = std::to_string(whole) + ".";
  return std::string(8 - text.size(), ' ') + text;
}

std::string step_centred_records() {
  const int centred[24] = {0, 0, 0, 0, 0, 0, 2, 4, 6, 8, 10, 10, 10, 10, 8, 6, 4, 2, 0, 0, 0, 0, 0, 0};
  std::string records;
  for (int i = 1; i <= 24; ++i) records += fixed_of(i) + " " + exponent_of(centred[i - 1]) + "\r\n";
  return records;
}

std::string step_adaptive_records() {
  std::string records;
  for (int i = 1; i <= 24; ++i)
    records += fixed_of(i) + " " + exponent_of(i >= 9 && i <= 16 ? 10 : 0) + "  NaN       \r\n";
  return records;
}

const std::string standard_control = "data.txt\nc.txt\na.txt\n2\n0\n1\n";
const std::string zero_line = "  0.000000000000000E+000";
const std::string count_24 = " Numero de datos=          24";
const std::string count_0 = " Numero de datos=           0";

// Marks a file that the case creates as a directory, or expects to be absent.
const std::string directory_mark = "<directory>";
const std::string absent = "<absent>";

struct RunCase {
  const char* label;
  std::map<std::string, std::string> files;  // the working directory before the run
  std::vector<std::string> read_only;        // files made read-only before the run
  std::vector<std::string> console;          // expected standard output, line by line
  std::vector<std::string> report;           // expected report lines before the listing ("D" = the directory)
  int status;
  std::map<std::string, std::string> results;  // files after the run, or `absent`
};

std::string with_directory(const std::string& line, const std::string& directory) {
  std::string text = line;
  for (std::size_t at = text.find("D/"); at != std::string::npos; at = text.find("D/", at + directory.size()))
    text.replace(at, 1, directory);
  return text;
}

void check_case(const RunCase& c) {
  SCOPED_TRACE(c.label);
  WorkingDirectory directory;
  for (const auto& [name, content] : c.files) {
    if (content == directory_mark)
      fs::create_directory(directory.path() / name);
    else
      write_file(directory.path() / name, content);
  }
  for (const std::string& name : c.read_only)
    fs::permissions(directory.path() / name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  bool unprivileged = !c.read_only.empty() && ::geteuid() == 0;

  Outcome outcome = run_program(directory, unprivileged);

  expect_console(outcome.out, c.console);
  std::vector<std::string> report;
  for (const std::string& line : c.report) report.push_back(with_directory(line, directory.path().string()));
  expect_report(outcome.err, report);
  EXPECT_EQ(outcome.status, c.status);
  for (const auto& [name, content] : c.results) {
    SCOPED_TRACE(name);
    fs::path path = directory.path() / name;
    if (content == absent) {
      EXPECT_FALSE(fs::exists(path));
    } else {
      ASSERT_TRUE(fs::is_regular_file(path));
      EXPECT_EQ(read_file(path), content);
    }
  }
}

TEST(Run, EndsAsEachSituationDemands) {
  const std::string data = step_data();
  const std::string c_records = step_centred_records();
  const std::string a_records = step_adaptive_records();
  const std::vector<std::string> normal_console = {count_24, zero_line, time_line};
  const std::map<std::string, std::string> normal_results = {{"c.txt", c_records}, {"a.txt", a_records}};
  const std::map<std::string, std::string> no_results = {{"c.txt", absent}, {"a.txt", absent}};

  const RunCase cases[] = {
      {"a normal run", {{"datos.dat", standard_control}, {"data.txt", data}}, {},
       normal_console, {}, 0, normal_results},
      {"a header-only data file: a missing result file is created empty, an existing one kept",
       {{"datos.dat", standard_control}, {"data.txt", "1.0 2.0\n"}, {"c.txt", "older\r\n"}}, {},
       {count_0, zero_line, time_line}, {}, 0, {{"c.txt", "older\r\n"}, {"a.txt", ""}}},
      {"a zero-length data file", {{"datos.dat", standard_control}, {"data.txt", ""}}, {},
       {}, {"adasmooth: severe (24): end-of-file during read, unit 1, file D/data.txt"}, 24, no_results},
      {"no datos.dat", {{"data.txt", data}}, {},
       {}, {"adasmooth: severe (29): file not found, unit 1, file D/datos.dat"}, 29, no_results},
      {"a missing data file", {{"datos.dat", "missing.txt\nc.txt\na.txt\n2\n0\n1\n"}}, {},
       {}, {"adasmooth: severe (29): file not found, unit 1, file D/missing.txt"}, 29, no_results},
      {"a data file in a missing directory", {{"datos.dat", "'nodir/data.txt'\nc.txt\na.txt\n2\n0\n1\n"}}, {},
       {}, {"adasmooth: severe (29): file not found, unit 1, file D/nodir/data.txt"}, 29, no_results},
      {"a control file of five values", {{"datos.dat", "data.txt\nc.txt\na.txt\n2\n0\n"}, {"data.txt", data}}, {},
       {}, {"adasmooth: severe (24): end-of-file during read, unit 1, file D/datos.dat"}, 24, no_results},
      {"a control value the reader rejects", {{"datos.dat", "data.txt\nc.txt\na.txt\n2x\n0\n1\n"}}, {},
       {}, {"adasmooth: severe (59): list-directed I/O syntax error, unit 1, file D/datos.dat"}, 59, no_results},
      {"comments after the control values",
       {{"datos.dat",
         "data.txt   the data file\nc.txt centred\na.txt adaptive\n2 half width\n0 lower bound\n"
         "1 passes\nthis record is never read\n"},
        {"data.txt", data}},
       {}, normal_console, {}, 0, normal_results},
      {"result files longer than the new output",
       {{"datos.dat", standard_control}, {"data.txt", data}, {"c.txt", std::string(5000, 'z')},
        {"a.txt", std::string(3000, 'z') + "\r\n"}},
       {}, normal_console, {}, 0, normal_results},
      {"a read-only result file that receives records",
       {{"datos.dat", standard_control}, {"data.txt", data}, {"c.txt", "keep\r\n"}}, {"c.txt"},
       normal_console, {"adasmooth: severe (47): write to READONLY file, unit 1, file D/c.txt"}, 47,
       {{"c.txt", "keep\r\n"}, {"a.txt", ""}}},
      {"a read-only result file that receives no record",
       {{"datos.dat", standard_control}, {"data.txt", "header\n"}, {"c.txt", "keep\r\n"}}, {"c.txt"},
       {count_0, zero_line, time_line}, {}, 0, {{"c.txt", "keep\r\n"}, {"a.txt", ""}}},
      {"a directory as the second result file: the first stays, empty",
       {{"datos.dat", standard_control}, {"data.txt", data}, {"a.txt", directory_mark}}, {},
       normal_console, {"adasmooth: severe (9): permission to access file denied, unit 2, file D/a.txt"}, 9,
       {{"c.txt", ""}}},
      {"a directory as the data file",
       {{"datos.dat", standard_control}, {"data.txt", directory_mark}}, {},
       {}, {"adasmooth: severe (9): permission to access file denied, unit 1, file D/data.txt"}, 9,
       no_results},
      {"CON and NUL as result names",
       {{"datos.dat", "data.txt\nCON\nNUL\n2\n0\n1\n"}, {"data.txt", data}}, {},
       [&] {
         std::vector<std::string> lines = normal_console;
         for (const std::string& record : split(c_records, "\r\n")) lines.push_back(record);
         return lines;
       }(),
       {}, 0, {{"CON", absent}, {"NUL", absent}}},
      {"device words with extensions",
       {{"datos.dat", "data.txt\ncon.dat\nnul.txt\n2\n0\n1\n"}, {"data.txt", data}}, {},
       [&] {
         std::vector<std::string> lines = normal_console;
         for (const std::string& record : split(c_records, "\r\n")) lines.push_back(record);
         return lines;
       }(),
       {}, 0, {{"con.dat", absent}, {"nul.txt", absent}, {"con", absent}}},
      {"names with blanks around them",
       {{"datos.dat", "'  data.txt  '\n\"  c.txt\"\n'a.txt   '\n2\n0\n1\n"}, {"data.txt", data}}, {},
       normal_console, {}, 0, normal_results},
      {"an empty name, which no file system accepts",
       {{"datos.dat", "data.txt\nc.txt\n''\n2\n0\n1\n"}, {"data.txt", data}}, {},
       normal_console, {"adasmooth: severe (29): file not found, unit 2, file "}, 29, {{"c.txt", ""}}},
      {"a write that fails",
       {{"datos.dat", "data.txt\nc.txt\n'/dev/full'\n2\n0\n1\n"}, {"data.txt", data}}, {},
       normal_console,
       {"adasmooth: No space left on device",
        "adasmooth: severe (38): error during write, unit 2, file /dev/full"},
       38, {{"c.txt", c_records}}},
      {"a negative half width", {{"datos.dat", "data.txt\nc.txt\na.txt\n-1\n0\n1\n"}, {"data.txt", data}}, {},
       {}, {"adasmooth: severe (66): control value out of range, half_width = -1, unit 1, file D/datos.dat"}, 66,
       no_results},
      {"a negative lower bound", {{"datos.dat", "data.txt\nc.txt\na.txt\n2\n-1\n1\n"}, {"data.txt", data}}, {},
       {}, {"adasmooth: severe (66): control value out of range, min_half_width = -1, unit 1, file D/datos.dat"},
       66, no_results},
      {"a lower bound above the half width",
       {{"datos.dat", "data.txt\nc.txt\na.txt\n2\n3\n1\n"}, {"data.txt", data}}, {},
       {},
       {"adasmooth: severe (66): control value out of range, min_half_width = 3 above half_width = 2, unit 1, "
        "file D/datos.dat"},
       66, no_results},
      {"no pass", {{"datos.dat", "data.txt\nc.txt\na.txt\n2\n0\n0\n"}, {"data.txt", data}}, {},
       {}, {"adasmooth: severe (66): control value out of range, pass_count = 0, unit 1, file D/datos.dat"}, 66,
       no_results},
      {"only the first two numbers of a record; a lone last number is not a pair",
       {{"datos.dat", "data.txt\nc.txt\na.txt\n0\n0\n1\n"}, {"data.txt", "1 2\n1 2 99\n3 4 5 6\n7\n"}}, {},
       {" Numero de datos=           2", " NaN" + std::string(20, ' '), time_line}, {}, 0,
       {{"c.txt", "      1. 0.20000E+01\r\n      3. 0.40000E+01\r\n"},
        {"a.txt", "      1. 0.20000E+01  NaN       \r\n      3. 0.40000E+01  NaN       \r\n"}}},
  };
  for (const RunCase& c : cases) check_case(c);
}

TEST(Run, AClosedStandardOutputFailsAndLeavesTheDataFileAlone) {
  WorkingDirectory directory;
  write_file(directory.path() / "datos.dat", standard_control);
  write_file(directory.path() / "data.txt", step_data());
  Outcome outcome = run_program(directory, false, false);
  EXPECT_EQ(outcome.status, 38);
  expect_report(outcome.err, {"adasmooth: Bad file descriptor",
                              "adasmooth: severe (38): error during write, unit 6, file CON"});
  EXPECT_EQ(read_file(directory.path() / "data.txt"), step_data());
}

TEST(Run, LoadsExactlyTheCapacity) {
  WorkingDirectory directory;
  write_file(directory.path() / "datos.dat", "big.txt\nNUL\nNUL\n1\n1\n1\n");
  write_pairs(directory.path() / "big.txt", 2'000'000);
  Outcome outcome = run_program(directory);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(outcome.out.starts_with(" Numero de datos=     2000000\r\n")) << outcome.out;
}

TEST(Run, EndsAtOnePairMoreThanTheCapacity) {
  WorkingDirectory directory;
  write_file(directory.path() / "datos.dat", standard_control);
  write_pairs(directory.path() / "data.txt", 2'000'001);
  Outcome outcome = run_program(directory);
  EXPECT_EQ(outcome.status, 67);
  EXPECT_EQ(outcome.out, "");
  expect_report(outcome.err, {"adasmooth: severe (67): more than 2000000 data pairs, unit 1, file " +
                              directory.at("data.txt")});
  EXPECT_FALSE(fs::exists(directory.path() / "c.txt"));
  EXPECT_FALSE(fs::exists(directory.path() / "a.txt"));
}

TEST(Run, AConsoleInterruptDuringTheSmoothingLeavesNoResultFile) {
  struct Row {
    int signal;
    const char* event;
    int status;
  };
  const Row rows[] = {{SIGINT, "control-C", 130}, {SIGQUIT, "control-BREAK", 131}, {SIGHUP, "window-CLOSE", 129}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.event);
    WorkingDirectory directory;
    // Windows of 10,001 samples at every sample: the local dispersion alone
    // takes seconds, long after the count line.
    write_file(directory.path() / "datos.dat", "data.txt\nc.txt\na.txt\n5000\n5000\n1\n");
    write_pairs(directory.path() / "data.txt", 100'000);
    int out_pipe[2];
    ASSERT_EQ(::pipe(out_pipe), 0);
    fs::path err_path = directory.path().string() + ".err";
    int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    pid_t pid = start_program(directory.path(), out_pipe[1], err_fd, false);
    ::close(out_pipe[1]);
    ::close(err_fd);

    const std::string count_line = " Numero de datos=      100000\r\n";
    std::string out;
    char buffer[256];
    while (out.size() < count_line.size()) {
      ssize_t got = ::read(out_pipe[0], buffer, sizeof buffer);
      if (got <= 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    ::kill(pid, row.signal);
    int status = exit_status_of(pid);
    for (ssize_t got; (got = ::read(out_pipe[0], buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<std::size_t>(got));
    ::close(out_pipe[0]);

    EXPECT_EQ(status, row.status);
    EXPECT_TRUE(out.starts_with(count_line)) << out;
    EXPECT_EQ(out.find("Tiempo"), std::string::npos) << out;
    EXPECT_EQ(read_file(err_path),
              std::string("adasmooth: error (200): program aborting due to ") + row.event + " event\n");
    fs::remove(err_path);
    EXPECT_FALSE(fs::exists(directory.path() / "c.txt"));
    EXPECT_FALSE(fs::exists(directory.path() / "a.txt"));
  }
}

}  // namespace
