// The harness of the end-to-end tests: starting the program, capturing its streams, checking what a run leaves.
#include "tests/end_to_end.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <stdexcept>

// Runs the real program as a child process and compares everything it leaves with what a test
// expects. A table row goes through check_case: its files are laid out, the folder is recorded,
// the program runs, then the console, the error report, the exit status and a second record of the
// folder are checked in turn. Both ways of running, to the end at once or read line by line
// through a pipe, share the same fork and exec step. Captured streams and the program's copy lie
// beside the working directory, so they never show up in the records being compared.
extern char** environ;

namespace adasmooth::end_to_end {

const char* const program = ADASMOOTH_PROGRAM;

namespace {

// Whether every user may pass through `directory` and each folder above it.
bool reachable_by_everyone(const fs::path& directory) {
  // The canonical path has no links left in it, so walking up by parent_path() visits the real
  // folders.
  std::error_code error;
  fs::path folder = fs::canonical(directory, error);
  if (error) return false;
  for (;; folder = folder.parent_path()) {
    struct stat status {};
    // Passing through a folder needs its execute bit for others; the read bit is not required. A
    // single closed folder on the way up rules the path out.
    if (::stat(folder.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
    if (folder == folder.root_path()) return true;
  }
}

// Where the stages go: the system's temporary folder when every user can reach
// it, else /tmp.
fs::path stage_base() {
  // Worked out once per process, at the first call.
  static const fs::path base = [] {
    std::error_code error;
    fs::path preferred = fs::temp_directory_path(error);
    return !error && reachable_by_everyone(preferred) ? preferred : fs::path("/tmp");
  }();
  return base;
}

// Only root can take another uid, so without root the child simply keeps the user running the
// tests.
bool becomes_unprivileged(const Launch& launch) { return launch.unprivileged && ::geteuid() == 0; }

// The program that `launch` starts: for an unprivileged child, a copy in the
// stage, which that child can reach wherever the build tree lies.
std::string program_for(const WorkingDirectory& directory, const Launch& launch) {
  if (!becomes_unprivileged(launch)) return program;
  fs::path copy = directory.beside("adasmooth");
  // The copy is made once per stage; later runs in the same WorkingDirectory reuse it.
  if (!fs::exists(copy)) {
    fs::copy_file(program, copy);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  return copy.string();
}

// The test's environment with `extra` ("NAME=value") set over it.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    bool replaced = false;
    for (const std::string& setting : extra) {
      // The name keeps its '=', so that setting "HOME=" does not also drop "HOMEDIR=". Each
      // setting must therefore hold a '='; without one the name would be empty and match every
      // entry.
      std::string_view name = std::string_view(setting).substr(0, setting.find('=') + 1);
      replaced = replaced || text.starts_with(name);
    }
    if (!replaced) entries.emplace_back(text);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// The pointers lead into `texts`, which must outlive them and stay unaltered. The closing null is
// what execve takes as the end of the list.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Uses the bare system call, since buffered output is not fit for use between fork and exec. A
// write may take only part of the text, hence the loop; on an error the rest is dropped.
void write_text(const char* text) {
  for (std::size_t done = 0, size = std::strlen(text); done < size;) {
    ssize_t put = ::write(2, text + done, size - done);
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

// In the child, between fork and exec: says on standard error why the child
// cannot go on, and ends it with `status`.
[[noreturn]] void child_fails(const char* what, int status) {
  // Taken before the first write, which could itself change errno.
  const char* reason = std::strerror(errno);
  write_text("end-to-end harness: the child cannot ");
  write_text(what);
  write_text(": ");
  write_text(reason);
  write_text("\n");
  ::_exit(status);
}

// The close-on-exec flag keeps this descriptor out of the started program; the copy that dup2
// makes on 1 or 2 does not carry the flag and stays open.
int open_capture(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  return fd;
}

// FNV-1a, 64 bits: enough to tell a changed file from an unchanged one.
std::uint64_t checksum_of(const std::string& content) {
  std::uint64_t hash = 14695981039346656037ull;
  // The byte is unsigned so that values above 127 are not sign-extended into the upper bits of the
  // hash. The product wraps modulo 2^64, as the algorithm intends.
  for (unsigned char byte : content) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

}  // namespace

WorkingDirectory::WorkingDirectory() : stage_folder_(stage_base(), "adasmooth_run_") {
  stage_ = fs::canonical(stage_folder_.path());
  // Modes are set explicitly here and below because the umask may have narrowed what the creation
  // gave.
  fs::permissions(stage_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  path_ = stage_ / "run";
  fs::create_directory(path_);
  fs::permissions(path_, fs::perms::all);
}

// The stage goes with its scratch folder.
WorkingDirectory::~WorkingDirectory() = default;

// Only the "D" is replaced and its slash kept: with /tmp/s/run, "file D/a.txt" becomes "file
// /tmp/s/run/a.txt". Any "D/" counts, even at the end of a longer name.
std::string WorkingDirectory::resolve(const std::string& line) const {
  const std::string directory = path_.string();
  std::string text = line;
  // The search goes on after the inserted path, which may itself hold "D/".
  for (std::size_t at = text.find("D/"); at != std::string::npos;
       at = text.find("D/", at + directory.size() + 1))
    text.replace(at, 1, directory);
  return text;
}

pid_t start_program(const WorkingDirectory& directory, const Launch& launch, int out_fd,
                    int err_fd) {
  // Everything the child needs is made before the fork: the test may run
  // other threads, so the child only makes system calls.
  std::string path = program_for(directory, launch);
  std::vector<std::string> arguments = {path};
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<std::string> environment = environment_with(launch.environment);
  std::vector<char*> argv = pointers_to(arguments);
  std::vector<char*> envp = pointers_to(environment);
  const std::string working = directory.path().string();
  const std::string input =
      launch.input_file.empty() ? std::string("/dev/null") : directory.at(launch.input_file);
  const bool unprivileged = becomes_unprivileged(launch);

  pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Standard error comes first so that every later failure can be reported on it; a failure here
  // can only be told by the status.
  if (::dup2(err_fd, 2) < 0) ::_exit(253);
  // Opened while the child still has the rights of the test's user, and before descriptor 1 may be
  // closed, so that the input cannot land there.
  int input_fd = ::open(input.c_str(), O_RDONLY);
  if (input_fd < 0 || ::dup2(input_fd, 0) < 0) child_fails("take its standard input", 253);
  if (out_fd >= 0) {
    if (::dup2(out_fd, 1) < 0) child_fails("take its standard output", 253);
  } else {
    ::close(1);
  }
  // The groups and the gid must go before the uid: once setuid has given up root, the child may no
  // longer change them.
  if (unprivileged && (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged_id) != 0 ||
                       ::setuid(launch.unprivileged_user) != 0))
    child_fails("become the unprivileged user", 250);
  // Set after the change of user: a process-count limit set before it would
  // be held against the user that the child becomes, and could refuse its exec.
  const std::pair<int, rlim_t> limits[] = {{RLIMIT_FSIZE, launch.file_size_limit},
                                           {RLIMIT_AS, launch.address_space_limit},
                                           {RLIMIT_NPROC, launch.process_count_limit}};
  for (const auto& [resource, value] : limits) {
    if (value == RLIM_INFINITY) continue;
    // Soft and hard limit are both set, so an unprivileged program cannot raise its own limit
    // again.
    struct rlimit limit = {value, value};
    if (::setrlimit(resource, &limit) != 0) child_fails("set a resource limit", 253);
  }
  // As a shell starts it: a test runner may ignore these, and the child would inherit that.
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGXFSZ, SIG_DFL);
  // Entered after the change of user, so the folder's permissions are checked against the user the
  // program runs as.
  if (::chdir(working.c_str()) != 0) child_fails("enter its working directory", 251);
  ::execve(path.c_str(), argv.data(), envp.data());
  // Reached only when execve fails, since on success it does not return.
  child_fails("start the program", 252);
}

int exit_status_of(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // An exit status lies between 0 and 255, so -1 cannot be mistaken for one.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void expect_started(int status, const std::string& err) {
  // Both signs are needed: the program might itself exit with a status in this range, but it would
  // not write the harness's prefix.
  if (status >= 250 && status <= 253 && err.starts_with("end-to-end harness:"))
    ADD_FAILURE() << "the program never ran (status " << status << "): " << err;
}

Outcome run_program(const WorkingDirectory& directory, const Launch& launch) {
  fs::path out_path = directory.beside("stdout");
  fs::path err_path = directory.beside("stderr");
  // Stays -1 for Console::closed, which tells start_program to leave the child without standard
  // output.
  int out_fd = -1;
  if (!launch.output_file.empty()) {
    out_path = directory.at(launch.output_file);
    const int mode = launch.output_in_place  ? O_RDWR
                     : launch.output_appends ? O_WRONLY | O_APPEND
                                             : O_WRONLY | O_TRUNC;
    out_fd = ::open(out_path.c_str(), mode | O_CREAT | O_CLOEXEC, 0666);
    if (out_fd < 0) throw std::runtime_error("cannot open " + out_path.string());
  } else if (launch.console == Console::captured) {
    out_fd = open_capture(out_path);
  } else if (launch.console == Console::unread_pipe) {
    // The reading end is closed before the fork, so the pipe has no reader from the start and the
    // program's first write to it fails or raises SIGPIPE.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    ::close(ends[0]);
    out_fd = ends[1];
  }
  int err_fd = open_capture(err_path);
  pid_t pid = start_program(directory, launch, out_fd, err_fd);
  if (out_fd >= 0) ::close(out_fd);
  ::close(err_fd);
  Outcome outcome;
  outcome.status = exit_status_of(pid);
  // With an output file, out_path names that file, so the console returned is its whole content,
  // including whatever an appending run found there.
  if (launch.console == Console::captured) outcome.out = read_whole(out_path);
  outcome.err = read_whole(err_path);
  // An output file belongs to the working directory and must stay for the checks; only the
  // harness's own captures are removed.
  if (launch.output_file.empty()) fs::remove(out_path);
  fs::remove(err_path);
  expect_started(outcome.status, outcome.err);
  return outcome;
}

// Standard output is always the pipe here: the launch's console and output file settings play no
// part. The test must close its copy of the writing end, or its reads would never see the end of
// the output.
RunningProgram::RunningProgram(const WorkingDirectory& directory, const Launch& launch)
    : err_path_(directory.beside("stderr")) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int err_fd = open_capture(err_path_);
  pid_ = start_program(directory, launch, ends[1], err_fd);
  ::close(ends[1]);
  ::close(err_fd);
  out_fd_ = ends[0];
}

// Neither signals nor waits for the program; interrupt() or finish() does that. The removal takes
// an error code so that nothing is thrown from a destructor.
RunningProgram::~RunningProgram() {
  if (out_fd_ >= 0) ::close(out_fd_);
  std::error_code ignored;
  fs::remove(err_path_, ignored);
}

bool RunningProgram::read_until(const std::string& line) {
  return read_until([&](const std::string& arrived) { return arrived == line; });
}

// Each call looks again from the first line of out_, so a line that arrived during an earlier call
// still counts. Incomplete lines wait in out_: after "ab\r" nothing is tested, and once "\n"
// arrives "ab" is.
bool RunningProgram::read_until(const std::function<bool(const std::string&)>& wanted) {
  char buffer[4096];
  for (std::size_t start = 0;;) {
    // The lines complete so far, from the first not yet looked at.
    for (std::size_t end; (end = out_.find("\r\n", start)) != std::string::npos; start = end + 2)
      if (wanted(out_.substr(start, end - start))) return true;
    ssize_t got = ::read(out_fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out_.append(buffer, static_cast<std::size_t>(got));
  }
}

void RunningProgram::fill_console() {
  // A writing end of the test's own, on the same pipe but not sharing the
  // program's file flags, so that only the test's writes stop short.
  std::string own_end = "/proc/self/fd/" + std::to_string(out_fd_);
  // Opening the /proc link of the reading end for writing gives a new end on the same pipe. It is
  // closed again below, so that the output can still come to its end.
  int fd = ::open(own_end.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the console pipe for writing");
  // Whole pages first, then single bytes until not one more fits: a write of
  // the program then finds no room at all.
  const std::string page(4096, '\0');
  while (::write(fd, page.data(), page.size()) > 0) {
  }
  while (::write(fd, page.data(), 1) > 0) {
  }
  ::close(fd);
  // Only interrupt() takes the NULs out again, so a program whose console was filled should be
  // ended that way.
  filled_ = true;
}

void RunningProgram::read_to_end() {
  char buffer[4096];
  for (ssize_t got; (got = ::read(out_fd_, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    out_.append(buffer, static_cast<std::size_t>(got));
  }
}

// Waits before it reads, the reverse of finish(): draining a filled pipe first would make room and
// let the blocked write go through.
int RunningProgram::interrupt(int signal) {
  ::kill(pid_, signal);
  int status = exit_status_of(pid_);
  read_to_end();
  // The filling is made of NULs, which the program's console lines never hold.
  if (filled_) std::erase(out_, '\0');
  expect_started(status, err());
  return status;
}

int RunningProgram::finish() {
  // Reading comes first because a program with more output than the pipe holds would otherwise
  // block, and the wait would never end.
  read_to_end();
  const int status = exit_status_of(pid_);
  expect_started(status, err());
  return status;
}

std::map<std::string, std::string> snapshot(const fs::path& directory) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(directory, fs::directory_options::skip_permission_denied)) {
    std::string name = entry.path().lexically_relative(directory).generic_string();
    fs::file_status status = entry.symlink_status();
    // Room for seven octal digits and the closing NUL, which to_chars does not write; permission
    // bits need four at most.
    char mode[8];
    *std::to_chars(mode, mode + sizeof mode - 1, static_cast<unsigned>(status.permissions()), 8)
         .ptr = '\0';
    std::string what;
    switch (status.type()) {
      case fs::file_type::regular: {
        std::ifstream in(entry.path(), std::ios::binary);
        if (!in) {
          what = "file, unreadable";
          break;
        }
        std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Short content is kept as it is, so that a failed comparison shows it. A file holding "1
        // 2" with mode 644 reads "file [1 2], mode 644".
        if (content.size() <= 64) {
          what = "file [" + content + "]";
        } else {
          char hash[17];
          *std::to_chars(hash, hash + 16, checksum_of(content), 16).ptr = '\0';
          what = "file of " + std::to_string(content.size()) + " bytes, checksum " + hash;
        }
        break;
      }
      case fs::file_type::symlink:
        what = "link to " + fs::read_symlink(entry.path()).string();
        break;
      case fs::file_type::directory:
        what = "directory";
        break;
      case fs::file_type::fifo:
        what = "named pipe";
        break;
      default:
        what = "other";
        break;
    }
    entries[name] = what + ", mode " + mode;
  }
  return entries;
}

// With "\n", "a\n\nb" gives "a", "" and "b<unterminated>", and an empty text gives no lines. The
// terminator must not be empty, or the start would never move on.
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
  // The text up to '=' takes 15 characters, so the length of 30 fixes the number's field at 15
  // columns: either a plain decimal followed by four blanks, or seven decimals with an exponent,
  // padded on the left.
  return line.size() == 30 && std::regex_match(line, form);
}

void expect_console(const std::string& out, const std::vector<std::string>& expected) {
  std::vector<std::string> lines = split(out, "\r\n");
  // A fatal check, since the loop below indexes both lists by the same number; it leaves this
  // function only, and the caller goes on.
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
  // The three further lines are the listing's header, at least one call and the closing pointer
  // line. With 2 expected lines, a report of 5 lines holds exactly 1 call.
  ASSERT_GE(lines.size(), expected.size() + 3) << err;
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << err;
  EXPECT_EQ(lines[expected.size()], "adasmooth: active calls, innermost first:") << err;
  const std::size_t calls = lines.size() - expected.size() - 2;
  EXPECT_GE(calls, 1u);
  EXPECT_LE(calls, 20u);
  for (std::size_t i = expected.size() + 1; i + 1 < lines.size(); ++i)
    EXPECT_TRUE(lines[i].starts_with("adasmooth:  #")) << lines[i];
  EXPECT_EQ(lines.back(), check_pointer_line);
}

void write_pairs(const fs::path& path, std::int64_t pairs) {
  std::string text = "x y\n";
  // 16 bytes a line cover an x of up to ten digits, a blank, a y of up to four digits and the
  // line's end, so that the text need not grow.
  text.reserve(static_cast<std::size_t>(pairs) * 16 + 8);
  char digits[24];
  std::uint32_t noise = 12345;
  for (std::int64_t i = 1; i <= pairs; ++i) {
    text.append(digits, std::to_chars(digits, digits + sizeof digits, i).ptr);
    text += ' ';
    // A linear congruential step modulo 2^32 from a fixed seed, so every run writes the same file.
    // The shift keeps the top 12 bits, hence y below 4096; the first step gives 87628868 and the
    // line "1 83".
    noise = noise * 1664525u + 1013904223u;
    text.append(digits, std::to_chars(digits, digits + sizeof digits, noise >> 20).ptr);
    text += '\n';
  }
  write_whole(path, text);
}

// --- a table of whole runs ----------------------------------------------------

const std::string standard_control = "data.txt\nc.txt\na.txt\n2\n0\n1\n";
const std::string count_0 = " Numero de datos=           0";
const std::string zero_line = "  0.000000000000000E+000";

const FileState absent{FileState::absent, {}};
const FileState unchanged{FileState::unchanged, {}};
const FileState console_output{FileState::console, {}};
FileState holding(std::string content) { return {FileState::exactly, std::move(content)}; }

const std::string directory_mark = "<directory>";

namespace {

// Every entry that the case does not name in its results is as it was.
void expect_others_unchanged(const Case& c, const std::map<std::string, std::string>& before,
                             const std::map<std::string, std::string>& after) {
  // Names from both records, so that an entry that appeared is noticed as well as one that
  // vanished.
  std::set<std::string> names;
  for (const auto& entries : {before, after})
    for (const auto& [name, what] : entries) names.insert(name);
  for (const std::string& name : names) {
    // Entries named in the results, and the entries inside a directory named there.
    bool named = c.results.contains(name);
    // Tries each leading folder of the name: for "out/a/b.txt" first "out", then "out/a". Naming a
    // directory in the results thus exempts everything in it.
    for (std::size_t slash = name.find('/'); !named && slash != std::string::npos;
         slash = name.find('/', slash + 1))
      named = c.results.contains(name.substr(0, slash));
    if (named) continue;
    auto now = after.find(name);
    auto then = before.find(name);
    EXPECT_EQ(now == after.end() ? "<absent>" : now->second,
              then == before.end() ? "<absent>" : then->second)
        << name << " changed, though the case names it not";
  }
}


// Runs `tidy` when it goes, however the checks end.
class Tidy {
 public:
  // Keeps a reference to the case, which must outlive this object, but its own copy of the path.
  Tidy(const Case& c, const fs::path& directory) : c_(c), directory_(directory) {}
  ~Tidy() {
    if (c_.tidy) c_.tidy(directory_);
  }
  // A copy would run `tidy` a second time.
  Tidy(const Tidy&) = delete;
  Tidy& operator=(const Tidy&) = delete;

 private:
  const Case& c_;
  fs::path directory_;
};

}  // namespace

void check_case(const Case& c) {
  SCOPED_TRACE(c.label);
  WorkingDirectory directory;
  // The map is sorted by name, so a directory "sub" is made before a file "sub/a" that goes into
  // it.
  for (const auto& [name, content] : c.files) {
    if (content == directory_mark)
      fs::create_directory(directory.path() / name);
    else
      write_whole(directory.path() / name, content);
  }
  // Declared after the working directory, so it is destroyed first and `tidy` still finds the
  // folder. Made before `arrange` runs, so `tidy` also follows when that step throws.
  Tidy tidy(c, directory.path());
  if (c.arrange) c.arrange(directory.path());
  // Recorded after `arrange`, so links, pipes and permissions set up there count as the state
  // before the run.
  const std::map<std::string, std::string> before = snapshot(directory.path());

  Outcome outcome = run_program(directory, c.launch);

  expect_console(outcome.out, c.console);
  std::vector<std::string> report;
  for (const std::string& line : c.report) report.push_back(directory.resolve(line));
  expect_report(outcome.err, report);
  EXPECT_EQ(outcome.status, c.status);
  const std::map<std::string, std::string> after = snapshot(directory.path());
  for (const auto& [name, state] : c.results) {
    SCOPED_TRACE(name);
    fs::path path = directory.path() / name;
    switch (state.kind) {
      case FileState::absent:
        // Looks at the entry itself, so a link whose target is missing still counts as present.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        break;
      case FileState::unchanged:
        ASSERT_TRUE(before.contains(name)) << "the case makes no such file";
        EXPECT_EQ(after.contains(name) ? after.at(name) : "<absent>", before.at(name));
        break;
      // Nothing to do: run_program returned this file's content as the console, which was compared
      // above.
      case FileState::console:
        break;
      case FileState::exactly: {
        ASSERT_TRUE(fs::is_regular_file(path));
        std::string content = read_whole(path);
        EXPECT_EQ(content.size(), state.content.size());
        // Compared as a truth value so that a mismatch does not print two large files; the size
        // check above gives a first hint.
        EXPECT_TRUE(content == state.content) << "the file differs from what it should hold";
        break;
      }
    }
  }
  if (c.others_unchanged) expect_others_unchanged(c, before, after);
}

}  // namespace adasmooth::end_to_end
