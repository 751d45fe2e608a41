// The whole program, run in fresh working directories: console, diagnostics, exit status and result files.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* program = ADASMOOTH_PROGRAM;

// The uid and gid a child takes when the tests run as root, so that file
// permissions are checked for it.
constexpr uid_t unprivileged_id = 65534;

// A fresh working directory, removed afterwards. Open to everyone so that an
// unprivileged child may create its result files in it.
class WorkingDirectory {
 public:
  WorkingDirectory() {
    std::string pattern = (fs::temp_directory_path() / "adasmooth_run_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(pattern);
    fs::permissions(path_, fs::perms::all);
  }
  ~WorkingDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  std::string at(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or -1 when the program did not exit
};

// Starts the program in `directory` with standard input from /dev/null and
// standard output and error to `out_fd` and `err_fd`.
pid_t start_program(const fs::path& directory, int out_fd, int err_fd, bool unprivileged) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  int null_fd = ::open("/dev/null", O_RDONLY);
  ::dup2(null_fd, 0);
  if (out_fd >= 0)
    ::dup2(out_fd, 1);
  else
    ::close(1);
  ::dup2(err_fd, 2);
  if (unprivileged && (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged_id) != 0 ||
                       ::setuid(unprivileged_id) != 0))
    ::_exit(250);
  if (::chdir(directory.c_str()) != 0) ::_exit(251);
  ::execl(program, program, static_cast<char*>(nullptr));
  ::_exit(252);
}

int exit_status_of(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program to its end; stdout and stderr go to files beside the
// working directory, not in it. Without `with_stdout` it starts with its
// standard output closed.
Outcome run_program(const WorkingDirectory& directory, bool unprivileged = false, bool with_stdout = true) {
  fs::path out_path = directory.path().string() + ".out";
  fs::path err_path = directory.path().string() + ".err";
  int out_fd = with_stdout ? ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666) : -1;
  int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  pid_t pid = start_program(directory.path(), out_fd, err_fd, unprivileged);
  if (out_fd >= 0) ::close(out_fd);
  ::close(err_fd);
  Outcome outcome;
  outcome.status = exit_status_of(pid);
  outcome.out = read_file(out_path);
  outcome.err = read_file(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return outcome;
}

std::vector<std::string> split(const std::string& text, const std::string& terminator) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(terminator, start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<unterminated>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + terminator.size();
  }
  return lines;
}

// Stands in an expected console for the elapsed-time line, whose value varies.
const std::string time_line = "<time line>";

bool is_time_line(const std::string& line) {
  static const std::regex form(
      R"( Tiempo de CPU=( *-?[0-9]+\.[0-9]+    | *-?[0-9]\.[0-9]{7}E[+-][0-9]{2}))");
  return line.size() == 30 && std::regex_match(line, form);
}

void expect_console(const std::string& out, const std::vector<std::string>& expected) {
  std::vector<std::string> lines = split(out, "\r\n");
  ASSERT_EQ(lines.size(), expected.size()) << out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (expected[i] == time_line)
      EXPECT_TRUE(is_time_line(lines[i])) << "line " << i << ": [" << lines[i] << "]";
    else
      EXPECT_EQ(lines[i], expected[i]) << "line " << i;
  }
}

// A severe report: the expected lines, then the call listing (its header and
// 1 to 20 calls, each line tagged). An empty expectation means no report.
void expect_report(const std::string& err, const std::vector<std::string>& expected) {
  if (expected.empty()) {
    EXPECT_EQ(err, "");
    return;
  }
  std::vector<std::string> lines = split(err, "\n");
  ASSERT_GE(lines.size(), expected.size() + 2) << err;
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
  EXPECT_EQ(lines[expected.size()], "adasmooth: active calls, innermost first:");
  std::size_t calls = lines.size() - expected.size() - 1;
  EXPECT_GE(calls, 1u);
  EXPECT_LE(calls, 20u);
  for (std::size_t i = expected.size() + 1; i < lines.size(); ++i)
    EXPECT_TRUE(lines[i].starts_with("adasmooth:")) << lines[i];
}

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

// A data file of `pairs` pairs after a header, written quickly.
void write_pairs(const fs::path& path, std::int64_t pairs) {
  std::string text = "x y\n";
  text.reserve(static_cast<std::size_t>(pairs) * 16 + 8);
  char digits[24];
  std::uint32_t noise = 12345;
  for (std::int64_t i = 1; i <= pairs; ++i) {
    text.append(digits, std::to_chars(digits, digits + sizeof digits, i).ptr);
    text += ' ';
    noise = noise * 1664525u + 1013904223u;
    text.append(digits, std::to_chars(digits, digits + sizeof digits, noise >> 20).ptr);
    text += '\n';
  }
  write_file(path, text);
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
