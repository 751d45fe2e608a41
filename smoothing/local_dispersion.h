// Internal to the smoothing core: the local dispersion's two methods and its blocks on several threads, for smoothing.h and the tests.
#pragma once

#include <cstdint>

#include "smoothing/exact_window_moments.h"
#include "smoothing/instruction_set.h"

namespace adasmooth {

// How the two sums of a window, its values and then the squared deviations
// from its mean, are formed.
// - direct: each window summed afresh twice in the free grouping of
//   series_sums.h; the reference, and the faster for short windows.
// - exact: the window's sum and square sum carried exactly as it slides, the
//   mean mu = round(sum) / w as in the direct form, and sum((a - mu)^2) =
//   sum(a^2) - 2 mu sum(a) + w mu^2 formed exactly for that mu and rounded
//   once. Its cost per sample does not grow with the window. It differs from
//   the direct form only by the rounding that the direct form's sums add (the
//   exact form's sums are those of an exact grouping), as long as no square
//   of a deviation falls below the normal range: the direct form rounds each
//   such square on the subnormal grid, or to zero, on its own. So the exact
//   method is taken only for series whose lowest set bit keeps every such
//   square normal (squares_stay_normal), and the direct one elsewhere.
enum class DispersionMethod { direct, exact };

// The method for a run of half width M: exact for M >= this value.
inline constexpr std::int32_t exact_dispersion_half_width = 320;

// Whether every nonzero deviation a - mu of the direct form, for any window of
// a series laid out as `layout`, has a square in the normal range. Every
// finite a is a multiple of 2^u (u = unit_exponent); a nonzero window sum is
// then at least 2^u in magnitude, rounded or not, so a nonzero mean mu =
// sum / w, w < 2^count_bits, is at least 2^(u - count_bits) and, unless it is
// subnormal, a multiple of 2^(u - count_bits - 52). A nonzero deviation, the
// difference of two such multiples rounded, is then at least 2^(u -
// count_bits - 52) and its square at least 2^(2 (u - count_bits - 52)), which
// must reach 2^-1022. A subnormal mean needs u < -1022 + count_bits and fails
// the test anyway.
inline bool squares_stay_normal(const MomentLayout& layout) {
  return 2 * (std::int64_t{layout.unit_exponent} - layout.count_bits - 52) >= -1022;
}

inline DispersionMethod dispersion_method_for(std::int32_t half_width) {
  return half_width >= exact_dispersion_half_width ? DispersionMethod::exact
                                                   : DispersionMethod::direct;
}

// One call's local dispersion, to be filled in blocks of samples that may run
// on different threads: dispersion(i) = sqrt(SQ / (L(i) + R(i))) x (1 /
// noise_scale), SQ the square sum of the deviations of `y_adaptive` over the
// window i - L(i) .. i + R(i) from its mean. Every window must lie within
// 1..sample_count. Each block starts its sums afresh at its first window, and
// every sample's result is the same however the samples are cut into blocks.
//
// A window holding an infinity or a NaN has a NaN dispersion, as in the direct
// form, where the deviation of the infinite sample is itself a NaN. Under the
// exact method a window whose exact sum rounds to an infinity is summed
// directly instead, and a series whose values span too many binary orders for
// the widest accumulator, or whose squares may leave the normal range, falls
// back to the direct method as a whole.
class LocalDispersion {
 public:
  // The direct sums run in the compiled form that `set` picks, which the
  // processor must run; every form gives the same bits.
  LocalDispersion(DispersionMethod method, std::int64_t sample_count, double noise_scale,
                  const double* y_adaptive, const std::int32_t* left_half_widths,
                  const std::int32_t* right_half_widths, int thread_count,
                  InstructionSet set = fastest_instruction_set());

  // The method in use, after the fallback above.
  DispersionMethod method() const { return method_; }

  // The longest window of the series: the values a deviation buffer holds.
  std::int64_t longest_window() const { return longest_window_; }

  // Writes dispersion(first..last), 1 <= first <= last <= sample_count, and
  // allocates nothing, so that blocks may run on any thread.
  // `deviation_buffer` holds longest_window() values, or, under the exact
  // method only, is null. A null buffer leaves the samples whose exact sum
  // rounds to an infinity unfinished, and the call returns false; a second
  // call on the block with a buffer finishes them. Otherwise true.
  bool fill(std::int64_t first, std::int64_t last, double* deviation_buffer,
            double* dispersion) const;

 private:
  DispersionMethod method_;
  std::int64_t sample_count_;
  double reciprocal_;
  const double* y_adaptive_;
  const std::int32_t* left_;
  const std::int32_t* right_;
  std::int64_t longest_window_ = 1;
  MomentLayout layout_;
  int size_class_ = 0;
  InstructionSet set_;
};

// Fills dispersion(1..sample_count) with `method` (or the direct method where
// the exact one falls back), the samples cut into one contiguous block per
// thread, at most thread_count >= 1 of them. The working storage is allocated
// before the threads start; a failed allocation throws std::bad_alloc on the
// calling thread. The results have the same bits for every thread count.
void local_dispersion_in_parallel(DispersionMethod method, std::int64_t sample_count,
                                  double noise_scale, const double* y_adaptive,
                                  const std::int32_t* left_half_widths,
                                  const std::int32_t* right_half_widths, double* dispersion,
                                  int thread_count);

}  // namespace adasmooth
