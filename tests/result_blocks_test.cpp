// The writes of the two results in the order of the record-by-record loop.
#include "driver/result_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace adasmooth {
namespace {

// The writes that the record-by-record loop makes: each sample's record taken
// by file 1 and then file 2, a channel writing its full block before a record
// that does not fit (or every record at once when it holds `per_write` 0),
// file 1 writing what it holds before file 2's first write, and the closing.
std::vector<ResultWrite> writes_of_the_loop(std::int64_t n, std::int64_t per1, std::int64_t per2) {
  const std::int64_t per[2] = {per1, per2};
  std::int64_t start[2] = {0, 0};
  std::int64_t held[2] = {0, 0};
  bool first_written = false;
  std::vector<ResultWrite> writes;
  const auto write_held = [&](int k, std::int64_t at) {
    writes.push_back({k + 1, start[k], held[k], at});
    start[k] += held[k];
    held[k] = 0;
    if (k == 0) first_written = true;
  };
  for (std::int64_t s = 0; s < n; ++s) {
    for (int k = 0; k < 2; ++k) {
      const bool writes_now = per[k] == 0 || held[k] == per[k];
      if (writes_now && k == 1 && !first_written && held[0] > 0) write_held(0, s);
      if (per[k] > 0 && held[k] == per[k]) write_held(k, s);
      ++held[k];
      if (per[k] == 0) write_held(k, s);
    }
  }
  for (int k = 0; k < 2; ++k) {
    if (held[k] > 0) write_held(k, n);
  }
  return writes;
}

TEST(ResultWrites, ComeInTheOrderOfTheRecordByRecordLoop) {
  for (std::int64_t n : {0, 1, 2, 3, 5, 6, 7, 12, 13, 30}) {
    for (std::int64_t per1 : {0, 1, 2, 5, 7}) {
      for (std::int64_t per2 : {0, 1, 3, 4, 5}) {
        SCOPED_TRACE(::testing::Message() << "n " << n << ", per write " << per1 << " and " << per2);
        const std::vector<ResultWrite> expected = writes_of_the_loop(n, per1, per2);
        ResultWrites writes(n, per1, per2);
        std::vector<ResultWrite> made;
        while (const std::optional<ResultWrite> write = writes.next()) made.push_back(*write);
        ASSERT_EQ(made.size(), expected.size());
        std::int64_t most_held = 0;
        for (std::size_t k = 0; k < made.size(); ++k) {
          SCOPED_TRACE(k);
          const ResultWrite& a = made[k];
          const ResultWrite& b = expected[k];
          EXPECT_EQ(std::tie(a.channel, a.first, a.count, a.at),
                    std::tie(b.channel, b.first, b.count, b.at));
          most_held = std::max(most_held, a.count);
        }
        EXPECT_LE(most_held, writes.most_held());
        if (n > 0) {
          EXPECT_EQ(made.front().channel, 1) << "file 2 is written before file 1";
        }
      }
    }
  }
}

}  // namespace
}  // namespace adasmooth
