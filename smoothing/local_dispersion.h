// The local dispersion of every sample on all threads: each window summed afresh, or exact sums carried as the window slides.
#pragma once

#include <cstdint>

#include "smoothing/exact_window_moments.h"

namespace adasmooth {

// How the two sums of a window, its values and then the squared deviations
// from its mean, are formed.
// - direct: each window summed afresh twice in the free grouping of
//   series_sums.h; the reference, and the faster for short windows.
// - exact: the window's sum and square sum carried exactly as it slides, the
//   mean mu = round(sum) / w as in the direct form, and sum((a - mu)^2) =
//   sum(a^2) - 2 mu sum(a) + w mu^2 formed exactly for that mu and rounded
//   once. Its cost per sample does not grow with the window. It differs from
//   the direct form only by the rounding that the direct form's sums add: the
//   exact form's sums are those of an exact grouping.
enum class DispersionMethod { direct, exact };

// The method for a run of half width M: exact for M >= this value.
inline constexpr std::int32_t exact_dispersion_half_width = 320;

inline DispersionMethod dispersion_method_for(std::int32_t half_width) {
  return half_width >= exact_dispersion_half_width ? DispersionMethod::exact
                                                   : DispersionMethod::direct;
}

// One call's local dispersion, to be filled in blocks of samples that may run
// on different threads: dispersion(i) = sqrt(SQ / (L(i) + R(i))) x (1 /
// noise_scale), SQ the square sum of the deviations of `y_adaptive` over the
// window i - L(i) .. i + R(i) from its mean. Every window must lie within
// 1..record_count. Each block starts its sums afresh at its first window, and
// every sample's result is the same however the samples are cut into blocks.
//
// A window holding an infinity or a NaN has a NaN dispersion, as in the direct
// form, where the deviation of the infinite sample is itself a NaN. Under the
// exact method a window whose exact sum rounds to an infinity is summed
// directly instead, and a series whose values span too many binary orders for
// the widest accumulator falls back to the direct method as a whole.
class LocalDispersion {
 public:
  LocalDispersion(DispersionMethod method, std::int32_t record_count, double noise_scale,
                  const double* y_adaptive, const std::int32_t* left_half_widths,
                  const std::int32_t* right_half_widths, int thread_count);

  // The method in use, after the fallback above.
  DispersionMethod method() const { return method_; }

  // Writes dispersion(first..last), 1 <= first <= last <= record_count.
  // `deviation_buffer` holds at least as many values as the longest window
  // of the block, or is null to let the block allocate its own.
  void fill(std::int64_t first, std::int64_t last, double* deviation_buffer,
            double* dispersion) const;

 private:
  DispersionMethod method_;
  std::int64_t record_count_;
  double reciprocal_;
  const double* y_adaptive_;
  const std::int32_t* left_;
  const std::int32_t* right_;
  std::int64_t longest_window_ = 1;
  MomentLayout layout_;
  int size_class_ = 0;
};

// Fills dispersion(1..record_count) with `method`, the samples cut into one
// contiguous block per thread. thread_count <= 0 takes the default number of
// threads. `deviation_buffer` (used by the first block; the others allocate
// their own where the direct method needs one) holds at least as many values
// as the longest window. The results have the same bits for every thread count.
void local_dispersion_in_parallel(DispersionMethod method, std::int32_t record_count,
                                  double noise_scale, const double* y_adaptive,
                                  const std::int32_t* left_half_widths,
                                  const std::int32_t* right_half_widths, double* deviation_buffer,
                                  double* dispersion, int thread_count = 0);

}  // namespace adasmooth
