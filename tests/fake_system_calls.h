// A table of system calls for tests: each call takes the next fault planned for it, else goes to the system.
#pragma once

#include <cerrno>
#include <cstddef>
#include <deque>
#include <limits>

#include "platform/system_calls.h"

namespace adasmooth::testing {

enum class Call {
  open,
  read,
  write,
  close,
  fstat,
  stat,
  ftruncate,
  getcwd,
  lstat,
  readlink,
  unlink,
  fcntl_flags,
  fdatasync,
  renameat
};
inline constexpr int call_kinds = 14;

// What one call does instead of the plain system call.
struct Fault {
  // Fail with this error. A close is made first and then fails, as Linux
  // releases the handle of a close that reports an error.
  int error = 0;
  // A read or write hands the system at most this many bytes: a short transfer.
  std::size_t at_most = std::numeric_limits<std::size_t>::max();
};

inline Fault fail_with(int error) { return {.error = error}; }
inline Fault transfer_at_most(std::size_t bytes) { return {.at_most = bytes}; }

// Installed in the program's table of system calls for its lifetime, which
// gets back the table it found when it goes. One at a time.
class FakeSystemCalls {
 public:
  FakeSystemCalls() : replaced_(table()) { active() = this; }
  ~FakeSystemCalls() { active() = nullptr; }
  FakeSystemCalls(const FakeSystemCalls&) = delete;
  FakeSystemCalls& operator=(const FakeSystemCalls&) = delete;

  // Appends a fault to those that the next calls of `call` take, in order.
  void plan(Call call, Fault fault) { planned_[index(call)].push_back(fault); }
  void plan(Call call, int times, Fault fault) {
    for (int i = 0; i < times; ++i) plan(call, fault);
  }

  // Every call but close fails with EINTR once before it is made. An
  // interrupted close is not made again and is reported (the handle is gone,
  // and what it had to write out may be lost): plan it as a fault of its own.
  void interrupt_every_call() { interrupt_every_call_ = true; }

  // How many times `call` was made, faults included.
  int count(Call call) const { return counts_[index(call)]; }

 private:
  static int index(Call call) { return static_cast<int>(call); }
  static FakeSystemCalls*& active() {
    static FakeSystemCalls* fake = nullptr;
    return fake;
  }

  // The fault that this call of `call` takes, if any.
  static bool next_fault(Call call, Fault& fault) {
    FakeSystemCalls& self = *active();
    const int i = index(call);
    ++self.counts_[i];
    if (self.interrupt_every_call_ && call != Call::close) {
      self.interrupted_[i] = !self.interrupted_[i];
      if (self.interrupted_[i]) {
        fault = fail_with(EINTR);
        return true;
      }
    }
    if (self.planned_[i].empty()) return false;
    fault = self.planned_[i].front();
    self.planned_[i].pop_front();
    return true;
  }

  // Fails with `fault.error` when it has one; the result of a failed call.
  static bool failing(const Fault& fault) {
    if (fault.error == 0) return false;
    errno = fault.error;
    return true;
  }

  static platform::SystemCalls table() {
    const platform::SystemCalls& real = platform::real_system_calls();
    platform::SystemCalls fake = real;
    fake.open = [](const char* path, int flags, mode_t mode) {
      Fault fault;
      if (next_fault(Call::open, fault) && failing(fault)) return -1;
      return platform::real_system_calls().open(path, flags, mode);
    };
    fake.read = [](int handle, void* buffer, std::size_t count) -> ssize_t {
      Fault fault;
      if (next_fault(Call::read, fault)) {
        if (failing(fault)) return -1;
        if (count > fault.at_most) count = fault.at_most;
      }
      return platform::real_system_calls().read(handle, buffer, count);
    };
    fake.write = [](int handle, const void* data, std::size_t count) -> ssize_t {
      Fault fault;
      if (next_fault(Call::write, fault)) {
        if (failing(fault)) return -1;
        if (count > fault.at_most) count = fault.at_most;
      }
      return platform::real_system_calls().write(handle, data, count);
    };
    fake.close = [](int handle) {
      Fault fault;
      const bool faulty = next_fault(Call::close, fault);
      const int result = platform::real_system_calls().close(handle);
      if (faulty && failing(fault)) return -1;
      return result;
    };
    fake.fstat = [](int handle, struct stat* status) {
      Fault fault;
      if (next_fault(Call::fstat, fault) && failing(fault)) return -1;
      return platform::real_system_calls().fstat(handle, status);
    };
    fake.stat = [](const char* path, struct stat* status) {
      Fault fault;
      if (next_fault(Call::stat, fault) && failing(fault)) return -1;
      return platform::real_system_calls().stat(path, status);
    };
    fake.ftruncate = [](int handle, off_t size) {
      Fault fault;
      if (next_fault(Call::ftruncate, fault) && failing(fault)) return -1;
      return platform::real_system_calls().ftruncate(handle, size);
    };
    fake.getcwd = [](char* buffer, std::size_t size) -> char* {
      Fault fault;
      if (next_fault(Call::getcwd, fault) && failing(fault)) return nullptr;
      return platform::real_system_calls().getcwd(buffer, size);
    };
    fake.lstat = [](const char* path, struct stat* status) {
      Fault fault;
      if (next_fault(Call::lstat, fault) && failing(fault)) return -1;
      return platform::real_system_calls().lstat(path, status);
    };
    fake.readlink = [](const char* path, char* buffer, std::size_t size) -> ssize_t {
      Fault fault;
      if (next_fault(Call::readlink, fault) && failing(fault)) return -1;
      return platform::real_system_calls().readlink(path, buffer, size);
    };
    fake.unlink = [](const char* path) {
      Fault fault;
      if (next_fault(Call::unlink, fault) && failing(fault)) return -1;
      return platform::real_system_calls().unlink(path);
    };
    fake.fcntl_flags = [](int handle, int command, int argument) {
      Fault fault;
      if (next_fault(Call::fcntl_flags, fault) && failing(fault)) return -1;
      return platform::real_system_calls().fcntl_flags(handle, command, argument);
    };
    fake.fdatasync = [](int handle) {
      Fault fault;
      if (next_fault(Call::fdatasync, fault) && failing(fault)) return -1;
      return platform::real_system_calls().fdatasync(handle);
    };
    fake.renameat = [](int from_folder, const char* from, int to_folder, const char* to) {
      Fault fault;
      if (next_fault(Call::renameat, fault) && failing(fault)) return -1;
      return platform::real_system_calls().renameat(from_folder, from, to_folder, to);
    };
    fake.fdatasync = [](int handle) {
      Fault fault;
      if (next_fault(Call::fdatasync, fault) && failing(fault)) return -1;
      return platform::real_system_calls().fdatasync(handle);
    };
    fake.renameat = [](int from_folder, const char* from, int to_folder, const char* to) {
      Fault fault;
      if (next_fault(Call::renameat, fault) && failing(fault)) return -1;
      return platform::real_system_calls().renameat(from_folder, from, to_folder, to);
    };
    return fake;
  }

  platform::ReplacedSystemCalls replaced_;
  std::deque<Fault> planned_[call_kinds];
  int counts_[call_kinds] = {};
  bool interrupted_[call_kinds] = {};
  bool interrupt_every_call_ = false;
};

}  // namespace adasmooth::testing
