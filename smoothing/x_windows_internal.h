// Internal to the smoothing core: the argument checks and the window sweep that the calls on x share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace adasmooth {

// Throws std::invalid_argument unless x holds record_count finite, strictly
// increasing values, record_count < 2^31; the message names the first bad x[k].
void check_abscissa(std::span<const double> x, std::size_t record_count);

// Throws std::invalid_argument unless half_width is finite and >= 0.
void check_half_width(double half_width);

// Throws std::invalid_argument unless 0 <= min_half_width <= half_width.
void check_min_half_width(double min_half_width, double half_width);

// The centred windows of half_width over x(1..n), checked: left[i - 1] and
// right[i - 1] are the samples of sample i's window before and after it.
void windows_within(const double* x, std::int64_t n, double half_width, std::int32_t* left,
                    std::int32_t* right);

}  // namespace adasmooth
