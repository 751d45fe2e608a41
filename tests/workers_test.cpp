// The thread count from ADASMOOTH_THREADS: what is taken, and what falls back to the CPUs of the affinity mask.
#include "driver/workers.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "platform/console.h"

namespace {

using adasmooth::worker_count;
using adasmooth::worker_count_within;

TEST(WorkerCount, TakesAWholeNumberAndPassesOverAnythingElse) {
  struct Row {
    std::optional<std::string> setting;
    int expected;
  };
  const Row rows[] = {
      {std::nullopt, 15}, {"1", 1},      {"2", 2},    {"7", 7},
      {"007", 7},         {"256", 256},  {"257", 256}, {"0", 15},
      {"", 15},           {"-3", 15},    {"+3", 15},  {" 3", 15},
      {"3 ", 15},         {"three", 15}, {"3x", 15},  {"99999999999999999999", 256},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setting.value_or("(not set)"));
    EXPECT_EQ(worker_count(row.setting, 15), row.expected);
  }
  // A mask that the system could not count still leaves one thread; one
  // larger than the cap leaves the cap.
  EXPECT_EQ(worker_count(std::nullopt, 0), 1);
  EXPECT_EQ(worker_count(std::nullopt, 1000), 256);
}

// Under an address-space limit the count shrinks until the workers' stacks fit
// beside the run, whose own storage would otherwise be left short.
TEST(WorkerCount, FitsTheWorkersStacksIntoAnAddressSpaceLimit) {
  constexpr std::uint64_t mib = std::uint64_t{1} << 20;
  constexpr std::uint64_t per_count = 2 * (adasmooth::worker_stack_bytes + 64 * 1024);
  struct Row {
    int count;
    std::optional<std::uint64_t> limit;
    int expected;
  };
  const Row rows[] = {
      {15, std::nullopt, 15},                                 // no limit
      {15, 40 * mib, 1},                                      // not even the run fits
      {15, adasmooth::run_address_space, 1},                  // the run and no worker
      {15, adasmooth::run_address_space + per_count - 1, 1},  // one short of a second
      {15, adasmooth::run_address_space + per_count, 2},
      {15, adasmooth::run_address_space + 100 * per_count, 15},  // room to spare
      {0, std::nullopt, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.limit ? std::to_string(*row.limit) : "no limit");
    EXPECT_EQ(worker_count_within(row.count, row.limit), row.expected);
  }
}

// A series shorter than a worker's share runs on one thread, which starts
// none; longer ones take a thread per share, never more than there are.
TEST(WorkerCount, FollowsTheSeriesLength) {
  constexpr std::int64_t share = adasmooth::samples_per_worker;
  struct Row {
    std::int64_t records;
    int count;
    int expected;
  };
  const Row rows[] = {
      {0, 15, 1},         {1, 15, 1},        {100, 15, 1},    {share, 15, 1},    {share + 1, 15, 2},
      {6 * share, 15, 6}, {2000000, 15, 15}, {2000000, 1, 1}, {3 * share, 2, 2}, {-5, 15, 1},
      {2000000, 0, 1},    {2000000, 1000, 200}, {4000000, 1000, 256},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.records) + " records of " + std::to_string(row.count));
    EXPECT_EQ(adasmooth::fitted_thread_count(row.records, row.count), row.expected);
  }
}

// Other work's runnable tasks take processors away from the count; every
// processor busy leaves one thread.
TEST(WorkerCount, LeavesTheProcessorsThatOtherWorkKeepsBusy) {
  struct Row {
    int count;
    std::optional<int> others;
    int online;
    int expected;
  };
  const Row rows[] = {
      {15, 0, 15, 15}, {15, std::nullopt, 15, 15},
      {15, 5, 15, 10}, {15, 14, 15, 1},
      {15, 15, 15, 1}, {15, 200, 15, 1},
      {4, 8, 16, 4},   {8, 12, 16, 4},
      {2, 0, 64, 2},   {1, 0, 15, 1},
      {15, 0, 0, 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.count) + " with " +
                 (row.others ? std::to_string(*row.others) : "unknown") + " others on " +
                 std::to_string(row.online));
    EXPECT_EQ(adasmooth::worker_count_for_load(row.count, row.others, row.online), row.expected);
  }
}

// Whether the calling thread blocks every console interrupt.
bool blocks_console_interrupts() {
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  for (const adasmooth::platform::ConsoleSignal& row : adasmooth::platform::console_signals())
    if (sigismember(&mask, row.signal) != 1) return false;
  return true;
}

// Every thread of a team, from the start-up thread and from a thread it
// starts later (as the result writing does), blocks the interrupts: only the
// thread that waits for them may take one.
TEST(Workers, InheritTheBlockedConsoleInterrupts) {
  adasmooth::platform::block_console_interrupts();
  adasmooth::set_worker_count();
  std::atomic<int> unblocked{0};
  std::atomic<int> seen{0};
  const auto check_team = [&] {
    adasmooth::platform::run_team(4, [&](int, int) {
      ++seen;
      if (!blocks_console_interrupts()) ++unblocked;
    });
  };
  check_team();
  std::thread([&] { check_team(); }).join();
  EXPECT_EQ(seen.load(), 8);
  EXPECT_EQ(unblocked.load(), 0);
}

}  // namespace
