// The thread count from ADASMOOTH_THREADS: what is taken, and what falls back to the CPUs of the affinity mask.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "driver/workers.h"

namespace {

using adasmooth::worker_count;

TEST(WorkerCount, TakesAWholeNumberAndPassesOverAnythingElse) {
  struct Row {
    std::optional<std::string> setting;
    int expected;
  };
  const Row rows[] = {
      {std::nullopt, 15}, {"1", 1},      {"2", 2},    {"7", 7},     {"007", 7},  {"256", 256},
      {"257", 15},        {"0", 15},     {"", 15},    {"-3", 15},   {"+3", 15},  {" 3", 15},
      {"3 ", 15},         {"three", 15}, {"3x", 15},  {"99999999999999999999", 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setting.value_or("(not set)"));
    EXPECT_EQ(worker_count(row.setting, 15), row.expected);
  }
  // A mask that the system could not count still leaves one thread.
  EXPECT_EQ(worker_count(std::nullopt, 0), 1);
}

}  // namespace
