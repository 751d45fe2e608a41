// Faults a user's machine deals the program, each tried on the real program: its report, status and result files.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/end_to_end.h"

namespace {

using namespace adasmooth::end_to_end;

// --- what a normal run writes ------------------------------------------------

const std::string standard_control = "data.txt\nc.txt\na.txt\n2\n0\n1\n";

// The console and result files of an undisturbed run on the same input, which
// every faulty run is held against.
struct NormalRun {
  std::vector<std::string> console;  // the elapsed-time line as `time_line`
  std::string centred;
  std::string adaptive;
};

NormalRun normal_run(const std::string& control, const std::string& data) {
  WorkingDirectory directory;
  write_file(directory.path() / "datos.dat", control);
  write_file(directory.path() / "data.txt", data);
  Outcome outcome = run_program(directory);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  NormalRun normal;
  normal.console = split(outcome.out, "\r\n");
  if (normal.console.size() == 3) normal.console[2] = time_line;
  normal.centred = read_file(directory.path() / "c.txt");
  normal.adaptive = read_file(directory.path() / "a.txt");
  return normal;
}

// The first `count` records of a result file's text (all of them when it has fewer).
std::string first_records(const std::string& text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < count && end < text.size(); ++i) end = text.find("\r\n", end) + 2;
  return text.substr(0, end);
}

// The whole records of a result file's text that fit in `bytes`.
std::string records_within(const std::string& text, std::size_t bytes) {
  std::size_t end = text.rfind("\r\n", bytes < 2 ? 0 : bytes - 2);
  return end == std::string::npos || bytes < 2 ? std::string() : text.substr(0, end + 2);
}

// A data file of 10,000 pairs: enough that a result file passes 100,000 bytes.
const std::string& pairs_data() {
  static const std::string data = [] {
    WorkingDirectory scratch;
    write_pairs(scratch.path() / "data.txt", 10'000);
    return read_file(scratch.path() / "data.txt");
  }();
  return data;
}

const NormalRun& normal_pairs_run() {
  static const NormalRun normal = normal_run(standard_control, pairs_data());
  return normal;
}

// --- the fault table --------------------------------------------------------

// What a file holds after the faulty run.
struct FileState {
  enum Kind { absent, unchanged, exactly } kind;
  std::string content;  // for `exactly`
};
const FileState absent{FileState::absent, {}};
const FileState unchanged{FileState::unchanged, {}};
FileState holding(std::string content) { return {FileState::exactly, std::move(content)}; }

struct FaultRow {
  const char* fault;
  std::function<void(const WorkingDirectory&)> arrange;  // the working directory before the run
  bool unprivileged;                                     // run as an ordinary user when the tests are root
  rlim_t file_size_limit;
  std::vector<std::string> console;  // standard output, line by line
  std::vector<std::string> report;   // the lines before the call listing; "D/" is the directory
  int status;
  std::map<std::string, FileState> files;  // the result files afterwards
};

// The line with each "D/" standing for the working directory. The search goes
// on after the inserted path, which may itself hold "D/".
std::string in_directory(const std::string& line, const WorkingDirectory& directory) {
  const std::string path = directory.path().string();
  std::string text = line;
  for (std::size_t at = text.find("D/"); at != std::string::npos;
       at = text.find("D/", at + path.size() + 1))
    text.replace(at, 1, path);
  return text;
}

void check_fault(const FaultRow& row) {
  SCOPED_TRACE(row.fault);
  WorkingDirectory directory;
  row.arrange(directory);
  std::map<std::string, std::string> before;
  for (const auto& [name, state] : row.files)
    if (state.kind == FileState::unchanged) before[name] = read_file(directory.path() / name);

  Outcome outcome = run_program(directory, row.unprivileged, true, row.file_size_limit);

  expect_console(outcome.out, row.console);
  std::vector<std::string> report;
  for (const std::string& line : row.report) report.push_back(in_directory(line, directory));
  expect_report(outcome.err, report);
  EXPECT_EQ(outcome.status, row.status);
  for (const auto& [name, state] : row.files) {
    SCOPED_TRACE(name);
    fs::path path = directory.path() / name;
    if (state.kind == FileState::absent) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
      continue;
    }
    ASSERT_TRUE(fs::is_regular_file(path));
    const std::string& expected = state.kind == FileState::unchanged ? before[name] : state.content;
    std::string content = read_file(path);
    EXPECT_EQ(content.size(), expected.size());
    EXPECT_TRUE(content == expected) << "the file differs from what it should hold";
  }
}

