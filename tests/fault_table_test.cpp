// Faults a user's machine deals the program, each tried on the real program: its report, status and result files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "tests/end_to_end.h"

namespace {

using namespace adasmooth::end_to_end;

// --- what a normal run writes ------------------------------------------------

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

TEST(Faults, EachEndsWithItsReportAndLosesNoRecordWritten) {
  const NormalRun& normal = normal_pairs_run();
  const std::string& data = pairs_data();
  const std::map<std::string, std::string> standard = {{"datos.dat", standard_control},
                                                       {"data.txt", data}};
  const std::string megabytes(6 << 20, 'm');
  const std::string long_name(2049, 'n');
  // A header of several megabytes and a comment of several megabytes after a pair.
  const std::string big_records_data = "x y " + megabytes + "\n" +
                                       data.substr(4, data.find('\n', 4) - 4) + " " + megabytes +
                                       data.substr(data.find('\n', 4));

  const Case rows[] = {
      {.label = "the result directory is missing",
       .files = {{"datos.dat", "data.txt\n'nodir/c.txt'\na.txt\n2\n0\n1\n"}, {"data.txt", data}},
       .console = normal.console,
       .report = {"adasmooth: severe (29): file not found, unit 1, file D/nodir/c.txt"},
       .status = 29,
       .results = {{"a.txt", absent}}},
      {.label = "the first result path is a directory",
       .files = standard,
       .arrange = [](const fs::path& d) { fs::create_directory(d / "c.txt"); },
       .console = normal.console,
       .report = {"adasmooth: severe (9): permission to access file denied, unit 1, file D/c.txt"},
       .status = 9,
       .results = {{"a.txt", absent}}},
      {.label = "the first result file is a symbolic link in a loop",
       .files = standard,
       .arrange =
           [](const fs::path& d) {
             fs::create_symlink("loop.txt", d / "c.txt");
             fs::create_symlink("c.txt", d / "loop.txt");
           },
       .console = normal.console,
       .report = {"adasmooth: Too many levels of symbolic links",
                  "adasmooth: severe (30): open failure, unit 1, file D/c.txt"},
       .status = 30,
       .results = {{"a.txt", absent}}},
      {.label = "the data file is a symbolic link in a loop",
       .files = {{"datos.dat", standard_control}},
       .arrange = [](const fs::path& d) { fs::create_symlink("data.txt", d / "data.txt"); },
       .report = {"adasmooth: Too many levels of symbolic links",
                  "adasmooth: severe (30): open failure, unit 1, file D/data.txt"},
       .status = 30,
       .results = {{"c.txt", absent}, {"a.txt", absent}}},
      {.label = "a result file on a dangling link into a missing directory",
       .files = standard,
       .arrange = [](const fs::path& d) { fs::create_symlink("nodir/c.txt", d / "c.txt"); },
       .console = normal.console,
       .report = {"adasmooth: severe (29): file not found, unit 1, file D/c.txt"},
       .status = 29,
       .results = {{"a.txt", absent}}},
      {.label = "/dev/full as the first result file: the second receives every record",
       .files = {{"datos.dat", "data.txt\n'/dev/full'\na.txt\n2\n0\n1\n"}, {"data.txt", data}},
       .console = normal.console,
       .report = {"adasmooth: No space left on device",
                  "adasmooth: severe (38): error during write, unit 1, file /dev/full"},
       .status = 38,
       .results = {{"a.txt", holding(normal.adaptive)}}},
      {.label = "the disk fills while writing: each file keeps its whole records and no torn one",
       .files = standard,
       .launch = {.file_size_limit = 100'000},
       .console = normal.console,
       .report = {"adasmooth: File too large",
                  "adasmooth: severe (38): error during write, unit 1, file D/c.txt"},
       .status = 38,
       .results = {{"c.txt", holding(records_within(normal.centred, 100'000))},
                   {"a.txt", holding(records_within(normal.adaptive, 100'000))}}},
      {.label = "a read-only second result file as an ordinary user: the first is created and "
                "stays empty",
       .files = {{"datos.dat", standard_control}, {"data.txt", data}, {"a.txt", "keep\r\n"}},
       .arrange =
           [](const fs::path& d) {
             fs::permissions(d / "a.txt", fs::perms::owner_read | fs::perms::others_read);
           },
       .launch = {.unprivileged = true},
       .console = normal.console,
       .report = {"adasmooth: severe (47): write to READONLY file, unit 2, file D/a.txt"},
       .status = 47,
       .results = {{"c.txt", holding("")}, {"a.txt", unchanged}}},
      {.label = "a data file that the user may not read",
       .files = standard,
       .arrange = [](const fs::path& d) { fs::permissions(d / "data.txt", fs::perms::none); },
       .launch = {.unprivileged = true},
       .report =
           {"adasmooth: severe (9): permission to access file denied, unit 1, file D/data.txt"},
       .status = 9,
       .results = {{"c.txt", absent}, {"a.txt", absent}}},
      {.label = "datos.dat is a directory",
       .files = {{"datos.dat", directory_mark}},
       .report =
           {"adasmooth: severe (9): permission to access file denied, unit 1, file D/datos.dat"},
       .status = 9},
      {.label = "a standard output with no reader is a failed write, not a silent death",
       .files = standard,
       .launch = {.console = Console::unread_pipe},
       .report = {"adasmooth: Broken pipe",
                  "adasmooth: severe (38): error during write, unit 6, file CON"},
       .status = 38,
       .results = {{"c.txt", absent}, {"a.txt", absent}}},
      {.label = "records of several megabytes in the data file",
       .files = {{"datos.dat", standard_control}, {"data.txt", big_records_data}},
       .console = normal.console,
       .results = {{"c.txt", holding(normal.centred)}, {"a.txt", holding(normal.adaptive)}}},
      {.label = "a control record of several megabytes",
       .files = {{"datos.dat", "data.txt " + megabytes + "\nc.txt\na.txt\n2\n0\n1\n"},
                 {"data.txt", data}},
       .console = normal.console,
       .results = {{"c.txt", holding(normal.centred)}, {"a.txt", holding(normal.adaptive)}}},
      {.label = "a data file of only 0x1A",
       .files = {{"datos.dat", standard_control}, {"data.txt", "\x1a"}},
       .report = {"adasmooth: severe (24): end-of-file during read, unit 1, file D/data.txt",
                  "adasmooth:  the file ended before its first record"},
       .status = 24,
       .results = {{"c.txt", absent}, {"a.txt", absent}}},
      {.label = "/dev/null as the data file: a file of no record",
       .files = {{"datos.dat", "'/dev/null'\nc.txt\na.txt\n2\n0\n1\n"}},
       .report = {"adasmooth: severe (24): end-of-file during read, unit 1, file /dev/null",
                  "adasmooth:  the file ended before its first record"},
       .status = 24,
       .results = {{"c.txt", absent}, {"a.txt", absent}}},
      {.label = "a data file with bare CR line ends is one record, the skipped first",
       .files = {{"datos.dat", standard_control},
                 {"data.txt", "x y\r1 2\r3 4\r"},
                 {"a.txt", "older\r\n"}},
       .console = {count_0, zero_line, time_line},
       .results = {{"c.txt", holding("")}, {"a.txt", unchanged}}},
      {.label = "binary bytes in a data record",
       .files = {{"datos.dat", standard_control},
                 {"data.txt", std::string("x y\n1 2\n\0\xff\x01 3\n", 14)}},
       .report = {"adasmooth: severe (59): list-directed I/O syntax error, unit 1, file D/data.txt",
                  "adasmooth:  at record 3, column 1", "adasmooth:  record 3: \"\\0\\xFF\\x01 3\""},
       .status = 59,
       .results = {{"c.txt", absent}, {"a.txt", absent}}},
      {.label = "a control value of 2050 characters",
       .files = {{"datos.dat", long_name + "n\nc.txt\na.txt\n2\n0\n1\n"}, {"data.txt", data}},
       .report =
           {"adasmooth: severe (59): list-directed I/O syntax error, unit 1, file D/datos.dat",
            "adasmooth:  at record 1, column 1",
            "adasmooth:  record 1: \"" + std::string(80, 'n') + "...\""},
       .status = 59,
       .results = {{"c.txt", absent}, {"a.txt", absent}}},
      {.label =
           "a control value of 2049 characters opens its first 256, too long a name for the system",
       .files = {{"datos.dat", long_name + "\nc.txt\na.txt\n2\n0\n1\n"}, {"data.txt", data}},
       .report = {"adasmooth: severe (43): file name specification error, unit 1, file " +
                  std::string(256, 'n')},
       .status = 43,
       .results = {{"c.txt", absent}, {"a.txt", absent}}},
  };
  for (const Case& row : rows) check_case(row);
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
  expect_report(outcome.err, {"adasmooth: severe (29): file not found, unit 1, file " +
                              directory.at("data.txt")});
  EXPECT_TRUE(read_file(directory.path() / "c.txt") == centred);
  EXPECT_TRUE(read_file(directory.path() / "a.txt") == adaptive);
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

// Waits until the reader of the pipe that `fd` writes to has taken every byte
// sent; false when it does not within a generous time.
bool wait_until_taken(int fd) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int waiting = 0; ::ioctl(fd, FIONREAD, &waiting) == 0;
       std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
    if (waiting == 0) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
  return false;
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
      {"a control file that ends after five values",
       "datos.dat",
       "data.txt\nc.txt\na.txt\n2\n0\n",
       "",
       {},
       {"adasmooth: severe (24): end-of-file during read, unit 1, file D/datos.dat",
        "adasmooth:  the file ended after record 5"},
       24},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    WorkingDirectory directory;
    if (!row.control.empty()) write_file(directory.path() / "datos.dat", row.control);
    if (std::string(row.pipe) != "data.txt")
      write_file(directory.path() / "data.txt", pairs_data());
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
    for (const std::string& line : row.report) report.push_back(directory.resolve(line));
    expect_report(outcome.err, report);
    EXPECT_EQ(outcome.status, row.status);
    if (row.status == 0) {
      EXPECT_TRUE(read_file(directory.path() / "c.txt") == normal.centred);
      EXPECT_TRUE(read_file(directory.path() / "a.txt") == normal.adaptive);
    }
  }
}

// --- console interrupts in each phase of the run -----------------------------

// The word that the line of condition 200 names each event with, as a user
// reads it.
const char* event_word(adasmooth::platform::ConsoleEvent event) {
  using adasmooth::platform::ConsoleEvent;
  switch (event) {
    case ConsoleEvent::control_c:
      return "control-C";
    case ConsoleEvent::control_break:
      return "control-BREAK";
    case ConsoleEvent::window_close:
      return "window-CLOSE";
    case ConsoleEvent::termination:
      return "signal-TERM";
  }
  return "";
}

struct Interrupt {
  int signal;
  const char* event;
  int status;  // 128 + the signal, as a shell reports a process that a signal ended
};
// Names the row in test listings.
void PrintTo(const Interrupt& interrupt, std::ostream* out) { *out << interrupt.event; }

// One row for each signal that the program takes as a console interrupt: the
// program's own table of them, so that a signal added there is tried here in
// every phase.
const std::vector<Interrupt> interrupts = [] {
  std::vector<Interrupt> rows;
  for (const adasmooth::platform::ConsoleSignal& row : adasmooth::platform::console_signals())
    rows.push_back({row.signal, event_word(row.event), 128 + row.signal});
  return rows;
}();

TEST(Interrupts, AreTheFourConsoleSignals) {
  std::vector<int> signals;
  for (const Interrupt& interrupt : interrupts) signals.push_back(interrupt.signal);
  EXPECT_EQ(signals, (std::vector<int>{SIGINT, SIGQUIT, SIGHUP, SIGTERM}));
  for (const Interrupt& interrupt : interrupts) EXPECT_STRNE(interrupt.event, "");
}

std::string interrupt_line(const Interrupt& interrupt) {
  return std::string("adasmooth: error (200): program aborting due to ") + interrupt.event +
         " event\n";
}

// Reading the parameters and loading: the control file or the data file is a
// named pipe whose writer has sent part of it and is still writing.
struct ReadingPhase {
  const char* name;
  const char* pipe;
};
void PrintTo(const ReadingPhase& phase, std::ostream* out) { *out << phase.name; }

const ReadingPhase reading_phases[] = {{"ReadingTheParameters", "datos.dat"},
                                       {"Loading", "data.txt"}};

class InterruptWhileReading : public ::testing::TestWithParam<std::tuple<ReadingPhase, Interrupt>> {
};

TEST_P(InterruptWhileReading, EndsWithTheInterruptLineAndLeavesTheResultsAlone) {
  const auto& [phase, interrupt] = GetParam();
  const char* const pipe = phase.pipe;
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
  // The program has taken what was sent: it is in the phase, waiting for more.
  ASSERT_TRUE(wait_until_taken(writer));
  int status = program.interrupt(interrupt.signal);
  ::close(writer);

  EXPECT_EQ(status, interrupt.status);
  EXPECT_EQ(program.out(), "");
  EXPECT_EQ(program.err(), interrupt_line(interrupt));
  EXPECT_EQ(read_file(directory.path() / "c.txt"), "older\r\n");
  EXPECT_FALSE(fs::exists(directory.path() / "a.txt"));
}

INSTANTIATE_TEST_SUITE_P(Phases, InterruptWhileReading,
                         ::testing::Combine(::testing::ValuesIn(reading_phases),
                                            ::testing::ValuesIn(interrupts)),
                         [](const auto& info) {
                           // "control-C" names the row as ControlC.
                           std::string event;
                           bool word_start = true;
                           for (const char* c = std::get<1>(info.param).event; *c != '\0'; ++c) {
                             if (*c == '-') {
                               word_start = true;
                               continue;
                             }
                             event += word_start ? static_cast<char>(std::toupper(*c))
                                                 : static_cast<char>(std::tolower(*c));
                             word_start = false;
                           }
                           return std::string(std::get<0>(info.param).name) + "_" + event;
                         });

TEST(InterruptWhileComputing, EndsAfterTheCountLineAndLeavesTheResultsAlone) {
  // 100,000 pairs smoothed in 20,000 passes: every pass of either average is a
  // recurrence along the whole series, so the smoothing runs long after the
  // count line, whatever the window widths cost.
  const std::string control = "data.txt\nc.txt\na.txt\n50\n5\n20000\n";
  const std::string count_line = " Numero de datos=      100000";
  WorkingDirectory scratch;
  write_pairs(scratch.path() / "data.txt", 100'000);

  for (const Interrupt& interrupt : interrupts) {
    SCOPED_TRACE(interrupt.event);
    WorkingDirectory directory;
    write_file(directory.path() / "datos.dat", control);
    fs::copy_file(scratch.path() / "data.txt", directory.path() / "data.txt");
    // One result file there before, which must stay as it is; one missing,
    // which must not be created.
    write_file(directory.path() / "c.txt", "older\r\n");

    RunningProgram program(directory);
    ASSERT_TRUE(program.read_until(count_line));
    // From here on the noise line may still pass, if it comes first, but the
    // elapsed-time line, which comes before the results are opened, cannot.
    program.fill_console();
    int status = program.interrupt(interrupt.signal);

    EXPECT_EQ(status, interrupt.status);
    std::vector<std::string> lines = split(program.out(), "\r\n");
    ASSERT_GE(lines.size(), 1u) << program.out();
    EXPECT_LE(lines.size(), 2u) << program.out();
    EXPECT_EQ(lines[0], count_line);
    if (lines.size() == 2) {
      EXPECT_FALSE(is_time_line(lines[1])) << lines[1];
    }
    EXPECT_EQ(program.err(), interrupt_line(interrupt));
    EXPECT_EQ(read_file(directory.path() / "c.txt"), "older\r\n");
    EXPECT_FALSE(fs::exists(directory.path() / "a.txt"));
  }
}

// Whether `content` is the file's older content or whole records that begin
// the normal output; the number of records, or -1 for neither.
long whole_record_prefix(const std::string& content, const std::string& older,
                         const std::string& normal) {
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
    ASSERT_TRUE(program.read_until(is_time_line));
    int status = program.interrupt(interrupt.signal);

    EXPECT_EQ(status, interrupt.status);
    expect_console(program.out(), normal.console);
    EXPECT_EQ(program.err(), interrupt_line(interrupt));
    long centred =
        whole_record_prefix(read_file(directory.path() / "c.txt"), older, normal.centred);
    long adaptive =
        whole_record_prefix(read_file(directory.path() / "a.txt"), older, normal.adaptive);
    EXPECT_GE(centred, 0);
    EXPECT_GE(adaptive, 0);
    // Both files take each sample's records before the interrupt may take
    // the channels, and every record taken reaches its file.
    EXPECT_EQ(centred, adaptive);
    EXPECT_LT(centred, 2'000'000);
  }
}

}  // namespace
