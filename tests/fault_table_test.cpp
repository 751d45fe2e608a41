// Faults a user's machine deals the program, each tried on the real program: its report, status and result files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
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
  write_whole(directory.path() / "datos.dat", control);
  write_whole(directory.path() / "data.txt", data);
  Outcome outcome = run_program(directory);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  NormalRun normal;
  normal.console = split(outcome.out, "\r\n");
  if (normal.console.size() == 3) normal.console[2] = time_line;
  normal.centred = read_whole(directory.path() / "c.txt");
  normal.adaptive = read_whole(directory.path() / "a.txt");
  return normal;
}

// A data file of 10,000 pairs: enough that a result file passes 100,000 bytes.
const std::string& pairs_data() {
  static const std::string data = [] {
    WorkingDirectory scratch;
    write_pairs(scratch.path() / "data.txt", 10'000);
    return read_whole(scratch.path() / "data.txt");
  }();
  return data;
}

const NormalRun& normal_pairs_run() {
  static const NormalRun normal = normal_run(standard_control, pairs_data());
  return normal;
}

// Makes a socket's entry at `path`, which no open can take.
void make_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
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
       .report = {"adasmooth: Is a directory",
                  "adasmooth: severe (9): permission to access file denied, unit 1, file D/c.txt"},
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
      {.label = "a named pipe that no program reads as the first result: refused, not waited for",
       .files = standard,
       .arrange = [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "c.txt").c_str(), 0666), 0); },
       .console = normal.console,
       .report = {"adasmooth: severe (71): no program reads the named pipe, unit 1, file D/c.txt"},
       .status = 71,
       .results = {{"a.txt", absent}}},
      {.label = "a socket as the data file",
       .files = {{"datos.dat", standard_control}},
       .arrange = [](const fs::path& d) { make_socket(d / "data.txt"); },
       .report = {"adasmooth: Is a socket",
                  "adasmooth: severe (30): open failure, unit 1, file D/data.txt"},
       .status = 30,
       .results = {{"c.txt", absent}, {"a.txt", absent}}},
      {.label = "a result name that ends in a slash is a folder's",
       .files = {{"datos.dat", "data.txt\n'out/'\na.txt\n2\n0\n1\n"}, {"data.txt", data}},
       .console = normal.console,
       .report = {"adasmooth: Is a directory",
                  "adasmooth: severe (9): permission to access file denied, unit 1, file D/out/"},
       .status = 9,
       .results = {{"out", absent}, {"a.txt", absent}}},
      {.label = "a folder named with a slash as the data file",
       .files = {{"datos.dat", "'out/'\nc.txt\na.txt\n2\n0\n1\n"}, {"out", directory_mark}},
       .report = {"adasmooth: Is a directory",
                  "adasmooth: severe (9): permission to access file denied, unit 1, file D/out/"},
       .status = 9,
       .results = {{"c.txt", absent}, {"a.txt", absent}}},
      {.label = "/dev/full as the first result file: nothing reaches the second, which keeps "
                "its old content",
       .files = {{"datos.dat", "data.txt\n'/dev/full'\na.txt\n2\n0\n1\n"},
                 {"data.txt", data},
                 {"a.txt", "older\r\n"}},
       .console = normal.console,
       .report = {"adasmooth: No space left on device",
                  "adasmooth: severe (38): error during write, unit 1, file /dev/full"},
       .status = 38,
       .results = {{"a.txt", unchanged}}},
      {.label = "results beyond the file-size limit: found before either file is cut",
       .files = {{"datos.dat", standard_control},
                 {"data.txt", data},
                 {"c.txt", "older\r\n"},
                 {"a.txt", "older\r\n"}},
       .launch = {.file_size_limit = 100'000},
       .console = normal.console,
       .report = {"adasmooth: File too large",
                  "adasmooth: severe (38): error during write, unit 1, file D/c.txt"},
       .status = 38,
       .results = {{"c.txt", unchanged}, {"a.txt", unchanged}}},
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
           {"adasmooth: Is a directory",
            "adasmooth: severe (9): permission to access file denied, unit 1, file D/datos.dat"},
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
      // A name is never cut to another file's name: the name as the text
      // value keeps it (1024 characters), refused before anything is opened.
      {.label = "a data name of 2049 characters is refused whole",
       .files = {{"datos.dat", long_name + "\nc.txt\na.txt\n2\n0\n1\n"}, {"data.txt", data}},
       .report = {"adasmooth: severe (43): file name specification error, unit 1, file " +
                      std::string(1024, 'n'),
                  "adasmooth:  the name is longer than 256 characters"},
       .status = 43,
       .results = {{"c.txt", absent}, {"a.txt", absent}}},
      {.label = "a quoted result name of 269 characters, a file of its first 256 existing",
       .files = {{"datos.dat", "data.txt\n'd/" + std::string(253, 'r') +
                                   "-and-the-rests'\na.txt\n2\n0\n1\n"},
                 {"data.txt", data}},
       .arrange =
           [](const fs::path& d) {
             fs::create_directory(d / "d");
             write_whole(d / "d" / (std::string(253, 'r') + "-"), "the user's own file\r\n");
           },
       .report = {"adasmooth: severe (43): file name specification error, unit 1, file d/" +
                      std::string(253, 'r') + "-and-the-rests",
                  "adasmooth:  the name is longer than 256 characters"},
       .status = 43,
       .results = {{"a.txt", absent}}},
      {.label = "a NUL inside an unquoted result name",
       .files = {{"datos.dat", std::string("data.txt\nc\0x.txt\na.txt\n2\n0\n1\n", 28)},
                 {"data.txt", data},
                 {"c", "the user's own file\r\n"}},
       .report = {"adasmooth: severe (43): file name specification error, unit 1, file c",
                  "adasmooth:  the name holds a NUL character, at record 2 of datos.dat"},
       .status = 43,
       .results = {{"a.txt", absent}}},
      {.label = "a quoted result name across two records",
       .files = {{"datos.dat", "data.txt\nc.txt\n'a\n.txt'\n2\n0\n1\n"},
                 {"data.txt", data},
                 {"a.txt", "the user's own file\r\n"}},
       .report = {"adasmooth: severe (43): file name specification error, unit 2, file a.txt",
                  "adasmooth:  the quoted name runs from record 3 to record 4 of datos.dat"},
       .status = 43,
       .results = {{"c.txt", absent}}},
      // A file that never ends, and has no line feed: stopped at the record bound.
      {.label = "a data file that never ends",
       .files = {{"datos.dat", "'/dev/zero'\nc.txt\na.txt\n2\n0\n1\n"}},
       .report = {"adasmooth: severe (22): input record too long, unit 1, file /dev/zero",
                  "adasmooth:  at record 1, column 1073741825",
                  "adasmooth:  record 1: \"" + [] {
                    std::string zeros;
                    for (int i = 0; i < 40; ++i) zeros += "\\0";
                    return zeros;
                  }() + "...\""},
       .status = 22,
       .results = {{"c.txt", absent}, {"a.txt", absent}}},
      {.label = "control bytes of a name are shown escaped",
       .files = {{"datos.dat", "'nodir\x1b[2J/data.txt'\nc.txt\na.txt\n2\n0\n1\n"}},
       .report = {"adasmooth: severe (29): file not found, unit 1, file D/nodir\\x1b[2J/data.txt"},
       .status = 29,
       .results = {{"c.txt", absent}, {"a.txt", absent}}},
  };
  for (const Case& row : rows) check_case(row);
}

