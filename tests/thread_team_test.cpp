// The thread team: every member once with its index, smaller teams, teams at once and nested, failures, signals and fork.
#include "platform/thread_team.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using adasmooth::platform::max_team_members;
using adasmooth::platform::run_team;

// What one team run saw: the size every member was told, how often each index
// ran, and on how many distinct threads.
struct TeamSeen {
  std::vector<int> sizes;
  std::vector<int> runs;
  std::vector<pthread_t> threads;
};

TeamSeen run_and_record(int asked) {
  TeamSeen seen;
  seen.sizes.assign(max_team_members, 0);
  seen.runs.assign(max_team_members, 0);
  seen.threads.assign(max_team_members, pthread_t{});
  run_team(asked, [&](int member, int members) {
    seen.sizes[static_cast<std::size_t>(member)] = members;
    ++seen.runs[static_cast<std::size_t>(member)];
    seen.threads[static_cast<std::size_t>(member)] = ::pthread_self();
  });
  return seen;
}

void expect_team_of(const TeamSeen& seen, int size) {
  for (int k = 0; k < max_team_members; ++k) {
    SCOPED_TRACE("member " + std::to_string(k));
    EXPECT_EQ(seen.runs[static_cast<std::size_t>(k)], k < size ? 1 : 0);
    if (k < size) {
      EXPECT_EQ(seen.sizes[static_cast<std::size_t>(k)], size);
    }
  }
  for (int a = 0; a < size; ++a)
    for (int b = a + 1; b < size; ++b)
      EXPECT_FALSE(::pthread_equal(seen.threads[static_cast<std::size_t>(a)],
                                   seen.threads[static_cast<std::size_t>(b)]))
          << "members " << a << " and " << b << " share a thread";
}

TEST(ThreadTeam, RunsEveryMemberOnceOnThreadsOfTheirOwn) {
  struct Row {
    int asked;
    int size;
  };
  const Row rows[] = {{1, 1}, {2, 2},   {3, 3},       {7, 7},   {15, 15},
                      {0, 1}, {-5, 1},  {256, 256},   {257, 256}, {1'000'000, 256}};
  for (const Row& row : rows) {
    SCOPED_TRACE("asked " + std::to_string(row.asked));
    const TeamSeen seen = run_and_record(row.asked);
    expect_team_of(seen, row.size);
    EXPECT_TRUE(::pthread_equal(seen.threads[0], ::pthread_self())) << "member 0 is the caller";
  }
}

TEST(ThreadTeam, KeepsItsIdleThreadsForTheNextTeam) {
  (void)run_and_record(6);
  const int started = adasmooth::platform::team_threads_started();
  for (int round = 0; round < 100; ++round) expect_team_of(run_and_record(6), 6);
  EXPECT_EQ(adasmooth::platform::team_threads_started(), started);
}

TEST(ThreadTeam, IsNoLargerThanTheLimit) {
  adasmooth::platform::set_team_member_limit(2);
  expect_team_of(run_and_record(7), 2);
  adasmooth::platform::set_team_member_limit(0);
  expect_team_of(run_and_record(7), 1);
  adasmooth::platform::set_team_member_limit(max_team_members);
  expect_team_of(run_and_record(7), 7);
}

// Teams led from several threads at once, each member leading a team of its
// own: every member of every team runs once. A member that waits for all the
// others of its team (as a pipeline's passes wait for each other) finishes,
// since the members run at once.
TEST(ThreadTeam, RunsTeamsFromSeveralThreadsAndInsideMembers) {
  std::atomic<long> inner_runs{0};
  std::vector<std::thread> leaders;
  for (int t = 0; t < 4; ++t) {
    leaders.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        std::atomic<int> arrived{0};
        run_team(5, [&](int, int members) {
          arrived.fetch_add(1);
          while (arrived.load() < members) std::this_thread::yield();
          run_team(3, [&](int, int) { inner_runs.fetch_add(1); });
        });
      }
    });
  }
  for (std::thread& leader : leaders) leader.join();
  // Each inner team is 3 or smaller when the pool is busy; never none.
  EXPECT_GE(inner_runs.load(), 4L * 50 * 5);
  EXPECT_LE(inner_runs.load(), 4L * 50 * 5 * 3);
}

TEST(ThreadTeam, ThrowsAMembersFailureOnTheCallingThread) {
  for (const int failing : {0, 3}) {
    SCOPED_TRACE("member " + std::to_string(failing) + " fails");
    std::atomic<int> finished{0};
    try {
      run_team(6, [&](int member, int) {
        if (member == failing) throw std::runtime_error("member " + std::to_string(member));
        ++finished;
      });
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "member " + std::to_string(failing));
    }
    EXPECT_EQ(finished.load(), 5) << "the other members still ran";
    expect_team_of(run_and_record(6), 6);
  }
}

// The team's threads take no signal, even when the thread that started them
// blocked none: only the threads that wait for signals may take one.
TEST(ThreadTeam, ThreadsBlockEverySignal) {
  std::atomic<int> unblocked{0};
  std::thread([&] {
    sigset_t none;
    ::sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    run_team(8, [&](int member, int) {
      if (member == 0) return;
      sigset_t mask;
      ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGPIPE})
        if (sigismember(&mask, signal) != 1) ++unblocked;
    });
  }).join();
  EXPECT_EQ(unblocked.load(), 0);
}

// Whether a child forked now runs a full team and ends with status 0.
bool child_runs_a_team() {
  const pid_t child = ::fork();
  if (child == 0) {
    std::atomic<int> runs{0};
    int size = 0;
    run_team(4, [&](int member, int members) {
      ++runs;
      if (member == 0) size = members;
    });
    ::_exit(runs.load() == 4 && size == 4 ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A fork leaves the child none of the pool's threads; the child's teams start
// threads of their own, also when another thread of the parent was leading a
// team as it forked.
TEST(ThreadTeam, WorksInAChildOfFork) {
  expect_team_of(run_and_record(4), 4);
  EXPECT_TRUE(child_runs_a_team());
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    while (!stop.load()) run_team(4, [](int, int) {});
  });
  for (int k = 0; k < 20; ++k) EXPECT_TRUE(child_runs_a_team()) << "fork " << k;
  stop.store(true);
  busy.join();
  expect_team_of(run_and_record(4), 4);
}

}  // namespace
