// The whole computation in one call: the three steps in their order with storage of their own, or the gap-aware averages for a series with gaps.

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "smoothing/adaptive_steps.h"
#include "smoothing/gapped_smooth.h"
#include "smoothing/series_view.h"
#include "smoothing/smoothing.h"
#include "smoothing/thread_count.h"
#include "smoothing/working_storage.h"

namespace adasmooth {
namespace {

void check_parameters(std::size_t size, const SmoothingParameters& parameters,
                      const SmoothingOutputs& outputs) {
  if (outputs.centred.size() != size || outputs.adaptive.size() != size ||
      outputs.dispersion.size() != size)
    throw std::invalid_argument(
        "outputs.centred, outputs.adaptive and outputs.dispersion must hold as many samples as "
        "y_values");
  if (parameters.half_width < 0) throw std::invalid_argument("half_width must be 0 or more");
  if (parameters.min_half_width < 0 || parameters.min_half_width > parameters.half_width)
    throw std::invalid_argument("min_half_width must lie between 0 and half_width");
  if (parameters.pass_count < 1) throw std::invalid_argument("pass_count must be 1 or more");
  if (parameters.min_count < 1 ||
      parameters.min_count > 2 * std::int64_t{parameters.half_width} + 1)
    throw std::invalid_argument("min_count must lie between 1 and 2 x half_width + 1");
  if (parameters.nan_policy != NanPolicy::omit && parameters.nan_policy != NanPolicy::propagate)
    throw std::invalid_argument("nan_policy must be NanPolicy::omit or NanPolicy::propagate");
}

// Whether every sample is finite: a sweep of the whole series before the work
// starts, so it is cut into blocks over the threads once a series is long
// enough for that to pay (about 2% of a call on 2,000,000 samples on one).
bool all_finite(std::span<const double> values, int thread_count) {
  const auto finite_in = [values](std::size_t first, std::size_t end) {
    bool finite = true;
    for (std::size_t k = first; k < end; ++k) finite = finite && std::isfinite(values[k]);
    return finite;
  };
  constexpr std::size_t shortest_block = std::size_t{1} << 17;
  const std::size_t size = values.size();
  const int blocks = static_cast<int>(
      std::clamp<std::size_t>(size / shortest_block, 1, static_cast<std::size_t>(thread_count)));
  if (blocks == 1) return finite_in(0, size);
  std::vector<char> finite(static_cast<std::size_t>(blocks), 1);
  for_each_block(static_cast<std::int64_t>(size), blocks, [&](int b, const Block& block) {
    const bool finite_block =
        finite_in(static_cast<std::size_t>(block.first - 1), static_cast<std::size_t>(block.last));
    finite[static_cast<std::size_t>(b)] = finite_block ? 1 : 0;
  });
  return std::all_of(finite.begin(), finite.end(), [](char f) { return f != 0; });
}

// NaN at every output whose window holds fewer than min_count present
// samples; a sample is present unless gaps are omitted and it is a NaN.
void apply_min_count(std::span<const double> y_values, bool gaps_omitted,
                     const SmoothingParameters& parameters, const std::int32_t* left,
                     const std::int32_t* right, const SmoothingOutputs& outputs) {
  const auto n = static_cast<std::int64_t>(y_values.size());
  // Sample i of `up_to` counts the present samples among 1..i.
  WorkingArray<std::int64_t> counts = working_array<std::int64_t>(y_values.size());
  const SeriesView<std::int64_t> up_to(counts.get(), n);
  std::int64_t present = 0;
  for (std::int64_t i = 1; i <= n; ++i) {
    if (!(gaps_omitted && std::isnan(y_values[static_cast<std::size_t>(i - 1)]))) ++present;
    up_to(i) = present;
  }
  const auto present_in = [&](std::int64_t first, std::int64_t last) {
    return up_to(last) - (first == 1 ? 0 : up_to(first - 1));
  };
  const std::int64_t m = parameters.half_width;
  const std::int64_t least = parameters.min_count;
  constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
  for (std::int64_t i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    if (present_in(std::max<std::int64_t>(1, i - m), std::min(n, i + m)) < least)
      outputs.centred[k] = not_a_number;
    if (present_in(i - left[k], i + right[k]) < least) {
      outputs.adaptive[k] = not_a_number;
      outputs.dispersion[k] = not_a_number;
    }
  }
}

}  // namespace

AdaptiveResult smooth(std::span<const double> y_values, const SmoothingParameters& parameters,
                      const SmoothingOutputs& outputs, int thread_count) {
  const std::size_t size = y_values.size();
  check_parameters(size, parameters, outputs);
  const int threads = resolved_thread_count(thread_count);
  const std::int32_t m = parameters.half_width;
  const std::int32_t m_min = parameters.min_half_width;
  const std::int32_t p = parameters.pass_count;
  const bool omit = parameters.nan_policy == NanPolicy::omit;

  if (omit && !all_finite(y_values, threads)) {
    AdaptiveResult result(size, m);
    std::int32_t* const left = result.widths_.get();
    const NoiseScale scale = gapped_smooth(y_values, m, m_min, p, outputs.centred, outputs.adaptive,
                                           outputs.dispersion, left, left + size, threads);
    result.noise_scale_ = scale.noise_scale;
    result.residual_sigma_ = scale.residual_sigma;
    if (parameters.min_count > 1)
      apply_min_count(y_values, true, parameters, left, left + size, outputs);
    return result;
  }

  centred_smooth(y_values, m, p, outputs.centred, threads);
  // The dispersion output is the adaptive average's working storage until the
  // local dispersion fills it.
  AdaptiveResult result = adaptive_smooth(y_values, outputs.centred, m, m_min, p, outputs.adaptive,
                                          outputs.dispersion, threads);
  local_dispersion(result, outputs.adaptive, outputs.dispersion, threads);
  if (parameters.min_count > 1)
    apply_min_count(y_values, omit, parameters, result.left_half_widths().data(),
                    result.right_half_widths().data(), outputs);
  return result;
}

}  // namespace adasmooth
