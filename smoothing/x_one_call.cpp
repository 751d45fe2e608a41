// The whole computation on x in one call: the sample-based call on an exact grid, the calls on x elsewhere, and their gap-aware form for a series with gaps.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "smoothing/gapped_smooth.h"
#include "smoothing/thread_count.h"
#include "smoothing/working_storage.h"
#include "smoothing/x_windows.h"
#include "smoothing/x_windows_internal.h"

namespace adasmooth {
namespace {

void check_parameters(std::span<const double> x, std::size_t size,
                      const SmoothingParametersX& parameters, const SmoothingOutputs& outputs) {
  check_abscissa(x, size);
  if (outputs.centred.size() != size || outputs.adaptive.size() != size ||
      outputs.dispersion.size() != size)
    throw std::invalid_argument(
        "outputs.centred, outputs.adaptive and outputs.dispersion must hold as many samples as "
        "y_values");
  check_half_width(parameters.half_width);
  check_min_half_width(parameters.min_half_width, parameters.half_width);
  if (parameters.pass_count < 1) throw std::invalid_argument("pass_count must be 1 or more");
  if (parameters.min_count < 1) throw std::invalid_argument("min_count must be 1 or more");
  if (parameters.nan_policy != NanPolicy::omit && parameters.nan_policy != NanPolicy::propagate)
    throw std::invalid_argument("nan_policy must be NanPolicy::omit or NanPolicy::propagate");
}

// `length` / step as a count, when it is a whole number c with c x step ==
// length exactly (so that c steps are that length to the bit); none otherwise.
std::optional<std::int32_t> whole_steps(double length, double step) {
  const double count = length / step;
  if (!(count <= static_cast<double>(std::numeric_limits<std::int32_t>::max())) ||
      count != std::trunc(count) || count * step != length)
    return std::nullopt;
  return static_cast<std::int32_t>(count);
}

// Whether the centred windows are i - m .. i + m cut off at the ends.
bool windows_of_half_width(const std::int32_t* left, const std::int32_t* right, std::int64_t n,
                           std::int64_t m) {
  for (std::int64_t i = 1; i <= n; ++i) {
    if (left[i - 1] != std::min(m, i - 1) || right[i - 1] != std::min(m, n - i)) return false;
  }
  return true;
}

bool holds_nan(std::span<const double> values) {
  return std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
}

// NaN at every output whose window holds fewer than min_count present
// samples; a sample is present unless gaps are omitted and it is a NaN.
void apply_min_count(std::span<const double> y, bool gaps_omitted, std::int32_t min_count,
                     const std::int32_t* centred_left, const std::int32_t* centred_right,
                     const AdaptiveResultX& result, const SmoothingOutputs& outputs) {
  const auto n = static_cast<std::int64_t>(y.size());
  // up_to[i]: the present samples among 1..i.
  WorkingArray<std::int64_t> counts = working_array<std::int64_t>(y.size() + 1);
  std::int64_t* const up_to = counts.get();
  up_to[0] = 0;
  for (std::int64_t i = 1; i <= n; ++i) {
    const bool gap = gaps_omitted && std::isnan(y[static_cast<std::size_t>(i - 1)]);
    up_to[i] = up_to[i - 1] + (gap ? 0 : 1);
  }
  const auto present_in = [&](std::int64_t first, std::int64_t last) {
    return up_to[last] - up_to[first - 1];
  };
  constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
  for (std::int64_t i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    if (present_in(i - centred_left[k], i + centred_right[k]) < min_count)
      outputs.centred[k] = not_a_number;
    if (present_in(i - result.left_half_widths[k], i + result.right_half_widths[k]) < min_count) {
      outputs.adaptive[k] = not_a_number;
      outputs.dispersion[k] = not_a_number;
    }
  }
}

}  // namespace

AdaptiveResultX smooth_x(std::span<const double> x, std::span<const double> y_values,
                         const SmoothingParametersX& parameters, const SmoothingOutputs& outputs,
                         int thread_count) {
  const std::size_t size = y_values.size();
  check_parameters(x, size, parameters, outputs);
  const int threads = resolved_thread_count(thread_count);
  const auto n = static_cast<std::int64_t>(size);
  const double half_width = parameters.half_width;
  const double min_half_width = parameters.min_half_width;
  const std::int32_t p = parameters.pass_count;
  const bool omit = parameters.nan_policy == NanPolicy::omit;

  // The centred windows, which the grid test, the gaps and min_count need.
  WorkingArray<std::int32_t> widths;
  const auto centred_windows_found = [&] {
    if (!widths) {
      widths = working_array<std::int32_t>(2 * size);
      windows_within(x.data(), n, half_width, widths.get(), widths.get() + n, threads);
    }
    return widths.get();
  };

  AdaptiveResultX result;
  if (n >= 2 && equal_steps(x.data(), n)) {
    const double step = x[1] - x[0];
    const std::optional<std::int32_t> m = whole_steps(half_width, step);
    const std::optional<std::int32_t> m_min = whole_steps(min_half_width, step);
    if (m && m_min) {
      const std::int32_t* const left = centred_windows_found();
      if (windows_of_half_width(left, left + n, n, *m)) {
        // An exact grid: the sample-based call, min_count applied below
        // over the same windows (it may exceed 2M + 1 here).
        const AdaptiveResult sampled =
            smooth(y_values, {*m, *m_min, p, parameters.nan_policy, 1}, outputs, threads);
        result.noise_scale = sampled.noise_scale();
        result.residual_sigma = sampled.residual_sigma();
        result.half_width = half_width;
        result.min_half_width = min_half_width;
        result.median_step = step;
        result.half_width_in_steps = static_cast<double>(*m);
        result.left_half_widths.assign(sampled.left_half_widths().begin(),
                                       sampled.left_half_widths().end());
        result.right_half_widths.assign(sampled.right_half_widths().begin(),
                                        sampled.right_half_widths().end());
        if (parameters.min_count > 1)
          apply_min_count(y_values, omit, parameters.min_count, left, left + n, result, outputs);
        return result;
      }
    }
  }

  if (omit && holds_nan(y_values)) {
    const double* const y = y_values.data();
    const std::int32_t* const left = centred_windows_found();
    running_sum_passes(n, p, left, left + n, y, outputs.centred.data(), threads, y);
    // The dispersion output holds the change measure until it is filled.
    choose_windows_x(x.data(), n, outputs.centred.data(), half_width, min_half_width,
                     outputs.dispersion.data(), result, threads, left, left + n);
    running_sum_passes(n, p, result.left_half_widths.data(), result.right_half_widths.data(), y,
                       outputs.adaptive.data(), threads, y);
    const NoiseScale scale =
        gapped_noise_scale(y, outputs.adaptive.data(), n, result.half_width_in_steps, p);
    result.noise_scale = scale.noise_scale;
    result.residual_sigma = scale.residual_sigma;
    gapped_dispersion(y, outputs.adaptive.data(), n, result.left_half_widths.data(),
                      result.right_half_widths.data(), scale.noise_scale,
                      outputs.dispersion.data(), threads);
  } else if (!equal_steps(x.data(), n)) {
    // centred_smooth_x, adaptive_smooth_x and local_dispersion_x as they
    // run on uneven x, the centred windows found once for both averages.
    const double* const y = y_values.data();
    const std::int32_t* const left = centred_windows_found();
    running_sum_passes(n, p, left, left + n, y, outputs.centred.data(), threads);
    choose_windows_x(x.data(), n, outputs.centred.data(), half_width, min_half_width,
                     outputs.dispersion.data(), result, threads, left, left + n);
    running_sum_passes(n, p, result.left_half_widths.data(), result.right_half_widths.data(), y,
                       outputs.adaptive.data(), threads);
    noise_scale_x(y, outputs.adaptive.data(), n, p, result);
    local_dispersion_x(result, outputs.adaptive, outputs.dispersion, threads);
  } else {
    centred_smooth_x(x, y_values, half_width, p, outputs.centred, threads);
    // The dispersion output is the adaptive average's working storage until
    // the local dispersion fills it.
    result = adaptive_smooth_x(x, y_values, outputs.centred, half_width, min_half_width, p,
                               outputs.adaptive, outputs.dispersion, threads);
    local_dispersion_x(result, outputs.adaptive, outputs.dispersion, threads);
  }
  if (parameters.min_count > 1) {
    const std::int32_t* const left = centred_windows_found();
    apply_min_count(y_values, omit, parameters.min_count, left, left + n, result, outputs);
  }
  return result;
}

}  // namespace adasmooth
