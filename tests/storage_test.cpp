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
    std::size_t offset;  // of the first byte, in the first page
    std::size_t bytes;
    int threads;
  };
  // One thread, more threads than 2 MiB chunks, a count of 0 or below taken
  // as one, sizes that end inside a page and inside a chunk, and starts
  // inside a page, up to a storage of two bytes over a page boundary.
  const Row rows[] = {{0, page, 1},
                      {0, 3 * page + 5, 4},
                      {0, (std::size_t{5} << 20) + 17, 3},
                      {0, std::size_t{9} << 20, 16},
                      {0, std::size_t{2} << 20, 0},
                      {0, std::size_t{4} << 20, -2},
                      {page - 1, 2, 2},
                      {100, (std::size_t{2} << 20) - 50, 3},
                      {page / 2, (std::size_t{6} << 20) + page, 15}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.bytes << " bytes from " << row.offset << " on "
                                    << row.threads << " threads");
    auto* const storage = static_cast<unsigned char*>(obtain_zeroed_storage(row.bytes + page));
    ASSERT_NE(storage, nullptr);
    // Small pages, so that a page left out shows: a touch of a large page
    // would bring in its neighbours too.
    ASSERT_EQ(::madvise(storage, row.bytes + page, MADV_NOHUGEPAGE), 0);
    // From a place inside the first page, as in a buffer behind bytes it holds.
    unsigned char* const part = storage + row.offset;
    fault_in_storage(part, row.bytes, row.threads);
    // mincore reports each page as resident without touching it.
    const std::size_t pages = (row.offset + row.bytes + page - 1) / page;
    std::vector<unsigned char> resident(pages);
    ASSERT_EQ(::mincore(storage, pages * page, resident.data()), 0);
    std::size_t missing = 0;
    for (unsigned char r : resident) missing += (r & 1u) == 0 ? 1 : 0;
    EXPECT_EQ(missing, 0u);
    std::size_t nonzero = 0;
    for (std::size_t k = 0; k < row.bytes; ++k) nonzero += part[k] != 0 ? 1 : 0;
    EXPECT_EQ(nonzero, 0u);
    release_storage(storage, row.bytes + page);
  }
}

}  // namespace
}  // namespace adasmooth::platform
