// The adaptive moving average, its noise scale and the local dispersion of every sample.
#pragma once

#include <cstdint>

namespace adasmooth {

// Receives the noise scale of a run as soon as it is known, before the local
// dispersion is computed from it: the caller decides where it goes.
class NoiseScaleSink {
 public:
  virtual void noise_scale_known(double noise_scale) = 0;

 protected:
  ~NoiseScaleSink() = default;
};

// Smooths `y_values` with a window of its own for every sample, narrowed toward
// the side where the centred average `y_centred` changes strongly, in
// `pass_count` passes; then hands the noise scale to `noise_sink` and fills
// `dispersion` with the local dispersion of every sample.
//
// `y_centred` is what centred_smooth(capacity, record_count, y_values,
// half_width, pass_count, y_centred) wrote; it is only read, and with
// pass_count <= 0 not at all (the centred average is then the signal itself).
// All four arrays are series arrays of `capacity` values, sample i at element
// i - 1, and `y_adaptive` and `dispersion` are distinct from the other arrays;
// samples 1..record_count of `y_adaptive` and `dispersion` are written.
// Arguments outside the domain (negative counts or widths, min_half_width >
// half_width, record_count > capacity) never make it touch an element outside
// 1..record_count: a negative half_width or record_count, or record_count >
// capacity, writes nothing at all and reports no noise scale; a negative
// min_half_width counts as 0; min_half_width > half_width lets windows grow to
// 2 x min_half_width + 1 samples within the series; pass_count <= 0 runs no pass,
// so the adaptive average is the signal itself.
void adaptive_smooth(std::int32_t capacity, std::int32_t record_count, std::int32_t half_width,
                     std::int32_t min_half_width, std::int32_t pass_count, const double* y_values,
                     const double* y_centred, double* y_adaptive, double* dispersion,
                     NoiseScaleSink& noise_sink);

}  // namespace adasmooth
