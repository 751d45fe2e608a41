// The harness of the end-to-end tests: the real program, started in fresh working directories.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace adasmooth::end_to_end {

namespace fs = std::filesystem;

// The program under test, as the build made it.
extern const char* const program;

// The uid and gid a child takes when the tests run as root, so that file
// permissions are checked for it.
inline constexpr uid_t unprivileged_id = 65534;

// A fresh working directory, removed afterwards. Open to everyone so that an
// unprivileged child may create its result files in it.
class WorkingDirectory {
 public:
  WorkingDirectory();
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  const fs::path& path() const { return path_; }
  std::string at(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& content);

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or -1 when the program did not exit
};

// How a child is started besides its working directory.
struct Launch {
  int out_fd = -1;               // standard output; -1 starts the program without one
  int err_fd = -1;               // standard error
  bool unprivileged = false;     // take unprivileged_id first when running as root
  rlim_t file_size_limit = RLIM_INFINITY;  // the largest file the child may write
};

// Starts the program in `directory` with standard input from /dev/null.
pid_t start_program(const fs::path& directory, const Launch& launch);
pid_t start_program(const fs::path& directory, int out_fd, int err_fd, bool unprivileged);

// Waits for the child; its exit status, or -1 when a signal ended it.
int exit_status_of(pid_t pid);

// Runs the program to its end; stdout and stderr go to files beside the
// working directory, not in it. Without `with_stdout` it starts with its
// standard output closed.
Outcome run_program(const WorkingDirectory& directory, bool unprivileged = false, bool with_stdout = true,
                    rlim_t file_size_limit = RLIM_INFINITY);

// `text` cut at every `terminator`; an unterminated tail is marked as such.
std::vector<std::string> split(const std::string& text, const std::string& terminator);

// Stands in an expected console for the elapsed-time line, whose value varies.
extern const std::string time_line;
bool is_time_line(const std::string& line);

// Checks the console line by line, `time_line` matching any elapsed-time line.
void expect_console(const std::string& out, const std::vector<std::string>& expected);

// A severe report: the expected lines, then the call listing (its header and
// 1 to 20 calls, each line tagged). An empty expectation means no report.
void expect_report(const std::string& err, const std::vector<std::string>& expected);

// A data file of `pairs` pairs after a header: whole x from 1, pseudo-random
// whole y below 4096, written quickly.
void write_pairs(const fs::path& path, std::int64_t pairs);

}  // namespace adasmooth::end_to_end
