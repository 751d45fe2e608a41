// Zeroed storage from the system: every page faulted in on several threads stays zeroed and resident.
#include "platform/storage.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace adasmooth::platform {
namespace {

TEST(Storage, FaultingInTouchesEveryPageAndLeavesZeros) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  struct Row {
    std::size_t bytes;
    int threads;
  };
  // One thread, more threads than 2 MiB chunks, a count of 0 or below taken
  // as one, and sizes that end inside a page and inside a chunk.
  const Row rows[] = {{page, 1},
                      {3 * page + 5, 4},
                      {(std::size_t{5} << 20) + 17, 3},
                      {std::size_t{9} << 20, 16},
                      {std::size_t{2} << 20, 0},
                      {std::size_t{4} << 20, -2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.bytes << " bytes on " << row.threads << " threads");
    auto* const storage = static_cast<unsigned char*>(obtain_zeroed_storage(row.bytes));
    ASSERT_NE(storage, nullptr);
    fault_in_zeroed_storage(storage, row.bytes, row.threads);
    // mincore reports each page as resident without touching it.
    std::vector<unsigned char> resident((row.bytes + page - 1) / page);
    ASSERT_EQ(::mincore(storage, row.bytes, resident.data()), 0);
    std::size_t missing = 0;
    for (unsigned char r : resident) missing += (r & 1u) == 0 ? 1 : 0;
    EXPECT_EQ(missing, 0u);
    std::size_t nonzero = 0;
    for (std::size_t k = 0; k < row.bytes; ++k) nonzero += storage[k] != 0 ? 1 : 0;
    EXPECT_EQ(nonzero, 0u);
    release_storage(storage, row.bytes);
  }
}

}  // namespace
}  // namespace adasmooth::platform