TEST(Faults, ADataFileThatVanishesBetweenRunsLeavesTheFirstRunsResults) {
  WorkingDirectory directory;
  write_whole(directory.path() / "datos.dat", standard_control);
  write_whole(directory.path() / "data.txt", pairs_data());
  ASSERT_EQ(run_program(directory).status, 0);
  const std::string centred = read_whole(directory.path() / "c.txt");
  const std::string adaptive = read_whole(directory.path() / "a.txt");
  fs::remove(directory.path() / "data.txt");

  Outcome outcome = run_program(directory);

  EXPECT_EQ(outcome.status, 29);
  EXPECT_EQ(outcome.out, "");
  expect_report(outcome.err, {"adasmooth: severe (29): file not found, unit 1, file " +
                              directory.at("data.txt")});
  EXPECT_TRUE(read_whole(directory.path() / "c.txt") == centred);
  EXPECT_TRUE(read_whole(directory.path() / "a.txt") == adaptive);
}

// --- results that cannot fit, locked files, two runs on one result ----------

// A small file system of `size` mounted at `at`, unmounted when it goes; none
// where the test may not mount one (an unprivileged user, a container).
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, const std::string& size, bool read_only = false)
      : at_(at) {
    fs::create_directories(at);
    const std::string options = "size=" + size + ",mode=0777";
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs",
                       MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0), options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

bool can_mount_small_file_systems() {
  static const bool can = [] {
    WorkingDirectory scratch;
    return SmallFileSystem(scratch.path() / "probe", "64k").mounted();
  }();
  return can;
}