// Arranges a working directory of plain files.
std::function<void(const WorkingDirectory&)> files(std::map<std::string, std::string> contents) {
  return [contents](const WorkingDirectory& directory) {
    for (const auto& [name, content] : contents) write_file(directory.path() / name, content);
  };
}

std::function<void(const WorkingDirectory&)> with(std::function<void(const WorkingDirectory&)> first,
                                                  std::function<void(const fs::path&)> then) {
  return [first, then](const WorkingDirectory& directory) {
    first(directory);
    then(directory.path());
  };
}

TEST(Faults, EachEndsWithItsReportAndLosesNoRecordWritten) {
  const NormalRun& normal = normal_pairs_run();
  const std::string& data = pairs_data();
  const auto standard = files({{"datos.dat", standard_control}, {"data.txt", data}});
  const std::string count_0 = " Numero de datos=           0";
  const std::string zero_line = "  0.000000000000000E+000";
  const std::string megabytes(6 << 20, 'm');
  const std::string long_name(2049, 'n');
  // A header of several megabytes and a comment of several megabytes after a pair.
  const std::string big_records_data = "x y " + megabytes + "\n" +
                                       data.substr(4, data.find('\n', 4) - 4) + " " + megabytes +
                                       data.substr(data.find('\n', 4));

  const FaultRow rows[] = {
      {"the result directory is missing",
       files({{"datos.dat", "data.txt\n'nodir/c.txt'\na.txt\n2\n0\n1\n"}, {"data.txt", data}}), false,
       RLIM_INFINITY, normal.console, {"adasmooth: severe (29): file not found, unit 1, file D/nodir/c.txt"},
       29, {{"a.txt", absent}}},
      {"the first result path is a directory",
       with(standard, [](const fs::path& d) { fs::create_directory(d / "c.txt"); }), false, RLIM_INFINITY,
       normal.console, {"adasmooth: severe (9): permission to access file denied, unit 1, file D/c.txt"}, 9,
       {{"a.txt", absent}}},
      {"the first result file is a symbolic link in a loop",
       with(standard,
            [](const fs::path& d) {
              fs::create_symlink("loop.txt", d / "c.txt");
              fs::create_symlink("c.txt", d / "loop.txt");
            }),
       false, RLIM_INFINITY, normal.console,
       {"adasmooth: Too many levels of symbolic links", "adasmooth: severe (30): open failure, unit 1, file D/c.txt"},
       30, {{"a.txt", absent}}},
      {"the data file is a symbolic link in a loop",
       with(files({{"datos.dat", standard_control}}),
            [](const fs::path& d) { fs::create_symlink("data.txt", d / "data.txt"); }),
       false, RLIM_INFINITY, {},
       {"adasmooth: Too many levels of symbolic links",
        "adasmooth: severe (30): open failure, unit 1, file D/data.txt"},
       30, {{"c.txt", absent}, {"a.txt", absent}}},
      {"a result file on a dangling link into a missing directory",
       with(standard, [](const fs::path& d) { fs::create_symlink("nodir/c.txt", d / "c.txt"); }), false,
       RLIM_INFINITY, normal.console, {"adasmooth: severe (29): file not found, unit 1, file D/c.txt"}, 29,
       {{"a.txt", absent}}},
      {"/dev/full as the first result file: the second receives every record",
       files({{"datos.dat", "data.txt\n'/dev/full'\na.txt\n2\n0\n1\n"}, {"data.txt", data}}), false,
       RLIM_INFINITY, normal.console,
       {"adasmooth: No space left on device", "adasmooth: severe (38): error during write, unit 1, file /dev/full"},
       38, {{"a.txt", holding(normal.adaptive)}}},
      {"the disk fills while writing: each file keeps its whole records and no torn one",
       standard, false, 100'000, normal.console,
       {"adasmooth: File too large", "adasmooth: severe (38): error during write, unit 1, file D/c.txt"}, 38,
       {{"c.txt", holding(records_within(normal.centred, 100'000))},
        {"a.txt", holding(records_within(normal.adaptive, 100'000))}}},
      {"a read-only second result file as an ordinary user: the first keeps its one record",
       with(files({{"datos.dat", standard_control}, {"data.txt", data}, {"a.txt", "keep\r\n"}}),
            [](const fs::path& d) { fs::permissions(d / "a.txt", fs::perms::owner_read | fs::perms::others_read); }),
       true, RLIM_INFINITY, normal.console,
       {"adasmooth: severe (47): write to READONLY file, unit 2, file D/a.txt"}, 47,
       {{"c.txt", holding(first_records(normal.centred, 1))}, {"a.txt", unchanged}}},
      {"a data file that the user may not read",
       with(standard, [](const fs::path& d) { fs::permissions(d / "data.txt", fs::perms::none); }), true,
       RLIM_INFINITY, {}, {"adasmooth: severe (9): permission to access file denied, unit 1, file D/data.txt"}, 9,
       {{"c.txt", absent}, {"a.txt", absent}}},
      {"datos.dat is a directory",
       [](const WorkingDirectory& d) { fs::create_directory(d.path() / "datos.dat"); }, false, RLIM_INFINITY, {},
       {"adasmooth: severe (9): permission to access file denied, unit 1, file D/datos.dat"}, 9, {}},
      {"records of several megabytes in the data file",
       files({{"datos.dat", standard_control}, {"data.txt", big_records_data}}), false, RLIM_INFINITY,
       normal.console, {}, 0, {{"c.txt", holding(normal.centred)}, {"a.txt", holding(normal.adaptive)}}},
      {"a control record of several megabytes",
       files({{"datos.dat", "data.txt " + megabytes + "\nc.txt\na.txt\n2\n0\n1\n"}, {"data.txt", data}}), false,
       RLIM_INFINITY, normal.console, {}, 0,
       {{"c.txt", holding(normal.centred)}, {"a.txt", holding(normal.adaptive)}}},
      {"a data file of only 0x1A", files({{"datos.dat", standard_control}, {"data.txt", "\x1a"}}), false,
       RLIM_INFINITY, {}, {"adasmooth: severe (24): end-of-file during read, unit 1, file D/data.txt"}, 24,
       {{"c.txt", absent}, {"a.txt", absent}}},
      {"/dev/null as the data file: a file of no record",
       files({{"datos.dat", "'/dev/null'\nc.txt\na.txt\n2\n0\n1\n"}}), false, RLIM_INFINITY, {},
       {"adasmooth: severe (24): end-of-file during read, unit 1, file /dev/null"}, 24,
       {{"c.txt", absent}, {"a.txt", absent}}},
      {"a data file with bare CR line ends is one record, the skipped first",
       files({{"datos.dat", standard_control}, {"data.txt", "x y\r1 2\r3 4\r"}, {"a.txt", "older\r\n"}}), false,
       RLIM_INFINITY, {count_0, zero_line, time_line}, {}, 0, {{"c.txt", holding("")}, {"a.txt", unchanged}}},
      {"binary bytes in a data record",
       files({{"datos.dat", standard_control}, {"data.txt", std::string("x y\n1 2\n\0\xff\x01 3\n", 14)}}), false,
       RLIM_INFINITY, {}, {"adasmooth: severe (59): list-directed I/O syntax error, unit 1, file D/data.txt"}, 59,
       {{"c.txt", absent}, {"a.txt", absent}}},
      {"a control value of 2050 characters",
       files({{"datos.dat", long_name + "n\nc.txt\na.txt\n2\n0\n1\n"}, {"data.txt", data}}), false,
       RLIM_INFINITY, {}, {"adasmooth: severe (59): list-directed I/O syntax error, unit 1, file D/datos.dat"}, 59,
       {{"c.txt", absent}, {"a.txt", absent}}},
      {"a control value of 2049 characters opens its first 256, too long a name for the system",
       files({{"datos.dat", long_name + "\nc.txt\na.txt\n2\n0\n1\n"}, {"data.txt", data}}), false,
       RLIM_INFINITY, {},
       {"adasmooth: severe (43): file name specification error, unit 1, file " + std::string(256, 'n')}, 43,
       {{"c.txt", absent}, {"a.txt", absent}}},
  };
  for (const FaultRow& row : rows) check_fault(row);
}

TEST(Faults, ADataFileThatVanishesBetweenRunsLeavesTheFirstRunsResults) {
  WorkingDirectory directory;
  write_file(directory.path() / "datos.dat", standard_control);
  write_file(directory.path() / "data.txt", pairs_data());
  ASSERT_EQ(run_program(directory).status, 0);
  const std::string centred = read_file(directory.path() / "c.txt");
  const std::string adaptive = read_file(directory.path() / "a.txt");
  fs::remove(directory.path() / "data.txt");

  Outcome outcome = run_program(directory);

  EXPECT_EQ(outcome.status, 29);
  EXPECT_EQ(outcome.out, "");
  expect_report(outcome.err, {"adasmooth: severe (29): file not found, unit 1, file " + directory.at("data.txt")});
  EXPECT_TRUE(read_file(directory.path() / "c.txt") == centred);
  EXPECT_TRUE(read_file(directory.path() / "a.txt") == adaptive);
}

TEST(Faults, AStandardOutputWithNoReaderIsAFailedWriteNotASilentDeath) {
  WorkingDirectory directory;
  write_file(directory.path() / "datos.dat", standard_control);
  write_file(directory.path() / "data.txt", pairs_data());
  int out_pipe[2];
  ASSERT_EQ(::pipe(out_pipe), 0);
  ::close(out_pipe[0]);
  fs::path err_path = directory.path().string() + ".err";
  Launch launch;
  launch.out_fd = out_pipe[1];
  launch.err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  pid_t pid = start_program(directory.path(), launch);
  ::close(out_pipe[1]);
  ::close(launch.err_fd);

  EXPECT_EQ(exit_status_of(pid), 38);
  expect_report(read_file(err_path),
                {"adasmooth: Broken pipe", "adasmooth: severe (38): error during write, unit 6, file CON"});
  fs::remove(err_path);
  EXPECT_FALSE(fs::exists(directory.path() / "c.txt"));
  EXPECT_FALSE(fs::exists(directory.path() / "a.txt"));
}

// --- named pipes: another program feeds the control or the data file --------

// Opens the writing end of the pipe at `path` once the program has opened its
// reading end; -1 when it does not within a generous time.
int open_pipe_writer(const fs::path& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, 0);  // blocking writes from here on
      return fd;
    }
    if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

TEST(Faults, AFileFedThroughANamedPipeEndsWhereItsWriterCloses) {
  const NormalRun& normal = normal_pairs_run();
  struct Row {
    const char* label;
    const char* pipe;     // the file that is a named pipe
    std::string fed;      // what the writer puts into it before closing
    std::string control;  // datos.dat when it is not the pipe
    std::vector<std::string> console;
    std::vector<std::string> report;
    int status;
  };
  const Row rows[] = {
      {"the data file", "data.txt", pairs_data(), standard_control, normal.console, {}, 0},
      {"the control file", "datos.dat", standard_control, "", normal.console, {}, 0},
      {"a control file that ends after five values", "datos.dat", "data.txt\nc.txt\na.txt\n2\n0\n", "", {},
       {"adasmooth: severe (24): end-of-file during read, unit 1, file D/datos.dat"}, 24},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    WorkingDirectory directory;
    if (!row.control.empty()) write_file(directory.path() / "datos.dat", row.control);
    if (std::string(row.pipe) != "data.txt") write_file(directory.path() / "data.txt", pairs_data());
    ASSERT_EQ(::mkfifo((directory.path() / row.pipe).c_str(), 0666), 0);
    std::thread writer([&] {
      int fd = open_pipe_writer(directory.path() / row.pipe);
      if (fd < 0) return;
      write_all(fd, row.fed);
      ::close(fd);
    });
    Outcome outcome = run_program(directory);
    writer.join();
    expect_console(outcome.out, row.console);
    std::vector<std::string> report;
    for (const std::string& line : row.report) report.push_back(in_directory(line, directory));
    expect_report(outcome.err, report);
    EXPECT_EQ(outcome.status, row.status);
    if (row.status == 0) {
      EXPECT_TRUE(read_file(directory.path() / "c.txt") == normal.centred);
      EXPECT_TRUE(read_file(directory.path() / "a.txt") == normal.adaptive);
    }
  }
}

// --- console interrupts in each phase of the run -----------------------------

struct Interrupt {
  int signal;
  const char* event;
  int status;
};
// Names the row in test listings.
void PrintTo(const Interrupt& interrupt, std::ostream* out) { *out << interrupt.event; }

const Interrupt interrupts[] = {
    {SIGINT, "control-C", 130}, {SIGQUIT, "control-BREAK", 131}, {SIGHUP, "window-CLOSE", 129}};

std::string interrupt_line(const Interrupt& interrupt) {
  return std::string("adasmooth: error (200): program aborting due to ") + interrupt.event + " event\n";
}

// A started program whose standard output the test reads as it comes.
class RunningProgram {
 public:
  explicit RunningProgram(const WorkingDirectory& directory) : err_path_(directory.path().string() + ".err") {
    int out_pipe[2];
    if (::pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
    Launch launch;
    launch.out_fd = out_pipe[1];
    launch.err_fd = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    pid_ = start_program(directory.path(), launch);
    ::close(out_pipe[1]);
    ::close(launch.err_fd);
    out_fd_ = out_pipe[0];
  }
  ~RunningProgram() {
    if (out_fd_ >= 0) ::close(out_fd_);
    fs::remove(err_path_);
  }

  // Reads standard output until it holds `lines` lines; false when it ends first.
  bool read_lines(std::size_t lines) {
    char buffer[4096];
    while (split(out_, "\r\n").size() < lines || !out_.ends_with("\r\n")) {
      ssize_t got = ::read(out_fd_, buffer, sizeof buffer);
      if (got <= 0) return false;
      out_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  // Sends the signal and waits for the end: the exit status.
  int interrupt(int signal) {
    ::kill(pid_, signal);
    int status = exit_status_of(pid_);
    char buffer[4096];
    for (ssize_t got; (got = ::read(out_fd_, buffer, sizeof buffer)) > 0;)
      out_.append(buffer, static_cast<std::size_t>(got));
    return status;
  }

  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_; }
  std::string err() const { return read_file(err_path_); }

 private:
  fs::path err_path_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string out_;
};

// Reading the parameters and loading: the control file or the data file is a
// named pipe whose writer has sent part of it and is still writing.
class InterruptWhileReading : public ::testing::TestWithParam<std::tuple<const char*, Interrupt>> {};

TEST_P(InterruptWhileReading, EndsWithTheInterruptLineAndLeavesTheResultsAlone) {
  const auto& [pipe, interrupt] = GetParam();
  SCOPED_TRACE(interrupt.event);
  WorkingDirectory directory;
  bool loading = std::string(pipe) == "data.txt";
  if (loading) write_file(directory.path() / "datos.dat", standard_control);
  write_file(directory.path() / "c.txt", "older\r\n");
  ASSERT_EQ(::mkfifo((directory.path() / pipe).c_str(), 0666), 0);

  RunningProgram program(directory);
  int writer = open_pipe_writer(directory.path() / pipe);
  ASSERT_GE(writer, 0);
  write_all(writer, loading ? "x y\n1 2\n3 4\n5" : "data.txt\nc.txt\n");
  // Time to take what was sent and wait for more.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int status = program.interrupt(interrupt.signal);
  ::close(writer);

  EXPECT_EQ(status, interrupt.status);
  EXPECT_EQ(program.out(), "");
  EXPECT_EQ(program.err(), interrupt_line(interrupt));
  EXPECT_EQ(read_file(directory.path() / "c.txt"), "older\r\n");
  EXPECT_FALSE(fs::exists(directory.path() / "a.txt"));
}

INSTANTIATE_TEST_SUITE_P(Phases, InterruptWhileReading,
                         ::testing::Combine(::testing::Values("datos.dat", "data.txt"),
                                            ::testing::ValuesIn(interrupts)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == std::string("data.txt")
                                                  ? "Loading"
                                                  : "ReadingTheParameters") +
                                  "_" + std::to_string(std::get<1>(info.param).signal);
                         });

TEST(InterruptWhileComputing, EndsAfterTheCountLineAndLeavesTheResultsAlone) {
  for (const Interrupt& interrupt : interrupts) {
    SCOPED_TRACE(interrupt.event);
    WorkingDirectory directory;
    // Windows of 10,001 samples at every sample: seconds of smoothing.
    write_file(directory.path() / "datos.dat", "data.txt\nc.txt\na.txt\n5000\n5000\n1\n");
    write_pairs(directory.path() / "data.txt", 100'000);
    write_file(directory.path() / "c.txt", "older\r\n");
    write_file(directory.path() / "a.txt", "older too\r\n");

    RunningProgram program(directory);
    ASSERT_TRUE(program.read_lines(1));
    int status = program.interrupt(interrupt.signal);

    EXPECT_EQ(status, interrupt.status);
    EXPECT_EQ(program.out(), " Numero de datos=      100000\r\n");
    EXPECT_EQ(program.err(), interrupt_line(interrupt));
    EXPECT_EQ(read_file(directory.path() / "c.txt"), "older\r\n");
    EXPECT_EQ(read_file(directory.path() / "a.txt"), "older too\r\n");
  }
}

// Whether `content` is the file's older content or whole records that begin
// the normal output; the number of records, or -1 for neither.
long whole_record_prefix(const std::string& content, const std::string& older, const std::string& normal) {
  if (content == older) return 0;
  if (content.empty() || !content.ends_with("\r\n") || content.size() > normal.size() ||
      normal.compare(0, content.size(), content) != 0)
    return -1;
  return static_cast<long>(split(content, "\r\n").size());
}

TEST(InterruptWhileWriting, LeavesWholeRecordsOfTheNormalOutputInBothFiles) {
  const std::string control = "data.txt\nc.txt\na.txt\n1\n1\n1\n";
  WorkingDirectory scratch;
  write_pairs(scratch.path() / "data.txt", 2'000'000);
  const std::string data = read_file(scratch.path() / "data.txt");
  const NormalRun normal = normal_run(control, data);
  const std::string older = "older\r\n";

  for (const Interrupt& interrupt : interrupts) {
    SCOPED_TRACE(interrupt.event);
    WorkingDirectory directory;
    write_file(directory.path() / "datos.dat", control);
    fs::copy_file(scratch.path() / "data.txt", directory.path() / "data.txt");
    write_file(directory.path() / "c.txt", older);
    write_file(directory.path() / "a.txt", older);

    RunningProgram program(directory);
    // The results are opened right after the elapsed-time line; writing
    // 2,000,000 records to each takes far longer than the signal takes to land.
    ASSERT_TRUE(program.read_lines(3));
    int status = program.interrupt(interrupt.signal);

    EXPECT_EQ(status, interrupt.status);
    expect_console(program.out(), normal.console);
    EXPECT_EQ(program.err(), interrupt_line(interrupt));
    long centred = whole_record_prefix(read_file(directory.path() / "c.txt"), older, normal.centred);
    long adaptive = whole_record_prefix(read_file(directory.path() / "a.txt"), older, normal.adaptive);
    EXPECT_GE(centred, 0);
    EXPECT_GE(adaptive, 0);
    // Both files take each sample's records before the interrupt may take
    // the channels, and every record taken reaches its file.
    EXPECT_EQ(centred, adaptive);
    EXPECT_LT(centred, 2'000'000);
  }
}

}  // namespace
