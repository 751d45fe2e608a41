// The sums of the smoothing core whose grouping is free: one lane grouping for the long ones, plain order for those a recurrence carries.
#pragma once

#include <cstdint>
#include <cstring>

namespace adasmooth {

// Every sum here starts from zero; a count <= 0 gives +0.0. The grouping of
// the additions is the only freedom these results have. The window sums and
// square sums of the local dispersion, N x (2M + 1) terms in all, use one
// grouping, a function of the count alone (never of the address or of the
// instruction set the caller was compiled for):
//
// - fewer than 4 terms are added in increasing position;
// - otherwise the terms go to 16 lanes, each a running sum from +0.0: while
//   16 or more terms remain, term k goes to lane k mod 16; of the rest, each
//   whole group of 4 goes to lanes 0..3 in order, and the last 0..3 terms go,
//   in increasing position, to a tail sum of their own from +0.0. Then with
//   quad q = lanes 4q..4q+3 taken lane by lane, t = (quad 0 + quad 1) +
//   (quad 2 + quad 3), and the sum is ((t0 + t1) + (t2 + t3)) + tail.
//
// So 16 independent chains of additions run at once instead of one, which
// compilers turn into four 4-wide vector additions per step; compiled with or
// without wide vectors, every lane performs the same additions in the same
// order and the result has the same bits. Against the plain order the result
// differs by rounding only: both lie within (count - 1) x 2^-53 x (the sum of
// the magnitudes) of the exact sum, and any sum of integer-valued terms whose
// partial sums stay below 2^53 is exact in both.

namespace sum_lanes {

// Four lanes, as one value for the compiler's vector extension. Values of
// this type never cross a function boundary by value: the calling convention
// for it changes with the instruction set.
using Quad = double __attribute__((vector_size(32)));

inline void add_quad(Quad& lanes, const double* terms) {
  Quad q;
  std::memcpy(&q, terms, sizeof q);
  lanes += q;
}

// The lane grouping above over terms 0..count-1. `quad_term(k, lanes)` adds
// terms k..k+3 to the four lanes; `term(k)` is term k on its own. Both must
// form every term with the same operations, so the two paths agree.
template <typename QuadTerm, typename Term>
[[gnu::always_inline]] inline double grouped_sum(std::int64_t count, QuadTerm quad_term,
                                                 Term term) {
  if (count < 4) {
    double sum = 0.0;
    for (std::int64_t k = 0; k < count; ++k) sum += term(k);
    return sum;
  }
  Quad q0 = {}, q1 = {}, q2 = {}, q3 = {};
  std::int64_t k = 0;
  for (; k + 16 <= count; k += 16) {
    quad_term(k, q0);
    quad_term(k + 4, q1);
    quad_term(k + 8, q2);
    quad_term(k + 12, q3);
  }
  for (; k + 4 <= count; k += 4) quad_term(k, q0);
  double tail = 0.0;
  for (; k < count; ++k) tail += term(k);
  const Quad t = (q0 + q1) + (q2 + q3);
  return ((t[0] + t[1]) + (t[2] + t[3])) + tail;
}

}  // namespace sum_lanes

// values[0] + values[1] + ... + values[count - 1], added in increasing
// position. For the sums that feed a recurrence (the head and tail sums of the
// centred average, every sum of the adaptive passes): a pass rebuilds each
// window sum from the previous mean, so a changed last bit in one such sum
// would be carried along the whole run of samples after it and grow far past
// the last bit; and these sums are too short or too rare to cost anything.
// Also for the noise-scale sums, single sweeps that lanes barely speed up.
inline double ordered_sum(const double* values, std::int64_t count) {
  double sum = 0.0;
  for (std::int64_t k = 0; k < count; ++k) sum += values[k];
  return sum;
}

// values[0] + values[1] + ... + values[count - 1], in the lane grouping.
[[gnu::always_inline]] inline double series_sum(const double* values, std::int64_t count) {
  return sum_lanes::grouped_sum(
      count,
      [values](std::int64_t k, sum_lanes::Quad& lanes) { sum_lanes::add_quad(lanes, values + k); },
      [values](std::int64_t k) { return values[k]; });
}

// The sum of the squared deviations d(k) x d(k), d(k) = values[k] - mean, each
// deviation and each product rounded first; d(k) is stored in deviations[k].
[[gnu::always_inline]] inline double squared_deviation_sum(const double* values, std::int64_t count,
                                                           double mean, double* deviations) {
  return sum_lanes::grouped_sum(
      count,
      [=](std::int64_t k, sum_lanes::Quad& lanes) {
        sum_lanes::Quad d;
        std::memcpy(&d, values + k, sizeof d);
        d -= mean;
        std::memcpy(deviations + k, &d, sizeof d);
        lanes += d * d;
      },
      [=](std::int64_t k) {
        const double d = values[k] - mean;
        deviations[k] = d;
        return d * d;
      });
}

// The sum of the squared offset-corrected residuals r = (y - a) - offset, in
// increasing position: one sweep over the series, as cheap in plain order as
// in lanes, and the noise scale it gives keeps its bits.
inline double residual_square_sum(const double* y, const double* a, std::int64_t count,
                                  double offset) {
  double sum = 0.0;
  for (std::int64_t k = 0; k < count; ++k) {
    const double r = (y[k] - a[k]) - offset;
    sum += r * r;
  }
  return sum;
}

}  // namespace adasmooth