TEST(Faults, AResultThatCannotFitIsFoundBeforeEitherFileIsCut) {
  const NormalRun& normal = normal_pairs_run();
  const std::string& data = pairs_data();
  const std::string older = "older\r\n";
  if (!can_mount_small_file_systems()) {
    // The file-size limit stands in for the full file system: the same check,
    // before the first cut, with the system's text of that limit.
    std::cout << "No file system can be mounted here: the file-size limit stands in for a "
                 "full one, and the row of the room that the cut gives back is not run.\n";
    const Case rows[] = {
        {.label = "the first result beyond the file-size limit, the second result existing",
         .files = {{"datos.dat", standard_control}, {"data.txt", data}, {"c.txt", older},
                   {"a.txt", older}},
         .launch = {.file_size_limit = 100'000},
         .console = normal.console,
         .report = {"adasmooth: File too large",
                    "adasmooth: severe (38): error during write, unit 1, file D/c.txt"},
         .status = 38,
         .results = {{"c.txt", unchanged}, {"a.txt", unchanged}}},
        {.label = "the second result beyond the file-size limit: the first keeps its content too",
         .files = {{"datos.dat", standard_control}, {"data.txt", data}, {"c.txt", older},
                   {"a.txt", older}},
         .launch = {.file_size_limit = 250'000},
         .console = normal.console,
         .report = {"adasmooth: File too large",
                    "adasmooth: severe (38): error during write, unit 2, file D/a.txt"},
         .status = 38,
         .results = {{"c.txt", unchanged}, {"a.txt", unchanged}}},
    };
    for (const Case& row : rows) check_case(row);
    return;
  }
  // A result in folder `full` of the working directory, on a file system of
  // `size`, holding `content` there before the run.
  const auto on_small_file_system = [](std::string size, std::string name, std::string content) {
    auto mounted = std::make_shared<std::unique_ptr<SmallFileSystem>>();
    return std::pair{
        std::function<void(const fs::path&)>([=](const fs::path& d) {
          *mounted = std::make_unique<SmallFileSystem>(d / "full", size);
          ASSERT_TRUE((*mounted)->mounted());
          write_whole(d / "full" / name, content);
        }),
        std::function<void(const fs::path&)>([=](const fs::path&) { mounted->reset(); })};
  };
  // The mount of the row that runs, which its tidy takes away.
  auto row_mount = std::make_shared<std::unique_ptr<SmallFileSystem>>();
  const auto first_full = on_small_file_system("64k", "c.txt", older);
  const auto second_full = on_small_file_system("64k", "a.txt", older);
  // 200,000 bytes of older content on 256 KiB: the new 220,000 would fit only
  // in place of the old.
  const auto room_after_cut = on_small_file_system("256k", "c.txt", std::string(200'000, 'o'));
  const Case rows[] = {
      {.label = "the first result on a full file system, the second result existing",
       .files = {{"datos.dat", "data.txt\n'full/c.txt'\na.txt\n2\n0\n1\n"}, {"data.txt", data},
                 {"a.txt", older}},
       .arrange = first_full.first,
       .console = normal.console,
       .report = {"adasmooth: No space left on device",
                  "adasmooth: severe (38): error during write, unit 1, file D/full/c.txt"},
       .status = 38,
       .results = {{"full/c.txt", unchanged}, {"a.txt", unchanged}},
       .tidy = first_full.second},
      {.label = "the second result on a full file system: the first keeps its content too",
       .files = {{"datos.dat", "data.txt\nc.txt\n'full/a.txt'\n2\n0\n1\n"}, {"data.txt", data},
                 {"c.txt", older}},
       .arrange = second_full.first,
       .console = normal.console,
       .report = {"adasmooth: No space left on device",
                  "adasmooth: severe (38): error during write, unit 2, file D/full/a.txt"},
       .status = 38,
       .results = {{"c.txt", unchanged}, {"full/a.txt", unchanged}},
       .tidy = second_full.second},
      // 137 pages: the 560,000 bytes of both results fit, their 138 blocks do not.
      {.label = "results whose bytes fit but whose blocks do not",
       .files = {{"datos.dat", "data.txt\n'full/c.txt'\n'full/a.txt'\n2\n0\n1\n"},
                 {"data.txt", data}},
       .arrange =
           [=](const fs::path& d) {
             *row_mount = std::make_unique<SmallFileSystem>(d / "full", "561152");
             ASSERT_TRUE((*row_mount)->mounted());
           },
       .console = normal.console,
       .report = {"adasmooth: No space left on device",
                  "adasmooth: severe (38): error during write, unit 2, file D/full/a.txt"},
       .status = 38,
       .results = {{"full/c.txt", holding("")}, {"full/a.txt", holding("")}},
       .tidy = [=](const fs::path&) { row_mount->reset(); }},
      {.label = "a new result on a read-only file system shows the system's text",
       .files = {{"datos.dat", "data.txt\n'ro/c.txt'\na.txt\n2\n0\n1\n"}, {"data.txt", data}},
       .arrange =
           [=](const fs::path& d) {
             *row_mount = std::make_unique<SmallFileSystem>(d / "ro", "64k", true);
             ASSERT_TRUE((*row_mount)->mounted());
           },
       .console = normal.console,
       .report = {"adasmooth: Read-only file system",
                  "adasmooth: severe (9): permission to access file denied, unit 1, file D/ro/c.txt"},
       .status = 9,
       .results = {{"a.txt", absent}},
       .tidy = [=](const fs::path&) { row_mount->reset(); }},
      // The new file takes its room beside the old one until the rename.
      {.label = "a file system that only the cut of the older result would make room on",
       .files = {{"datos.dat", "data.txt\n'full/c.txt'\na.txt\n2\n0\n1\n"}, {"data.txt", data}},
       .arrange = room_after_cut.first,
       .console = normal.console,
       .report = {"adasmooth: No space left on device",
                  "adasmooth: severe (38): error during write, unit 1, file D/full/c.txt"},
       .status = 38,
       .results = {{"full/c.txt", unchanged}, {"a.txt", holding("")}},
       .tidy = room_after_cut.second},
  };
  for (const Case& row : rows) check_case(row);
}

// Another program that holds a lock while it waits on its standard input:
// `command` (a shell command line) prints "locked" once it has the lock. The
// lock goes when the holder does.
class LockHolder {
 public:
  explicit LockHolder(const std::string& command) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0) ::_exit(127);
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    std::string said;
    char c;
    while (said != "locked\n" && ::read(out[0], &c, 1) == 1) said += c;
    ::close(out[0]);
    locked_ = said == "locked\n";
  }
  ~LockHolder() {
    ::close(input_);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool locked_ = false;
};

// flock(1) holding a whole-file lock (`-x` or `-s`) on the file.
std::string flock_command(const char* kind, const fs::path& file) {
  return std::string("exec flock ") + kind + " -n '" + file.string() +
         "' sh -c 'echo locked; read line'";
}

// A record lock (lockf) over the whole file, as some other programs take.
std::string lockf_command(const fs::path& file) {
  return "exec /usr/bin/python3 -c \"import fcntl, sys; f = open(sys.argv[1], 'r+'); "
         "fcntl.lockf(f, fcntl.LOCK_EX); print('locked', flush=True); sys.stdin.read()\" '" +
         file.string() + "'";
}

TEST(Faults, AFileThatAnotherProgramHoldsLockedIsLeftAlone) {
  const NormalRun& normal = normal_pairs_run();
  const std::string& data = pairs_data();
  const std::string older = "older\r\n";
  // Holds the lock of `command(d / name)` from the arrangement to the tidying.
  const auto held = [](std::function<std::string(const fs::path&)> command, std::string name) {
    auto holder = std::make_shared<std::unique_ptr<LockHolder>>();
    return std::pair{std::function<void(const fs::path&)>([=](const fs::path& d) {
                       *holder = std::make_unique<LockHolder>(command(d / name));
                       ASSERT_TRUE((*holder)->locked());
                     }),
                     std::function<void(const fs::path&)>([=](const fs::path&) { holder->reset(); })};
  };
  const auto exclusive = [](const fs::path& f) { return flock_command("-x", f); };
  const auto shared = [](const fs::path& f) { return flock_command("-s", f); };
  const auto first = held(exclusive, "c.txt");
  const auto second = held(lockf_command, "a.txt");
  const auto data_locked = held(exclusive, "data.txt");
  const auto data_shared = held(shared, "data.txt");
  const auto device = held([](const fs::path&) { return flock_command("-x", "/dev/null"); }, "");
  const std::map<std::string, std::string> standard = {
      {"datos.dat", standard_control}, {"data.txt", data}, {"c.txt", older}, {"a.txt", older}};
  const Case rows[] = {
      {.label = "the first result under another program's whole-file lock",
       .files = {{"datos.dat", standard_control}, {"data.txt", data}, {"c.txt", older}},
       .arrange = first.first,
       .console = normal.console,
       .report = {"adasmooth: Resource temporarily unavailable",
                  "adasmooth: severe (30): open failure, unit 1, file D/c.txt"},
       .status = 30,
       .results = {{"c.txt", unchanged}, {"a.txt", absent}},
       .tidy = first.second},
      {.label = "the second result under another program's record lock",
       .files = standard,
       .arrange = second.first,
       .console = normal.console,
       .report = {"adasmooth: Resource temporarily unavailable",
                  "adasmooth: severe (30): open failure, unit 2, file D/a.txt"},
       .status = 30,
       .results = {{"c.txt", unchanged}, {"a.txt", unchanged}},
       .tidy = second.second},
      {.label = "the data file under another program's exclusive lock",
       .files = {{"datos.dat", standard_control}, {"data.txt", data}},
       .arrange = data_locked.first,
       .report = {"adasmooth: Resource temporarily unavailable",
                  "adasmooth: severe (30): open failure, unit 1, file D/data.txt"},
       .status = 30,
       .results = {{"c.txt", absent}, {"a.txt", absent}},
       .tidy = data_locked.second},
      {.label = "the data file read by another program under a shared lock: no refusal",
       .files = standard,
       .arrange = data_shared.first,
       .console = normal.console,
       .results = {{"c.txt", holding(normal.centred)}, {"a.txt", holding(normal.adaptive)}},
       .tidy = data_shared.second},
      {.label = "a device is never locked: a result on the null device that another program locks",
       .files = {{"datos.dat", "data.txt\n'/dev/null'\na.txt\n2\n0\n1\n"}, {"data.txt", data}},
       .arrange = device.first,
       .console = normal.console,
       .results = {{"a.txt", holding(normal.adaptive)}},
       .tidy = device.second},
  };
  for (const Case& row : rows) check_case(row);
}

// Whether the reading end `fd` of a pipe has something to read, waiting for it.
bool wait_readable(int fd) {
  struct pollfd wanted = {fd, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&wanted, 1, 60'000);
    if (ready < 0 && errno == EINTR) continue;
    return ready == 1 && (wanted.revents & POLLIN) != 0;
  }
}

// All that the pipe gives until its writers close it.
std::string drain(int fd) {
  ::fcntl(fd, F_SETFL, 0);
  std::string all;
  char buffer[65536];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    all.append(buffer, static_cast<std::size_t>(got));
  }
  return all;
}

TEST(Faults, TwoRunsOnOneResultFileNeverMix) {
  // The first run writes its second result into a pipe that the test reads
  // only later, so that it holds both results, locked, while the second run
  // starts on the same first result.
  const NormalRun& normal = normal_pairs_run();
  WorkingDirectory shared_place;
  const fs::path result = shared_place.path() / "c.txt";
  write_whole(result, "older\r\n");
  WorkingDirectory first;
  write_whole(first.path() / "datos.dat",
             "data.txt\n'" + result.string() + "'\n'pipe'\n2\n0\n1\n");
  write_whole(first.path() / "data.txt", pairs_data());
  ASSERT_EQ(::mkfifo((first.path() / "pipe").c_str(), 0666), 0);
  int reader = ::open((first.path() / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  RunningProgram writing(first);
  ASSERT_TRUE(wait_readable(reader));  // both results are open and locked

  WorkingDirectory second;
  write_whole(second.path() / "datos.dat",
             "data.txt\n'" + result.string() + "'\na.txt\n1\n0\n1\n");
  write_pairs(second.path() / "data.txt", 500);
  const Outcome refused = run_program(second);

  const std::string piped = drain(reader);
  ::close(reader);
  const int status = exit_status_of(writing.pid());
  EXPECT_EQ(refused.status, 30);
  expect_report(refused.err, {"adasmooth: Resource temporarily unavailable",
                              "adasmooth: severe (30): open failure, unit 1, file " +
                                  result.string()});
  EXPECT_FALSE(fs::exists(second.path() / "a.txt"));
  EXPECT_EQ(status, 0) << writing.err();
  EXPECT_TRUE(read_whole(result) == normal.centred) << "the first result mixes two runs";
  EXPECT_TRUE(piped == normal.adaptive);
}

TEST(Faults, AKillWhileTheResultsAreWrittenLeavesTheOlderContentWhole) {
  // 100,000 samples: the first result's first write comes before the
  // second's, which goes into a pipe that nobody reads; the run is killed
  // while it waits there, right after the first result's first write.
  const std::string control = "data.txt\nc.txt\n'pipe'\n2\n0\n1\n";
  WorkingDirectory scratch;
  write_pairs(scratch.path() / "data.txt", 100'000);
  const std::string data = read_whole(scratch.path() / "data.txt");
  // Older content far longer than the new records, whose tail would show.
  std::string older;
  for (int k = 0; k < 200'000; ++k) older += "   older  0.00000E+00\r\n";

  WorkingDirectory directory;
  write_whole(directory.path() / "datos.dat", control);
  write_whole(directory.path() / "data.txt", data);
  write_whole(directory.path() / "c.txt", older);
  ASSERT_EQ(::mkfifo((directory.path() / "pipe").c_str(), 0666), 0);
  const auto before = snapshot(directory.path());
  int reader = ::open((directory.path() / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  RunningProgram program(directory);
  ASSERT_TRUE(wait_readable(reader));
  EXPECT_EQ(program.interrupt(SIGKILL), -1);
  ::close(reader);

  // The new records went to a file of their own, which had no name yet.
  EXPECT_EQ(snapshot(directory.path()), before);
}

// The size of the new file that the running program `pid` writes in
// `folder`: a file of its own that has no name there yet (the system shows
// it as "#inode (deleted)"), or one under a name that begins with
// ".adasmooth-"; nothing while it has none.
std::optional<std::uintmax_t> new_file_size(pid_t pid, const fs::path& folder) {
  std::error_code error;
  const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : fs::directory_iterator(descriptors, error)) {
    std::error_code unreadable;
    const fs::path target = fs::read_symlink(entry.path(), unreadable);
    if (unreadable || target.parent_path() != folder) continue;
    const std::string leaf = target.filename().string();
    if (!leaf.starts_with("#") && !leaf.starts_with(".adasmooth-")) continue;
    struct stat status;
    if (::stat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode))
      return static_cast<std::uintmax_t>(status.st_size);
  }
  return std::nullopt;
}

// Each result in a folder of its own, so that the new file of each is told
// apart by its folder; the run is killed once the new file of one result has
// reached a size, at several points of the writing. Every time, each result
// holds its old content or the whole new one, and nothing else is left.
TEST(Faults, AKillAtAnyPointOfTheWritingLeavesTheOldResultsOrTheWholeNewOnes) {
  const std::string control = "data.txt\n'c/c.txt'\n'a/a.txt'\n2\n0\n1\n";
  WorkingDirectory scratch;
  write_pairs(scratch.path() / "data.txt", 400'000);
  const std::string data = read_whole(scratch.path() / "data.txt");
  const NormalRun normal = normal_run("data.txt\nc.txt\na.txt\n2\n0\n1\n", data);
  const std::string older = "   older  0.00000E+00\r\n";
  struct Point {
    const char* label;
    const char* folder;
    std::uintmax_t size;
  };
  const Point points[] = {{"the first result's new file made", "c", 0},
                          {"a block in the first result's new file", "c", 1 << 20},
                          {"most of the first result", "c", 8 << 20},
                          {"the second result's new file made", "a", 0},
                          {"most of the second result", "a", 12 << 20}};
  for (const Point& point : points) {
    SCOPED_TRACE(point.label);
    WorkingDirectory directory;
    write_whole(directory.path() / "datos.dat", control);
    fs::copy_file(scratch.path() / "data.txt", directory.path() / "data.txt");
    for (const char* folder : {"c", "a"}) {
      fs::create_directory(directory.path() / folder);
      write_whole(directory.path() / folder / (std::string(folder) + ".txt"), older);
    }
    const auto before = snapshot(directory.path());
    RunningProgram program(directory);
    ASSERT_TRUE(program.read_until(is_time_line));
    // Polled until the program gets there, or ends first.
    const fs::path folder = directory.path() / point.folder;
    for (;;) {
      const std::optional<std::uintmax_t> size = new_file_size(program.pid(), folder);
      if (size && *size >= point.size) break;
      int status = 0;
      if (::waitpid(program.pid(), &status, WNOHANG) != 0) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    (void)program.interrupt(SIGKILL);

    const auto after = snapshot(directory.path());
    std::vector<std::string> names_before, names_after;
    for (const auto& [name, state] : before) names_before.push_back(name);
    for (const auto& [name, state] : after) names_after.push_back(name);
    EXPECT_EQ(names_after, names_before) << "a new file left behind";
    const std::string centred = read_whole(directory.path() / "c" / "c.txt");
    const std::string adaptive = read_whole(directory.path() / "a" / "a.txt");
    EXPECT_TRUE(centred == older || centred == normal.centred) << centred.size() << " bytes";
    EXPECT_TRUE(adaptive == older || adaptive == normal.adaptive) << adaptive.size() << " bytes";
  }
}

// A result replaced whole keeps what its users rely on: its mode, and as
// root its owner and group; a link stays a link and its target gets the new
// records; a result with another hard link is written in place, so that
// both names show the new records.
TEST(Faults, AReplacedResultKeepsItsModeOwnerLinksAndHardLinks) {
  const NormalRun& normal = normal_pairs_run();
  WorkingDirectory directory;
  write_whole(directory.path() / "datos.dat", standard_control);
  write_whole(directory.path() / "data.txt", pairs_data());
  const fs::path centred = directory.path() / "c.txt";
  write_whole(centred, "older\r\n");
  fs::permissions(centred, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(centred.c_str(), unprivileged_id, unprivileged_id), 0);
  }
  fs::create_directory(directory.path() / "real");
  write_whole(directory.path() / "real" / "a-target.txt", "older\r\n");
  fs::create_symlink("real/a-target.txt", directory.path() / "a.txt");

  Outcome outcome = run_program(directory);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(read_whole(centred) == normal.centred);
  struct stat status;
  ASSERT_EQ(::stat(centred.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(status.st_uid, unprivileged_id);
    EXPECT_EQ(status.st_gid, unprivileged_id);
  }
  EXPECT_TRUE(fs::is_symlink(directory.path() / "a.txt"));
  EXPECT_EQ(fs::read_symlink(directory.path() / "a.txt"), "real/a-target.txt");
  EXPECT_TRUE(read_whole(directory.path() / "real" / "a-target.txt") == normal.adaptive);

  // Another hard link to the first result: written in place.
  fs::create_hard_link(centred, directory.path() / "c-copy.txt");
  write_whole(directory.path() / "c-copy.txt", "older\r\n");
  outcome = run_program(directory);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(read_whole(centred) == normal.centred);
  EXPECT_TRUE(read_whole(directory.path() / "c-copy.txt") == normal.centred);
  EXPECT_EQ(fs::hard_link_count(centred), 2u);
}

// A result written to the standard output, which the shell opened over a
// file's older content without cutting it (`1<> out.log`): its records would
// land over the file's start with its older lines after them. Refused with
// 68; an empty file or one opened for appending takes them.
TEST(Faults, AConsoleResultOpenedOverOlderContentIsRefused) {
  const NormalRun& normal = normal_pairs_run();
  const std::string control = "data.txt\nc.txt\nCON\n2\n0\n1\n";
  const std::string older(100'000, 'o');
  struct Row {
    const char* label;
    std::string before;
    bool appends;
    int status;
  };
  const Row rows[] = {{"older content", older, false, 68},
                      {"an empty file", "", false, 0},
                      {"opened for appending", older, true, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    WorkingDirectory directory;
    write_whole(directory.path() / "datos.dat", control);
    write_whole(directory.path() / "data.txt", pairs_data());
    write_whole(directory.path() / "out.log", row.before);
    const Outcome outcome = run_program(
        directory, {.output_file = "out.log", .output_appends = row.appends,
                    .output_in_place = !row.appends});
    EXPECT_EQ(outcome.status, row.status);
    const std::string out = read_whole(directory.path() / "out.log");
    if (row.status == 68) {
      expect_report(outcome.err, {"adasmooth: severe (68): result file is a console stream open "
                                  "over older content, unit 2, file CON"});
      // The three console lines over its start, no record.
      EXPECT_EQ(out.size(), older.size());
      const std::size_t lines_end = out.find("\r\n", out.find("Tiempo")) + 2;
      EXPECT_EQ(out.substr(lines_end), older.substr(lines_end)) << "records written";
    } else {
      EXPECT_TRUE(out.ends_with(normal.adaptive));
      EXPECT_TRUE(out.starts_with(row.before));
    }
  }
}

// ADASMOOTH_SYNC=0 skips the syncs and changes no byte of what is written.
TEST(Faults, WithoutSyncsTheRunWritesTheSameBytes) {
  const NormalRun& normal = normal_pairs_run();
  check_case({.label = "ADASMOOTH_SYNC=0",
              .files = {{"datos.dat", standard_control}, {"data.txt", pairs_data()},
                        {"c.txt", "older\r\n"}},
              .launch = {.environment = {"ADASMOOTH_SYNC=0"}},
              .console = normal.console,
              .results = {{"c.txt", holding(normal.centred)}, {"a.txt", holding(normal.adaptive)}}});
}

// Another program flips the first result's name between a link to the data
// file and a link to a harmless file while runs start: whatever the name led
// to when it was looked at, the run compares what its open reached, and the
// data file is never written. Each run ends normally, refuses with 68, or
// finds with 72 that the name no longer leads to the new records.
TEST(Faults, AResultNameFlippedToTheDataFileNeverReachesIt) {
  WorkingDirectory directory;
  write_whole(directory.path() / "datos.dat", standard_control);
  write_pairs(directory.path() / "data.txt", 2000);
  const std::string data = read_whole(directory.path() / "data.txt");
  write_whole(directory.path() / "harmless.txt", "older\r\n");
  fs::create_symlink("data.txt", directory.path() / "to-data");
  fs::create_symlink("harmless.txt", directory.path() / "to-harmless");
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    const fs::path link = directory.path() / "c.txt";
    for (bool to_data = false; !stop; to_data = !to_data) {
      // A copy of the link renamed over the name: the name always leads somewhere.
      const fs::path made = directory.path() / "flip";
      std::error_code ignored;
      fs::remove(made, ignored);
      fs::create_symlink(to_data ? "data.txt" : "harmless.txt", made, ignored);
      fs::rename(made, link, ignored);
    }
  });
  for (int run = 0; run < 20; ++run) {
    const Outcome outcome = run_program(directory);
    EXPECT_TRUE(outcome.status == 0 || outcome.status == 68 || outcome.status == 72)
        << outcome.err;
  }
  stop = true;
  flipper.join();
  EXPECT_TRUE(read_whole(directory.path() / "data.txt") == data) << "the data file was written";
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
    if (!row.control.empty()) write_whole(directory.path() / "datos.dat", row.control);
    if (std::string(row.pipe) != "data.txt")
      write_whole(directory.path() / "data.txt", pairs_data());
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
      EXPECT_TRUE(read_whole(directory.path() / "c.txt") == normal.centred);
      EXPECT_TRUE(read_whole(directory.path() / "a.txt") == normal.adaptive);
    }
  }
}

// A result is a named pipe whose reader is there before the run opens it. A
// reader that stops early makes the pipe's write fail: the disk result is not
// replaced, and stays as it was (the first, as its open made it: empty).
TEST(Faults, ANamedPipeResultTakesWhatItsReaderReads) {
  const NormalRun& normal = normal_pairs_run();
  struct Row {
    const char* label;
    bool pipe_first;  // the pipe is the first result, else the second
    std::size_t most;  // the bytes the reader takes before it lets go
    int status;
    std::vector<std::string> report;
  };
  const Row rows[] = {
      {"a reader of every record", false, std::string::npos, 0, {}},
      // 100,000 bytes and the pipe's 64 KiB are far from the 340,000 of the write.
      {"a reader that stops early",
       false,
       100'000,
       38,
       {"adasmooth: Broken pipe",
        "adasmooth: severe (38): error during write, unit 2, file D/a.txt"}},
      {"a reader of every record of the first result", true, std::string::npos, 0, {}},
      {"a reader of the first result that stops early",
       true,
       100'000,
       38,
       {"adasmooth: Broken pipe",
        "adasmooth: severe (38): error during write, unit 1, file D/c.txt"}},
  };
  const std::string older = "older\r\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    WorkingDirectory directory;
    write_whole(directory.path() / "datos.dat", standard_control);
    write_whole(directory.path() / "data.txt", pairs_data());
    const std::string disk_name = row.pipe_first ? "a.txt" : "c.txt";
    const std::string& piped_normal = row.pipe_first ? normal.centred : normal.adaptive;
    const std::string& disk_normal = row.pipe_first ? normal.adaptive : normal.centred;
    if (row.pipe_first) write_whole(directory.path() / disk_name, older);
    const fs::path pipe = directory.path() / (row.pipe_first ? "c.txt" : "a.txt");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    // Opened without waiting, and polled until the run's records come.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string taken;
    std::thread reading([&] {
      // The timeout only ends a run that never opens the pipe: the test fails then.
      pollfd wanted{reader, POLLIN, 0};
      int ready;
      while ((ready = ::poll(&wanted, 1, 60'000)) < 0 && errno == EINTR) {
      }
      ::fcntl(reader, F_SETFL, 0);
      char buffer[65536];
      while (ready > 0 && taken.size() < row.most) {
        const ssize_t got =
            ::read(reader, buffer, std::min(sizeof buffer, row.most - taken.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        taken.append(buffer, static_cast<std::size_t>(got));
      }
      ::close(reader);
    });
    const Outcome outcome = run_program(directory);
    reading.join();
    EXPECT_EQ(outcome.status, row.status);
    expect_console(outcome.out, normal.console);
    std::vector<std::string> report;
    for (const std::string& line : row.report) report.push_back(directory.resolve(line));
    expect_report(outcome.err, report);
    const std::string disk_before = row.pipe_first ? older : "";
    EXPECT_TRUE(read_whole(directory.path() / disk_name) ==
                (row.status == 0 ? disk_normal : disk_before));
    EXPECT_TRUE(taken == piped_normal.substr(0, row.most)) << taken.size() << " bytes taken";
  }
}

// The second result's folder is removed, or the file system that holds it
// unmounted lazily, while the run writes the first to the console, which
// waits for the test to read it: the records of the second reach a file that
// no name leads to, and the run says so instead of reporting success.
TEST(Faults, AResultWhoseFolderIsRemovedDuringTheRunIsReported) {
  const NormalRun& normal = normal_pairs_run();
  for (const bool unmounted : {false, true}) {
    SCOPED_TRACE(unmounted ? "unmounted lazily" : "removed");
    WorkingDirectory directory;
    write_whole(directory.path() / "datos.dat", "data.txt\nCON\n'out/a.txt'\n2\n0\n1\n");
    write_whole(directory.path() / "data.txt", pairs_data());
    fs::create_directory(directory.path() / "out");
    // Before the mount: the lazy unmount leaves the folder beneath it.
    const auto before = snapshot(directory.path());
    std::unique_ptr<SmallFileSystem> mounted;
    if (unmounted) {
      mounted = std::make_unique<SmallFileSystem>(directory.path() / "out", "4m");
      ASSERT_TRUE(mounted->mounted());
    }

    RunningProgram program(directory);
    // The first record on the console: both results are open.
    ASSERT_TRUE(program.read_until(normal.centred.substr(0, normal.centred.find("\r\n"))));
    if (unmounted) {
      mounted.reset();
    } else {
      fs::remove_all(directory.path() / "out");
    }
    const int status = program.finish();

    EXPECT_EQ(status, 72);
    std::vector<std::string> console = normal.console;
    for (const std::string& record : split(normal.centred, "\r\n")) console.push_back(record);
    expect_console(program.out(), console);
    expect_report(program.err(),
                  {"adasmooth: severe (72): result file removed during the run, unit 2, file " +
                   directory.at("out/a.txt")});
    auto expected = before;
    if (!unmounted) expected.erase("out");
    EXPECT_EQ(snapshot(directory.path()), expected);
  }
}

// --- console interrupts in each phase of the run -----------------------------

// The word that the line of condition 200 names each event with, as a user
// reads it.
std::string event_word(const adasmooth::platform::ConsoleSignal& row) {
  using adasmooth::platform::ConsoleEvent;
  switch (row.event) {
    case ConsoleEvent::control_c:
      return "control-C";
    case ConsoleEvent::control_break:
      return "control-BREAK";
    case ConsoleEvent::window_close:
      return "window-CLOSE";
    case ConsoleEvent::termination:
      break;
  }
  return "signal-" + std::string(row.name);
}

struct Interrupt {
  int signal;
  std::string event;
  int status;  // 128 + the signal, as a shell reports a process that a signal ended
};
// Names the row in test listings.
void PrintTo(const Interrupt& interrupt, std::ostream* out) { *out << interrupt.event; }

// One row for each signal that the program takes as a console interrupt: the
// program's own table of them, so that a signal added there is tried here in
// every phase. Of the real-time signals, which the program treats alike, the
// first and the last.
const std::vector<Interrupt> interrupts = [] {
  std::vector<Interrupt> rows;
  for (const adasmooth::platform::ConsoleSignal& row : adasmooth::platform::console_signals()) {
    if (row.signal > SIGRTMIN && row.signal < SIGRTMAX) continue;
    rows.push_back({row.signal, event_word(row), 128 + row.signal});
  }
  return rows;
}();

TEST(Interrupts, AreTheConsoleSignalsAndEveryOtherSignalThatWouldEndTheRunSilently) {
  std::vector<int> signals;
  for (const adasmooth::platform::ConsoleSignal& row : adasmooth::platform::console_signals())
    signals.push_back(row.signal);
  std::vector<int> expected = {SIGINT,    SIGQUIT, SIGHUP, SIGTERM, SIGUSR1, SIGUSR2,
                               SIGALRM, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSTKFLT};
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) expected.push_back(signal);
  EXPECT_EQ(signals, expected);
  EXPECT_EQ(interrupts[12].event, "signal-RTMIN");
  EXPECT_EQ(interrupts.back().event, "signal-RTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN));
}

std::string interrupt_line(const Interrupt& interrupt) {
  return "adasmooth: error (200): program aborting due to " + interrupt.event + " event\n";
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
  if (loading) write_whole(directory.path() / "datos.dat", standard_control);
  write_whole(directory.path() / "c.txt", "older\r\n");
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
  EXPECT_EQ(read_whole(directory.path() / "c.txt"), "older\r\n");
  EXPECT_FALSE(fs::exists(directory.path() / "a.txt"));
}

INSTANTIATE_TEST_SUITE_P(Phases, InterruptWhileReading,
                         ::testing::Combine(::testing::ValuesIn(reading_phases),
                                            ::testing::ValuesIn(interrupts)),
                         [](const auto& info) {
                           // "control-C" names the row as ControlC.
                           std::string event;
                           bool word_start = true;
                           for (const char* c = std::get<1>(info.param).event.c_str(); *c != '\0';
                                ++c) {
                             if (!std::isalnum(static_cast<unsigned char>(*c))) {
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
    write_whole(directory.path() / "datos.dat", control);
    fs::copy_file(scratch.path() / "data.txt", directory.path() / "data.txt");
    // One result file there before, which must stay as it is; one missing,
    // which must not be created.
    write_whole(directory.path() / "c.txt", "older\r\n");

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
    EXPECT_EQ(read_whole(directory.path() / "c.txt"), "older\r\n");
    EXPECT_FALSE(fs::exists(directory.path() / "a.txt"));
  }
}

TEST(InterruptWhileWriting, LeavesBothOldResultsOrBothWholeNewOnes) {
  const std::string control = "data.txt\nc.txt\na.txt\n1\n1\n1\n";
  WorkingDirectory scratch;
  write_pairs(scratch.path() / "data.txt", 2'000'000);
  const std::string data = read_whole(scratch.path() / "data.txt");
  const NormalRun normal = normal_run(control, data);
  const std::string older = "older\r\n";

  for (const Interrupt& interrupt : interrupts) {
    SCOPED_TRACE(interrupt.event);
    WorkingDirectory directory;
    write_whole(directory.path() / "datos.dat", control);
    fs::copy_file(scratch.path() / "data.txt", directory.path() / "data.txt");
    write_whole(directory.path() / "c.txt", older);
    write_whole(directory.path() / "a.txt", older);

    RunningProgram program(directory);
    // The results are opened right after the elapsed-time line; writing
    // 2,000,000 records to each takes far longer than the signal takes to land.
    ASSERT_TRUE(program.read_until(is_time_line));
    int status = program.interrupt(interrupt.signal);

    EXPECT_EQ(status, interrupt.status);
    expect_console(program.out(), normal.console);
    EXPECT_EQ(program.err(), interrupt_line(interrupt));
    // Before both renames or after them: never one result new and the other old.
    const std::string centred = read_whole(directory.path() / "c.txt");
    const std::string adaptive = read_whole(directory.path() / "a.txt");
    EXPECT_TRUE((centred == older && adaptive == older) ||
                (centred == normal.centred && adaptive == normal.adaptive))
        << centred.size() << " and " << adaptive.size() << " bytes";
    EXPECT_EQ(snapshot(directory.path()).size(), 4u) << "a new file left behind";
  }
}

}  // namespace
