// The pool of team threads on POSIX: started with pthreads, woken through futexes, started afresh after fork.
#include "platform/thread_team.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

namespace adasmooth::platform {
namespace {

// How long a leader that has done its own share spins for the rest of its
// team before it sleeps in the system: the shares are cut even, so the others
// are most often a few microseconds behind. An idle pool thread does not spin
// at all: the program starts some hundred teams in a run (one per block of
// result records), and each spin of every idle thread would be taken from
// the work of the others and of the machine (docs/performance.md, Threads,
// has the figures).
constexpr std::int64_t leader_spin_nanoseconds = 20'000;
constexpr std::int64_t idle_spin_nanoseconds = 0;

// The most pool threads at once, for all teams together: a few teams of the
// largest size.
constexpr int max_pool_threads = 4 * max_team_members;

std::int64_t now_nanoseconds() {
  struct timespec now;
  (void)::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
  (void)::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
                  nullptr, nullptr, 0);
}

void futex_wake(std::atomic<std::uint32_t>& word) {
  (void)::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1,
                  nullptr, nullptr, 0);
}

// Waits until `word` no longer holds `value`: a spin of at most
// `spin_nanoseconds`, then asleep.
// `sleeping` tells the other side to wake it. Both sides use sequentially
// consistent order on the word and the flag, so that either the waiter sees
// the new value or the other side sees the flag.
void wait_while_equal(std::atomic<std::uint32_t>& word, std::uint32_t value,
                      std::atomic<std::uint32_t>& sleeping, std::int64_t spin_nanoseconds) {
  if (word.load(std::memory_order_acquire) != value) return;
  if (spin_nanoseconds > 0) {
    const std::int64_t start = now_nanoseconds();
    for (int spin = 1;; ++spin) {
      pause();
      if (word.load(std::memory_order_acquire) != value) return;
      if (spin % 64 == 0 && now_nanoseconds() - start > spin_nanoseconds) break;
    }
  }
  sleeping.store(1, std::memory_order_seq_cst);
  while (word.load(std::memory_order_seq_cst) == value) futex_wait(word, value);
  sleeping.store(0, std::memory_order_relaxed);
}

void store_and_wake(std::atomic<std::uint32_t>& word, std::uint32_t value,
                    std::atomic<std::uint32_t>& sleeping) {
  word.store(value, std::memory_order_seq_cst);
  if (sleeping.load(std::memory_order_seq_cst) != 0) futex_wake(word);
}

// One pool thread and its mailbox. `assigned` counts the work given to it,
// `completed` the work it has finished; the leader that holds it writes the
// work before it raises `assigned`, and reads `failure` after it sees
// `completed` reach it.
struct alignas(64) Worker {
  std::atomic<std::uint32_t> assigned{0};
  std::atomic<std::uint32_t> worker_sleeping{0};
  alignas(64) std::atomic<std::uint32_t> completed{0};
  std::atomic<std::uint32_t> leader_sleeping{0};
  MemberWork work = nullptr;
  void* context = nullptr;
  int member = 0;
  int members = 1;
  std::exception_ptr failure;
};

void* worker_main(void* argument) {
  Worker& worker = *static_cast<Worker*>(argument);
  std::uint32_t seen = 0;
  for (;;) {
    wait_while_equal(worker.assigned, seen, worker.worker_sleeping, idle_spin_nanoseconds);
    seen = worker.assigned.load(std::memory_order_acquire);
    try {
      worker.work(worker.context, worker.member, worker.members);
    } catch (...) {
      worker.failure = std::current_exception();
    }
    store_and_wake(worker.completed, seen, worker.leader_sleeping);
  }
}

// The pool: its threads, the idle ones among them. Never destroyed, so that
// threads still asleep in it at the process's end touch nothing released.
struct Pool {
  std::mutex mutex;
  std::vector<Worker*> idle;
  int started = 0;
  // In a child of fork, the mailboxes of the parent's threads, which the
  // child does not have: kept, never reused, so that nothing released is
  // ever touched.
  std::vector<Worker*> left_behind;
  std::vector<Worker*> all;
  // Raised in a child of fork, whose pool starts afresh.
  std::uint64_t generation = 0;
};

