// Smooths two series through the installed package and checks what a user relies on; exits 1 on the first fault.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <vector>

#include <adasmooth/smoothing.h>

namespace {

int faults = 0;

void expect(bool condition, const char* what) {
  if (!condition) {
    std::printf("FAIL %s\n", what);
    ++faults;
  }
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (std::bit_cast<std::uint64_t>(a[k]) != std::bit_cast<std::uint64_t>(b[k])) return false;
  return true;
}

}  // namespace

int main() {
  using namespace adasmooth;
  // 8 zeros, 8 tens, 8 zeros with M = 2, Mmin = 0, P = 1: no window straddles
  // a step, so the adaptive average is the signal and every residual is 0.
  std::vector<double> step(24, 0.0);
  for (int i = 8; i < 16; ++i) step[static_cast<std::size_t>(i)] = 10.0;
  std::vector<double> centred(24), adaptive(24), dispersion(24);
  centred_smooth(step, 2, 1, centred);
  const AdaptiveResult result = adaptive_smooth(step, centred, 2, 0, 1, adaptive, dispersion);
  local_dispersion(result, adaptive, dispersion, 0);
  expect(same_bits(adaptive, step), "the step series is its own adaptive average");
  expect(result.noise_scale() == 0.0 && result.residual_sigma() == 0.0, "no noise in the steps");
  expect(result.left_half_widths().size() == 24 && result.left_half_widths()[0] == 0,
         "the first window starts at the first sample");
  bool all_nan = true;
  for (double d : dispersion) all_nan = all_nan && std::isnan(d);
  expect(all_nan, "a zero noise scale gives NaN dispersions");

  // A noisy series: the same bits on one thread and on several.
  std::vector<double> noisy(5000);
  std::uint32_t state = 12345;
  for (std::size_t k = 0; k < noisy.size(); ++k) {
    state = state * 1664525u + 1013904223u;
    noisy[k] = 5.0 * static_cast<double>((k / 700) % 2) + static_cast<double>(state >> 8) * 0x1p-24;
  }
  std::vector<double> c(5000), a(5000), one(5000), many(5000);
  centred_smooth(noisy, 40, 3, c);
  const AdaptiveResult noisy_result = adaptive_smooth(noisy, c, 40, 4, 3, a, one);
  local_dispersion(noisy_result, a, one, 1);
  local_dispersion(noisy_result, a, many, 3);
  expect(same_bits(one, many), "every thread count gives the same bits");
  expect(std::isfinite(noisy_result.noise_scale()) && noisy_result.noise_scale() > 0.0,
         "a finite noise scale");
  expect(default_thread_count() >= 1, "a default thread count");

  // The one call: the three steps' bits, with its own working storage.
  std::vector<double> c1(5000), a1(5000), d1(5000);
  const AdaptiveResult summary =
      smooth(noisy, {.half_width = 40, .min_half_width = 4, .pass_count = 3},
             {.centred = c1, .adaptive = a1, .dispersion = d1});
  expect(same_bits(c1, c) && same_bits(a1, a) && same_bits(d1, one), "one call, three steps' bits");
  expect(summary.noise_scale() == noisy_result.noise_scale(), "one call, the same noise scale");
  expect(summary.left_half_widths()[4000] == noisy_result.left_half_widths()[4000],
         "one call, the same windows");
  // A gap is left out of every window: its neighbours' means stay finite.
  noisy[2500] = std::numeric_limits<double>::quiet_NaN();
  smooth(noisy, {.half_width = 40, .min_half_width = 4, .pass_count = 3},
         {.centred = c1, .adaptive = a1, .dispersion = d1});
  expect(std::isfinite(c1[2500]) && std::isfinite(a1[4999]), "a gap is filled, not spread");

  bool refused = false;
  try {
    (void)adaptive_smooth(noisy, c, 4, 40, 3, a, one);
  } catch (const std::invalid_argument&) {
    refused = true;
  }
  expect(refused, "a lower bound above the half width is refused");

  if (faults == 0) std::printf("ok: noise scale %.17g\n", noisy_result.noise_scale());
  return faults == 0 ? 0 : 1;
}
