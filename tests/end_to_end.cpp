// The harness of the end-to-end tests: starting the program, capturing its streams, checking its report.
#include "tests/end_to_end.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

namespace adasmooth::end_to_end {

const char* const program = ADASMOOTH_PROGRAM;

WorkingDirectory::WorkingDirectory() {
  std::string pattern = (fs::temp_directory_path() / "adasmooth_run_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = fs::canonical(pattern);
  fs::permissions(path_, fs::perms::all);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

pid_t start_program(const fs::path& directory, const Launch& launch) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  int null_fd = ::open("/dev/null", O_RDONLY);
  ::dup2(null_fd, 0);
  if (launch.out_fd >= 0)
    ::dup2(launch.out_fd, 1);
  else
    ::close(1);
  ::dup2(launch.err_fd, 2);
  if (launch.unprivileged && ::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged_id) != 0 || ::setuid(unprivileged_id) != 0))
    ::_exit(250);
  if (launch.file_size_limit != RLIM_INFINITY) {
    struct rlimit limit = {launch.file_size_limit, launch.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(253);
  }
  // As a shell starts it: a test runner may ignore these, and the child would inherit that.
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGXFSZ, SIG_DFL);
  if (::chdir(directory.c_str()) != 0) ::_exit(251);
  ::execl(program, program, static_cast<char*>(nullptr));
  ::_exit(252);
}

pid_t start_program(const fs::path& directory, int out_fd, int err_fd, bool unprivileged) {
  Launch launch;
  launch.out_fd = out_fd;
  launch.err_fd = err_fd;
  launch.unprivileged = unprivileged;
  return start_program(directory, launch);
}

int exit_status_of(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Outcome run_program(const WorkingDirectory& directory, bool unprivileged, bool with_stdout,
                    rlim_t file_size_limit) {
  fs::path out_path = directory.path().string() + ".out";
  fs::path err_path = directory.path().string() + ".err";
  Launch launch;
  launch.out_fd = with_stdout ? ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666) : -1;
  launch.err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  launch.unprivileged = unprivileged;
  launch.file_size_limit = file_size_limit;
  pid_t pid = start_program(directory.path(), launch);
  if (launch.out_fd >= 0) ::close(launch.out_fd);
  ::close(launch.err_fd);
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

}  // namespace adasmooth::end_to_end
