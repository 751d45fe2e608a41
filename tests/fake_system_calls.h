// A table of system calls for tests: each call takes the next fault planned for it, else goes to the system.
#pragma once

#include <cerrno>
#include <cstddef>
#include <deque>
#include <limits>
#include <tuple>
#include <type_traits>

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
  renameat,
  // The count of the kinds above; keep it last.
  kinds
};
inline constexpr int call_kinds = static_cast<int>(Call::kinds);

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

  // The fake of one entry of the table, of type Result(*)(Args...), for the
  // calls of kind `call`: with no fault planned it is the system's own call;
  // a fault fails it with its error (a close is made first and then fails)
  // or, for a read or a write, hands the system at most `at_most` bytes.
  template <Call call, auto member, typename Pointer>
  struct Entry;
  template <Call call, auto member, typename Result, typename... Args>
  struct Entry<call, member, Result (*)(Args...)> {
    static Result fake(Args... args) {
      const auto real = platform::real_system_calls().*member;
      Fault fault;
      const bool faulty = next_fault(call, fault);
      if constexpr (call == Call::close) {
        const Result result = real(args...);
        if (faulty && failing(fault)) return -1;
        return result;
      } else {
        if (faulty && failing(fault)) {
          if constexpr (std::is_pointer_v<Result>) {
            return nullptr;
          } else {
            return -1;
          }
        }
        if constexpr (call == Call::read || call == Call::write) {
          // The byte count is the third argument of both.
          std::tuple<Args...> arguments{args...};
          if (faulty && std::get<2>(arguments) > fault.at_most) std::get<2>(arguments) = fault.at_most;
          return std::apply(real, arguments);
        } else {
          return real(args...);
        }
      }
    }
  };

  template <Call call, auto member>
  static void fake_entry(platform::SystemCalls& table) {
    using Pointer = std::remove_reference_t<decltype(table.*member)>;
    table.*member = &Entry<call, member, Pointer>::fake;
  }

  // The system's table with an entry faked for every kind of Call.
  static platform::SystemCalls table() {
    using platform::SystemCalls;
    SystemCalls fake = platform::real_system_calls();
    fake_entry<Call::open, &SystemCalls::open>(fake);
    fake_entry<Call::read, &SystemCalls::read>(fake);
    fake_entry<Call::write, &SystemCalls::write>(fake);
    fake_entry<Call::close, &SystemCalls::close>(fake);
    fake_entry<Call::fstat, &SystemCalls::fstat>(fake);
    fake_entry<Call::stat, &SystemCalls::stat>(fake);
    fake_entry<Call::ftruncate, &SystemCalls::ftruncate>(fake);
    fake_entry<Call::getcwd, &SystemCalls::getcwd>(fake);
    fake_entry<Call::lstat, &SystemCalls::lstat>(fake);
    fake_entry<Call::readlink, &SystemCalls::readlink>(fake);
    fake_entry<Call::unlink, &SystemCalls::unlink>(fake);
    fake_entry<Call::fcntl_flags, &SystemCalls::fcntl_flags>(fake);
    fake_entry<Call::fdatasync, &SystemCalls::fdatasync>(fake);
    fake_entry<Call::renameat, &SystemCalls::renameat>(fake);
    return fake;
  }

  platform::ReplacedSystemCalls replaced_;
  std::deque<Fault> planned_[call_kinds];
  int counts_[call_kinds] = {};
  bool interrupted_[call_kinds] = {};
  bool interrupt_every_call_ = false;
};

}  // namespace adasmooth::testing
