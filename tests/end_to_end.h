// The harness of the end-to-end tests: the real program, started in fresh working directories.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/scratch_folder.h"

namespace adasmooth::end_to_end {

namespace fs = std::filesystem;

// The program under test, as the build made it.
extern const char* const program;

// The uid and gid a child takes when the tests run as root, so that file
// permissions are checked for it.
inline constexpr uid_t unprivileged_id = 65534;

// A fresh working directory, removed afterwards. It lies in a stage of its own
// (a folder open to everyone for reading, in a place that every user can reach
// whatever folder the tests run from), which also holds the captured streams
// and, for an unprivileged child, its copy of the program. The working
// directory itself is open to everyone so that such a child may create its
// result files in it.
class WorkingDirectory {
 public:
  WorkingDirectory();
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  const fs::path& path() const { return path_; }
  std::string at(const std::string& name) const { return (path_ / name).string(); }
  // A file beside the working directory, not in it.
  fs::path beside(const std::string& name) const { return stage_ / name; }
  // `line` with each "D/" standing for the working directory.
  std::string resolve(const std::string& line) const;

 private:
  testing::ScratchFolder stage_folder_;
  fs::path stage_;
  fs::path path_;
};

// The whole-file reads and writes of every test of files.
using testing::read_whole;
using testing::write_whole;

// What the child's standard output is.
enum class Console {
  captured,     // a file that the test reads after the run
  closed,       // no standard output at all
  unread_pipe,  // a pipe whose reading end is already closed
};

// How a program is started besides its working directory. Standard input is
// /dev/null; SIGPIPE and SIGXFSZ take their default actions, as under a shell.
struct Launch {
  bool unprivileged = false;  // take unprivileged_user first when running as root
  // The uid of an unprivileged child (its gid is unprivileged_id). A row with
  // a process-count limit takes a uid that nothing else runs as, since the
  // count is of that user's processes and threads across the machine.
  uid_t unprivileged_user = unprivileged_id;
  Console console = Console::captured;
  rlim_t file_size_limit = RLIM_INFINITY;      // RLIMIT_FSIZE: the largest file the child may write
  rlim_t address_space_limit = RLIM_INFINITY;  // RLIMIT_AS
  rlim_t process_count_limit = RLIM_INFINITY;  // RLIMIT_NPROC: the user's processes and threads
  std::vector<std::string> arguments = {};     // after the program's name
  std::vector<std::string> environment = {};   // "NAME=value", set over the test's own environment
  // Standard input from this file of the working directory, as `< file` gives
  // it; empty: /dev/null.
  std::string input_file = {};
  // Standard output into this file of the working directory instead of a
  // capture, as `> file` (made empty first) or, with `output_appends`,
  // `>> file` gives it; the console that the run shows is the file's whole
  // content afterwards.
  std::string output_file = {};
  bool output_appends = false;
  // The output file opened as `1<> file` gives it: for reading and writing,
  // neither cut nor appended to.
  bool output_in_place = false;
};

// Starts the program in `directory` with `out_fd` as standard output (-1:
// none), `err_fd` as standard error and the launch's input file (or
// /dev/null) as standard input. A child that cannot start writes why
// on `err_fd` and exits with a status from 250 to 253.
pid_t start_program(const WorkingDirectory& directory, const Launch& launch, int out_fd,
                    int err_fd);

// Waits for the child; its exit status, or -1 when a signal ended it.
int exit_status_of(pid_t pid);

// Fails the test, showing `err`, when `status` says that the child never
// reached the program.
void expect_started(int status, const std::string& err);

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or -1 when the program did not exit
};

// Runs the program to its end; stdout and stderr go to files beside the
// working directory, not in it. A child that cannot start fails the test.
Outcome run_program(const WorkingDirectory& directory, const Launch& launch = {});

// A started program whose standard output is a pipe that the test reads as it
// comes; standard error goes to a file beside the working directory.
class RunningProgram {
 public:
  explicit RunningProgram(const WorkingDirectory& directory, const Launch& launch = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Reads standard output until a whole line (without its CR LF) is `line`,
  // or satisfies `wanted`; false when the output ends first.
  bool read_until(const std::string& line);
  bool read_until(const std::function<bool(const std::string&)>& wanted);
  // Fills the pipe of standard output, so that the program's next console
  // write waits until the program ends; the filling never shows in out().
  void fill_console();
  // Sends the signal and waits for the end: the exit status.
  int interrupt(int signal);
  // Reads standard output to its end and waits for the end: the exit status.
  int finish();

  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_; }
  std::string err() const { return read_whole(err_path_); }

 private:
  void read_to_end();

  fs::path err_path_;
  pid_t pid_ = -1;
  int out_fd_ = -1;  // the reading end
  bool filled_ = false;
  std::string out_;
};

// Every entry under `directory` (the path relative to it, '/'-separated) and
// what it is: a regular file's mode and content (a checksum and the size for
// more than 64 bytes), a link's target, a directory, a pipe. Links are not
// followed and pipes are not opened.
std::map<std::string, std::string> snapshot(const fs::path& directory);

// `text` cut at every `terminator`; an unterminated tail is marked as such.
std::vector<std::string> split(const std::string& text, const std::string& terminator);

// Stands in an expected console for the elapsed-time line, whose value varies.
extern const std::string time_line;
bool is_time_line(const std::string& line);

// Checks the console line by line, `time_line` matching any elapsed-time line.
void expect_console(const std::string& out, const std::vector<std::string>& expected);

// The line that ends every severe report.
inline const std::string check_pointer_line =
    "adasmooth: run 'adasmooth --check' in this folder to see what the run reads and where it "
    "stops";

// A severe report: the expected lines (the system's text, the diagnostic line,
// the place lines), then the call listing (its header and 1 to 20 calls), then
// check_pointer_line. An empty expectation means no report.
void expect_report(const std::string& err, const std::vector<std::string>& expected);

// A data file of `pairs` pairs after a header: whole x from 1, pseudo-random
// whole y below 4096, written quickly.
void write_pairs(const fs::path& path, std::int64_t pairs);

// --- a table of whole runs ----------------------------------------------------

// data.txt into c.txt and a.txt, half width 2, lower bound 0, one pass.
extern const std::string standard_control;
// Console lines that several tables expect.
extern const std::string count_0;    // no pair loaded
extern const std::string zero_line;  // a noise scale of 0

// What a file holds after the run.
struct FileState {
  enum Kind { absent, unchanged, exactly, console } kind;
  std::string content;  // for `exactly`
};
extern const FileState absent;     // no entry at all, not even a link
extern const FileState unchanged;  // as before the run, by snapshot()
// The launch's output file: its content is the console, checked as such.
extern const FileState console_output;
FileState holding(std::string content);

// The content of `files` that makes a directory instead of a file.
extern const std::string directory_mark;

// One run of the program and everything it must leave behind.
struct Case {
  const char* label;
  std::map<std::string, std::string> files = {};      // the working directory before the run
  std::function<void(const fs::path&)> arrange = {};  // then links, pipes, permissions and the like
  Launch launch = {};
  std::vector<std::string> console = {};  // standard output, line by line
  std::vector<std::string> report = {};  // the lines before the call listing; "D/" is the directory
  int status = 0;
  std::map<std::string, FileState> results = {};  // named entries afterwards
  bool others_unchanged = true;                   // every entry not in `results` as before
  std::function<void(const fs::path&)> tidy = {};  // after the checks: undoes what `arrange` set up
};

// Runs the case in a fresh working directory and checks it, under its label.
void check_case(const Case& c);

}  // namespace adasmooth::end_to_end
