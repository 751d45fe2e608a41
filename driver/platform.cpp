// The POSIX side of the program: the only file that talks to the operating system.
#include "driver/platform.h"

#include <execinfo.h>
#include <fcntl.h>
#include <fenv.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

namespace adasmooth::platform {

namespace {

// Wraps POSIX calls for files, memory, time, signals and the call listing, and hands back plain
// values: an errno number, an empty result or a null pointer can stand for failure. Open, read,
// write and truncate are repeated when a signal cuts them short. Console signals need an order:
// block_console_interrupts before other threads start, since they inherit the mask, then
// start_console_interrupt_thread, whose thread collects the blocked signals one at a time.
OpenResult open_with(const std::string& path, int flags, bool create) {
  // O_CLOEXEC keeps the handle out of programs started by exec; O_NOCTTY keeps a terminal opened
  // by name from becoming the controlling one.
  flags |= O_CLOEXEC | O_NOCTTY;
  if (create) flags |= O_CREAT;
  int handle;
  do {
    handle = ::open(path.c_str(), flags, 0666);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) return {-1, errno};
  return {handle, 0};
}

// The mask and sigwait share this one set: a signal that is waited for has to be blocked, or its
// default action could end the process instead.
sigset_t console_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGQUIT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

OpenResult open_read_write(const std::string& path, bool create) {
  return open_with(path, O_RDWR, create);
}

OpenResult open_read_only(const std::string& path, bool create) {
  return open_with(path, O_RDONLY, create);
}

OpenRefusal classify_open_error(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return OpenRefusal::not_found;
    case EMFILE:
    case ENFILE:
      return OpenRefusal::too_many_files;
    case EACCES:
    case EPERM:
    case EROFS:
      return OpenRefusal::write_refused;
    // Comes from opening a directory for writing or with O_CREAT; a plain read-only open of a
    // directory succeeds, and the first read then fails.
    case EISDIR:
      return OpenRefusal::access_denied;
    case ENXIO:
    case ENODEV:
      return OpenRefusal::no_device;
    case ENAMETOOLONG:
      return OpenRefusal::bad_name;
    default:
      return OpenRefusal::other;
  }
}

// Makes one successful read and does not fill the buffer: the size may be below `capacity`, and
// size 0 with error 0 means end of file.
IoResult read_file(int handle, char* buffer, std::size_t capacity) {
  for (;;) {
    ssize_t got = ::read(handle, buffer, capacity);
    if (got >= 0) return {static_cast<std::size_t>(got), 0};
    if (errno != EINTR) return {0, errno};
  }
}

// Goes on after short writes, and `written` counts what went out even on failure. If 60 of 100
// bytes are taken and the next call gives ENOSPC, the result is ENOSPC with `written` at 60.
int write_file(int handle, const char* data, std::size_t size, std::size_t& written) {
  written = 0;
  while (size > 0) {
    ssize_t put = ::write(handle, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A device that accepts nothing and reports no error would loop forever.
    if (put == 0) return EIO;
    data += put;
    size -= static_cast<std::size_t>(put);
    written += static_cast<std::size_t>(put);
  }
  return 0;
}

int write_file(int handle, const char* data, std::size_t size) {
  std::size_t written = 0;
  return write_file(handle, data, size, written);
}

int cut_file(int handle, std::uint64_t size) {
  int result;
  do {
    result = ::ftruncate(handle, static_cast<off_t>(size));
  } while (result < 0 && errno == EINTR);
  return result < 0 ? errno : 0;
}

bool is_disk_file(int handle) {
  struct stat status;
  if (::fstat(handle, &status) != 0) return false;
  return S_ISREG(status.st_mode);
}

// Works on the name without opening it, as opening a pipe can block until its other end is open.
bool names_pipe(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

std::optional<FileStatus> file_status(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  FileStatus::Kind kind = S_ISREG(status.st_mode)   ? FileStatus::Kind::regular
                          : S_ISDIR(status.st_mode) ? FileStatus::Kind::directory
                          : S_ISFIFO(status.st_mode) ? FileStatus::Kind::pipe
                                                     : FileStatus::Kind::other;
  // Device and inode together identify a file, so two names for it, links included, give the same
  // pair.
  return FileStatus{static_cast<std::uint64_t>(status.st_dev),
                    static_cast<std::uint64_t>(status.st_ino), kind,
                    static_cast<std::uint64_t>(status.st_size)};
}

int close_file(int handle) {
  // Not retried on EINTR: on Linux the handle is released all the same, and a
  // second close could release a handle that another open has reused.
  return ::close(handle) < 0 ? errno : 0;
}

std::optional<std::string> working_directory() {
  std::string path(256, '\0');
  for (;;) {
    if (::getcwd(path.data(), path.size()) != nullptr) {
      path.resize(std::strlen(path.c_str()));
      // getcwd may report an unreachable directory as "(unreachable)/...".
      if (path.empty() || path.front() != '/') return std::nullopt;
      return path;
    }
    if (errno != ERANGE) return std::nullopt;
    path.resize(path.size() * 2);
  }
}

LocalTime local_time() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm fields;
  ::localtime_r(&now.tv_sec, &fields);
  return {fields.tm_hour, fields.tm_min, fields.tm_sec, static_cast<int>(now.tv_nsec / 1000000)};
}

std::string error_text(int error) {
  char buffer[256];
  // The GNU strerror_r: returns the text, in `buffer` or in static storage.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  std::string_view view = text != nullptr ? text : "";
  // An unknown code gives an empty text, which system_text_line replaces with its own wording.
  if (view.empty() || view.starts_with("Unknown error")) return {};
  return std::string(view);
}

std::string call_stack(int max_lines, int skip) {
  constexpr int max_frames = 64;
  void* frames[max_frames];
  int count = ::backtrace(frames, max_frames);
  if (count <= skip) return {};
  int first = skip;
  // With 30 frames, skip 2 and max_lines 20, this takes frames 2 to 21 and the loop numbers them
  // #0 to #19.
  int last = std::min(count, skip + max_lines);
  char** names = ::backtrace_symbols(frames + first, last - first);
  std::string lines;
  for (int i = first; i < last; ++i) {
    lines += "  #";
    lines += std::to_string(i - first);
    lines += ' ';
    lines += names != nullptr ? names[i - first] : "?";
    lines += '\n';
  }
  std::free(names);
  return lines;
}

void guard_standard_streams() {
  for (int stream : {standard_input, standard_output, standard_error}) {
    if (::fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free handle is `stream` itself, the lower ones being open.
    // Read-only, so that console output fails and is reported.
    int handle = ::open("/dev/null", O_RDONLY);
    if (handle >= 0 && handle != stream) ::close(handle);
  }
}

void* obtain_zeroed_storage(std::size_t bytes) {
  // Large pages need an aligned start: map a little more and trim it.
  constexpr std::size_t large_page = std::size_t{2} << 20;
  // For 3 MiB, with the mapping starting 1 MiB past a large-page boundary: 5 MiB are mapped, head
  // is 1 MiB, and tail is 5 - 1 - 3 = 1 MiB.
  const std::size_t mapped = bytes + large_page;
  void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto* const first = static_cast<char*>(raw);
  const std::size_t head = (large_page - reinterpret_cast<std::uintptr_t>(first) % large_page) % large_page;
  char* const storage = first + head;
  if (head != 0) ::munmap(first, head);
  const std::size_t tail = mapped - head - bytes;
  if (tail != 0) ::munmap(storage + bytes, tail);
#ifdef MADV_HUGEPAGE
  (void)::madvise(storage, bytes, MADV_HUGEPAGE);  // a hint: small pages work too
#endif
  return storage;
}

// `bytes` must be the size given to obtain_zeroed_storage, as nothing else records the length.
void release_storage(void* storage, std::size_t bytes) {
  if (storage != nullptr) ::munmap(storage, bytes);
}

// With these signals ignored, a write to a broken pipe or past the file size limit returns EPIPE
// or EFBIG through write_file instead of ending the process.
void report_write_signals_as_errors() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

void set_arithmetic_mode() {
  std::fesetround(FE_TONEAREST);
  ::fedisableexcept(FE_ALL_EXCEPT);
  std::feclearexcept(FE_ALL_EXCEPT);
}

int signal_number(ConsoleEvent event) {
  switch (event) {
    case ConsoleEvent::control_c:
      return SIGINT;
    case ConsoleEvent::control_break:
      return SIGQUIT;
    case ConsoleEvent::window_close:
      return SIGHUP;
  }
  return SIGINT;
}

void block_console_interrupts() {
  sigset_t set = console_signal_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The handler runs in an ordinary thread, not in signal context, so it may take locks and
// allocate. The next signal is not collected until it returns.
void start_console_interrupt_thread(void (*handler)(ConsoleEvent)) {
  std::thread([handler] {
    sigset_t set = console_signal_set();
    for (;;) {
      int received = 0;
      if (::sigwait(&set, &received) != 0) continue;
      if (received == SIGINT) handler(ConsoleEvent::control_c);
      if (received == SIGQUIT) handler(ConsoleEvent::control_break);
      if (received == SIGHUP) handler(ConsoleEvent::window_close);
    }
  }).detach();
}

// _exit runs no atexit handlers or static destructors and flushes no stdio buffers, so output
// still held in them is lost.
void exit_process(int status) { ::_exit(status); }

}  // namespace adasmooth::platform
