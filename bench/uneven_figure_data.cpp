// Writes the series of the uneven-sampling figure: x, y, the centred and the adaptive average on x, one sample a line.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "smoothing/x_windows.h"

int main() {
  // Working days only (five a week, the weekends skipped) and a reading missed
  // now and then, over 36 weeks; the level steps from 2 to 6 on day 130. The
  // noise is uniform, from a fixed seed.
  std::vector<double> x, y;
  std::uint64_t state = 2027;
  const auto draw = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  for (int day = 0; day < 252; ++day) {
    if (day % 7 >= 5) continue;
    const double noise = draw() - 0.5;
    if (draw() < 0.15) continue;
    x.push_back(day);
    y.push_back((day >= 130 ? 6.0 : 2.0) + 1.6 * noise);
  }
  const double half_width = 7.0;  // days
  std::vector<double> centred(x.size()), adaptive(x.size()), working(x.size());
  adasmooth::centred_smooth_x(x, y, half_width, 1, centred, 1);
  adasmooth::adaptive_smooth_x(x, y, centred, half_width, 0.0, 1, adaptive, working, 1);
  for (std::size_t k = 0; k < x.size(); ++k) {
    char line[128];
    char* end = line;
    for (const double v : {x[k], y[k], centred[k], adaptive[k]}) {
      end = std::to_chars(end, line + sizeof line - 2, v).ptr;
      *end++ = ' ';
    }
    end[-1] = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(end - line), stdout);
  }
  return 0;
}
