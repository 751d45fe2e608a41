// Test fixtures of the smoothing core: guarded series arrays, exact double comparison, direct window means.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/thread_team.h"

namespace adasmooth::testing {

// The bit pattern and the value of a double, so a failure shows both.
inline std::string hex(double value) {
  char text[64] = "0x";
  auto end = std::to_chars(text + 2, text + 32, std::bit_cast<std::uint64_t>(value), 16).ptr;
  *end++ = ' ';
  *end++ = '(';
  end = std::to_chars(end, text + 62, value, std::chars_format::hex).ptr;
  *end++ = ')';
  return std::string(text, end);
}

// A quiet NaN with a payload of its own: no arithmetic result carries it unless it
// was read, and a position that still holds it was never written.
inline const double sentinel = std::bit_cast<double>(std::uint64_t{0x7ff8'dead'beef'0001});

inline bool is_sentinel(double value) {
  return std::bit_cast<std::uint64_t>(value) == std::bit_cast<std::uint64_t>(sentinel);
}

// A series array of `capacity` values with guard elements on both sides, every
// element the sentinel until set: positions 1..values.size() take `values`.
class GuardedSeries {
 public:
  static constexpr int guard = 16;

  explicit GuardedSeries(int capacity, const std::vector<double>& values = {})
      : storage_(static_cast<std::size_t>(std::max(capacity, 0) + 2 * guard), sentinel) {
    std::copy(values.begin(), values.end(), storage_.begin() + guard);
  }

  double* data() { return storage_.data() + guard; }
  // Sample `pos`, numbered from 1; 0 and below reach into the front guard.
  double at(int pos) const { return storage_[static_cast<std::size_t>(guard + pos - 1)]; }
  int capacity() const { return static_cast<int>(storage_.size()) - 2 * guard; }

  // Every element outside positions 1..last, guards included, still the sentinel.
  bool untouched_outside(int last) const {
    for (int pos = 1 - guard; pos <= capacity() + guard; ++pos) {
      if ((pos < 1 || pos > last) && !is_sentinel(at(pos))) return false;
    }
    return true;
  }

  std::vector<double> values(int count) const {
    return std::vector<double>(storage_.begin() + guard, storage_.begin() + guard + count);
  }

 private:
  std::vector<double> storage_;
};

// How many representable doubles lie between two finite values.
inline std::int64_t ulp_distance(double a, double b) {
  auto ordered = [](double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits < 0 ? INT64_MIN - bits : bits;
  };
  const std::int64_t d = ordered(a) - ordered(b);
  return d < 0 ? -d : d;
}

// One pass of the cut-off window mean, each window summed afresh and divided by
// its length: the definition that the recurrences must agree with.
inline std::vector<double> direct_centred_pass(const std::vector<double>& w, int half_width) {
  const int n = static_cast<int>(w.size());
  std::vector<double> out(w.size());
  for (int i = 1; i <= n; ++i) {
    const long first = std::max(1L, long{i} - half_width);
    const long last = std::min(long{n}, long{i} + half_width);
    double sum = 0.0;
    for (long j = first; j <= last; ++j) sum += w[static_cast<std::size_t>(j - 1)];
    out[static_cast<std::size_t>(i - 1)] = sum / static_cast<double>(last - first + 1);
  }
  return out;
}

// The thread counts that every threaded step is tried with: one, two, as many
// as the passes of a run, more than them, every CPU of a 15-CPU machine,
// above the cap, and the default.
inline const int thread_counts_tried[] = {1, 2, 3, 7, 15, 1'000'000, 0};

// Teams of at most `most` members while it lives, however many a call asks
// for: a call then gets fewer threads than it asked for.
class TeamsOfAtMost {
 public:
  explicit TeamsOfAtMost(int most) { platform::set_team_member_limit(most); }
  ~TeamsOfAtMost() { platform::set_team_member_limit(platform::max_team_members); }
  TeamsOfAtMost(const TeamsOfAtMost&) = delete;
  TeamsOfAtMost& operator=(const TeamsOfAtMost&) = delete;
};

// A series of `count` samples long enough for the passes to run as a
// pipeline: steps of a few thousand samples, a slow wave and noise from a
// fixed seed, with one NaN-free sweep of values of varied magnitude.
inline std::vector<double> pipeline_signal(int count) {
  std::vector<double> values(static_cast<std::size_t>(count));
  std::uint64_t state = 20;
  for (int i = 0; i < count; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const double noise = static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
    values[static_cast<std::size_t>(i)] =
        3.0 * static_cast<double>((i / 3000) % 4) + std::sin(i * 1e-3) + noise;
  }
  return values;
}

// Where two series first differ in a bit, or -1 when they are the same.
inline long first_difference(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (std::bit_cast<std::uint64_t>(a[k]) != std::bit_cast<std::uint64_t>(b[k]))
      return static_cast<long>(k);
  }
  return -1;
}

}  // namespace adasmooth::testing
