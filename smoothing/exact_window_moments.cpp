// The fixed-point layout of a series for its exact window sums, and the single rounding of a wide integer to double.
#include "smoothing/exact_window_moments.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <vector>

#include "platform/thread_team.h"
#include "smoothing/series_view.h"

namespace adasmooth {

MomentLayout moment_layout(const double* values, std::int64_t count, std::int64_t longest_window,
                           int thread_count) {
  // The lowest set bit and the bit just above the highest of every finite
  // nonzero value, as exponents of two.
  // One block of the series per thread, each with its own extremes, which
  // combine in any order. A block is long enough that its thread pays.
  constexpr std::int64_t shortest_block = std::int64_t{1} << 15;
  const int blocks = static_cast<int>(
      std::clamp<std::int64_t>(count / shortest_block, 1, std::max(thread_count, 1)));
  std::vector<int> block_lowest(static_cast<std::size_t>(blocks), INT_MAX);
  std::vector<int> block_highest(static_cast<std::size_t>(blocks), INT_MIN);
  for_each_block(count, blocks, [&](int b, const Block& block) {
    int low = INT_MAX;
    int high = INT_MIN;
    for (std::int64_t k = block.first - 1; k < block.last; ++k) {
      const DoubleParts parts = double_parts(values[k]);
      if (!parts.finite || parts.significand == 0) continue;
      low = std::min(low, parts.exponent + std::countr_zero(parts.significand));
      high = std::max(high, parts.exponent + static_cast<int>(std::bit_width(parts.significand)));
    }
    block_lowest[static_cast<std::size_t>(b)] = low;
    block_highest[static_cast<std::size_t>(b)] = high;
  });
  const int lowest = *std::min_element(block_lowest.begin(), block_lowest.end());
  const int highest = *std::max_element(block_highest.begin(), block_highest.end());
  MomentLayout layout;
  if (lowest <= highest) {
    layout.unit_exponent = lowest;
    layout.value_bits = highest - lowest;
  }
  layout.count_bits = static_cast<std::int32_t>(
      std::bit_width(static_cast<std::uint64_t>(std::max<std::int64_t>(longest_window, 1))));
  return layout;
}

int moment_size_class(const MomentLayout& layout) {
  // WindowMoments<C, 2C, 2C + 3>: the signed sum needs value_bits + count_bits
  // + 1 bits in C limbs; then the square sum fits 2C limbs, and the work of
  // square_deviation_sum, which shifts by up to count_bits + 52 more bits on
  // each factor for a mean whose lowest bit lies below the unit, fits 2C + 3.
  const std::int64_t bits = std::int64_t{layout.value_bits} + layout.count_bits + 1;
  const std::int64_t size_class = (bits + 63) / 64;
  return size_class <= max_moment_size_class
             ? static_cast<int>(std::max<std::int64_t>(size_class, 1))
             : 0;
}

namespace wide {

double round_scaled(const Limb* x, int n, int scale) {
  int top = n - 1;
  while (top >= 0 && x[top] == 0) --top;
  if (top < 0) return 0.0;
  // The value has `length` bits; its highest is worth 2^(length - 1 + scale).
  const int length = 64 * top + static_cast<int>(std::bit_width(x[top]));
  // Bits kept: 53, fewer where the result is subnormal.
  const int keep = std::min(53, length + scale + 1074);
  if (keep < 0) return 0.0;  // below half the smallest subnormal
  const int drop = length - keep;
  std::uint64_t q;
  if (drop <= 0) {
    q = x[0] << -drop;  // length <= 53: the whole value is in x[0]
  } else {
    const int index = drop >> 6;
    const int r = drop & 63;
    // With keep = 0 no bit is kept and `index` may lie past the top limb.
    q = index < n ? x[index] >> r : 0;
    if (r != 0 && index + 1 < n) q |= x[index + 1] << (64 - r);
    if (keep < 64) q &= (std::uint64_t{1} << keep) - 1;
    const int half_at = drop - 1;
    const bool half = ((x[half_at >> 6] >> (half_at & 63)) & 1) != 0;
    bool sticky = (x[half_at >> 6] & ((std::uint64_t{1} << (half_at & 63)) - 1)) != 0;
    for (int k = 0; k < (half_at >> 6) && !sticky; ++k) sticky = x[k] != 0;
    if (half && (sticky || (q & 1) != 0)) ++q;
  }
  // q x 2^low is the rounded value; q <= 2^53, or <= 2^52 when subnormal.
  int low = drop + scale;
  if (keep < 53) return std::bit_cast<double>(q);  // low = -1074: the subnormal grid
  if (q == std::uint64_t{1} << 53) {
    q >>= 1;
    ++low;
  }
  const int biased = low + 52 + 1023;
  if (biased >= 2047) return std::bit_cast<double>(std::uint64_t{0x7ff} << 52);
  return std::bit_cast<double>((static_cast<std::uint64_t>(biased) << 52) |
                               (q & ((std::uint64_t{1} << 52) - 1)));
}

}  // namespace wide
}  // namespace adasmooth