Pool& pool();

void lock_before_fork() { pool().mutex.lock(); }
void unlock_after_fork_in_parent() { pool().mutex.unlock(); }
// Only the forking thread lives on in the child: none of the pool's threads
// does. The forking thread holds the lock (lock_before_fork).
void start_afresh_in_child() {
  Pool& p = pool();
  p.left_behind.insert(p.left_behind.end(), p.all.begin(), p.all.end());
  p.all.clear();
  p.idle.clear();
  p.started = 0;
  ++p.generation;
  p.mutex.unlock();
}

Pool& pool() {
  static Pool* const the_pool = [] {
    auto* created = new Pool;
    (void)::pthread_atfork(lock_before_fork, unlock_after_fork_in_parent, start_afresh_in_child);
    return created;
  }();
  return *the_pool;
}

// Starts one pool thread with every signal blocked; nullptr when the system
// refuses. Called with the pool's lock held.
Worker* start_worker(Pool& p) {
  if (p.started >= max_pool_threads) return nullptr;
  auto* worker = new (std::nothrow) Worker;
  if (worker == nullptr) return nullptr;
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) {
    delete worker;
    return nullptr;
  }
  (void)::pthread_attr_setstacksize(&attributes, team_stack_bytes);  // refused: the default size
  (void)::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  sigset_t all_signals, kept;
  ::sigfillset(&all_signals);
  ::pthread_sigmask(SIG_SETMASK, &all_signals, &kept);
  pthread_t handle;
  const int error = ::pthread_create(&handle, &attributes, worker_main, worker);
  ::pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  ::pthread_attr_destroy(&attributes);
  if (error != 0) {
    delete worker;
    return nullptr;
  }
  ++p.started;
  p.all.push_back(worker);
  return worker;
}

thread_local int this_threads_team_size = 1;

std::atomic<int> member_limit{max_team_members};

}  // namespace

void run_team(int members, MemberWork work, void* context) {
  members = std::clamp(members, 1, member_limit.load(std::memory_order_relaxed));
  if (members == 1) {
    work(context, 0, 1);
    return;
  }
  Worker* team[max_team_members - 1];
  int helpers = 0;
  std::uint64_t generation = 0;
  {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    generation = p.generation;
    while (helpers < members - 1 && !p.idle.empty()) {
      team[helpers++] = p.idle.back();
      p.idle.pop_back();
    }
    while (helpers < members - 1) {
      Worker* started = start_worker(p);
      if (started == nullptr) break;
      team[helpers++] = started;
    }
  }
  const int size = helpers + 1;
  std::uint32_t given[max_team_members - 1];
  for (int k = 0; k < helpers; ++k) {
    Worker& worker = *team[k];
    worker.work = work;
    worker.context = context;
    worker.member = k + 1;
    worker.members = size;
    worker.failure = nullptr;
    given[k] = worker.assigned.load(std::memory_order_relaxed) + 1;
    store_and_wake(worker.assigned, given[k], worker.worker_sleeping);
  }
  std::exception_ptr failure;
  try {
    work(context, 0, size);
  } catch (...) {
    failure = std::current_exception();
  }
  for (int k = 0; k < helpers; ++k) {
    Worker& worker = *team[k];
    // `completed` holds the previous work's count until this work is done.
    wait_while_equal(worker.completed, given[k] - 1, worker.leader_sleeping,
                     leader_spin_nanoseconds);
    if (!failure && worker.failure) failure = worker.failure;
    worker.failure = nullptr;
  }
  {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    // A child of a fork made since the team started has none of these threads.
    if (p.generation == generation) p.idle.insert(p.idle.end(), team, team + helpers);
  }
  if (failure) std::rethrow_exception(failure);
}

int team_threads_started() {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  return p.started;
}

void set_team_member_limit(int most) {
  member_limit.store(std::clamp(most, 1, max_team_members), std::memory_order_relaxed);
}

int default_team_size() { return this_threads_team_size; }

void set_default_team_size(int members) {
  this_threads_team_size = std::clamp(members, 1, max_team_members);
}

}  // namespace adasmooth::platform
