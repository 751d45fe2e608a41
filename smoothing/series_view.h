// Positions from 1 on a series array, as the smoothing formulas number them, checked in debug builds.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "platform/thread_team.h"
#include "smoothing/series_sums.h"

namespace adasmooth {

// Sample `pos` of a series of `count` samples is element pos - 1 of `base`.
// Debug builds assert that every position lies within 1..count.
template <typename T>
class SeriesView {
 public:
  SeriesView(T* base, std::int64_t count) : base_(base), count_(count) {}

  T& operator()(std::int64_t pos) const {
    assert(pos >= 1 && pos <= count_);
    return base_[pos - 1];
  }

  // The elements from position `first` on; `length` of them must lie in 1..count.
  T* from(std::int64_t first, std::int64_t length) const {
    assert(length <= 0 || (first >= 1 && first + length - 1 <= count_));
    (void)length;
    return base_ + (first - 1);
  }

  std::int64_t count() const { return count_; }

 private:
  T* base_;
  std::int64_t count_;
};

// The sum of positions first..last of a series in increasing position; an
// empty range (last < first) is 0.
template <typename T>
[[gnu::always_inline]] inline double range_sum(const SeriesView<T>& series, std::int64_t first,
                                               std::int64_t last) {
  if (last < first) return 0.0;
  return ordered_sum(series.from(first, last - first + 1), last - first + 1);
}

// The window of sample i: first sample b(i) = i - L(i), last e(i) = i + R(i),
// length w(i) = L(i) + R(i) + 1.
struct Window {
  std::int64_t first;
  std::int64_t last;
  std::int64_t length;
};

inline Window window_of(const SeriesView<const std::int32_t>& left,
                        const SeriesView<const std::int32_t>& right, std::int64_t i) {
  return {i - left(i), i + right(i), std::int64_t{left(i)} + right(i) + 1};
}

// The positions first..last of block `block` of `blocks`: 1..count cut into
// nearly equal blocks, in order.
struct Block {
  std::int64_t first;
  std::int64_t last;
};
inline Block block_of(std::int64_t count, int block, int blocks) {
  return {count * block / blocks + 1, count * (block + 1) / blocks};
}

// The blocks that a per-sample step cuts n samples into: one per thread, at
// most thread_count, each long enough that starting a thread for it pays.
inline int block_count(std::int64_t n, int thread_count) {
  constexpr std::int64_t shortest_block = std::int64_t{1} << 15;
  return static_cast<int>(
      std::clamp<std::int64_t>(n / shortest_block, 1, std::max(thread_count, 1)));
}

// Runs body(b, block_of(count, b, blocks)) for every block b of 1..count on a
// team of `blocks` members, member m taking blocks m, m + team, ... in turn:
// each block on one thread, so that a result kept per block is the same for
// every team size.
template <class Body>
void for_each_block(std::int64_t count, int blocks, Body&& body) {
  platform::run_team(blocks, [&](int member, int team) {
    for (int b = member; b < blocks; b += team) body(b, block_of(count, b, blocks));
  });
}

}  // namespace adasmooth
