// The iterated centred moving average: five recurrence phases per pass, or the direct mean on short series, the passes pipelined.
#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "smoothing/pass_pipeline.h"
#include "smoothing/series_view.h"
#include "smoothing/smoothing.h"
#include "smoothing/thread_count.h"
#include "smoothing/working_storage.h"

namespace adasmooth {
namespace {

using Series = SeriesView<double>;
using ConstSeries = SeriesView<const double>;

// The reciprocals of the three window sizes that the recurrences multiply by,
// each the rounded quotient 1.0 / size, formed once per call.
struct WindowReciprocals {
  double head;  // 1 / (M + 1)
  double tail;  // 1 / (2M)
  double full;  // 1 / (2M + 1)
};

WindowReciprocals window_reciprocals(std::int64_t half_width) {
  const double m = static_cast<double>(half_width);
  return {1.0 / (m + 1.0), 1.0 / (2.0 * m), 1.0 / (2.0 * m + 1.0)};
}

// One pass over a series of n >= 2m >= 0, n >= 1 samples: head value, growing
// window, the running interior update, then tail value and shrinking window.
// Each recurrence reads the value it stored for the previous position in this
// pass, and the operations are formed in exactly this order; the results
// depend on it. The phases write disjoint positions and none reads another's
// output except the interior, which starts from the growing window's last
// value, so the tail phases may come last: they need the whole input, while
// the others write sample p from input samples up to p + m and let the pass
// after them trail this one (see PassStage).
void recurrence_pass(ConstSeries w, std::int64_t n, std::int64_t m, const WindowReciprocals& r,
                     Series ys, const PassStage& stage) {
  const std::int64_t growing_steps = std::min(m, n - m - 1);
  stage.await(growing_steps + 1);
  const double head_sum = range_sum(w, 1, m + 1);
  ys(1) = r.head * head_sum;

  double size = static_cast<double>(m + 1);
  for (std::int64_t j = 1; j <= growing_steps; ++j) {
    ys(j + 1) = (size * ys(j) + w(j + m + 1)) / (size + 1.0);
    size += 1.0;
  }
  stage.publish(growing_steps + 1);

  // Samples m + 2 .. n - m, a chunk at a time.
  for (std::int64_t first = m + 1; first <= n - m - 1;) {
    const std::int64_t last = std::min(n - m - 1, first + pipeline_chunk - 1);
    stage.await(last + 1);
    for (std::int64_t i = first; i <= last; ++i) {
      ys(i + 1) = (w(i + m + 1) - w(i - m)) * r.full + ys(i);
    }
    stage.publish(last + 1);
    first = last + 1;
  }

  stage.await(n);
  const double tail_sum = range_sum(w, n - 2 * m + 1, n);
  if (m >= 1) ys(n - m + 1) = r.tail * tail_sum;

  size = static_cast<double>(2 * m);
  for (std::int64_t i = n - m + 1; i <= n - 1; ++i) {
    ys(i + 1) = (size * ys(i) - w(i - m)) / (size - 1.0);
    size -= 1.0;
  }
  stage.publish(n);
}

// One pass over a series shorter than two half widths (1 <= n < 2m), where the
// recurrences would leave the series. Every window is then a prefix 1..i+m, the
// whole series, or a suffix i-m..n, so one sweep from each end gives every window
// sum freshly added (never a difference of sums), in time linear in n. Each mean
// is the window sum divided by the window length.
void short_series_pass(ConstSeries w, std::int64_t n, std::int64_t m, Series ys) {
  // Samples i < n - m have the prefix window 1..i+m.
  double sum = 0.0;
  for (std::int64_t last = 1; last < n; ++last) {
    sum += w(last);
    const std::int64_t i = last - m;
    if (i >= 1) ys(i) = sum / static_cast<double>(last);
  }
  sum += w(n);
  // Samples n - m <= i <= m + 1 see the whole series.
  const double whole_mean = sum / static_cast<double>(n);
  for (std::int64_t i = std::max<std::int64_t>(1, n - m); i <= std::min(n, m + 1); ++i) {
    ys(i) = whole_mean;
  }
  // Samples i > m + 1 have the suffix window i-m..n.
  sum = 0.0;
  for (std::int64_t first = n; first >= 2; --first) {
    sum += w(first);
    const std::int64_t i = first + m;
    if (i <= n) ys(i) = sum / static_cast<double>(n - first + 1);
  }
}

}  // namespace

void centred_smooth(std::span<const double> y_values, std::int32_t half_width,
                    std::int32_t pass_count, std::span<double> y_centred, int thread_count) {
  if (y_centred.size() != y_values.size())
    throw std::invalid_argument("y_centred must hold as many samples as y_values");
  if (half_width < 0) throw std::invalid_argument("half_width must be 0 or more");
  if (pass_count < 1) throw std::invalid_argument("pass_count must be 1 or more");
  const int threads = resolved_thread_count(thread_count);

  const auto n = static_cast<std::int64_t>(y_values.size());
  const std::int64_t m = half_width;
  double* const y_smoothed = y_centred.data();
  const bool in_place = y_values.data() == y_smoothed;
  if (n == 0) return;

  // The working series and the output take the passes' results in turn, so
  // that the last pass writes the output and no result is copied back: pass k
  // reads what pass k - 1 wrote, and the first reads the signal itself. One
  // pass needs no working series unless it smooths in place.
  WorkingArray<double> working;
  if (pass_count >= 2 || in_place)
    working = working_array<double>(static_cast<std::size_t>(n), threads);
  const WindowReciprocals reciprocals = window_reciprocals(m);

  // A pass never writes its own input: the passes alternate between the
  // output and the working series, the last one writing the output, except
  // that a caller who passes one array as signal and output has the first
  // pass write the working series, and the result is copied at the end.
  const bool flipped = in_place && pass_count % 2 == 1;
  const auto output_of = [&](std::int64_t pass) -> double* {
    const bool last_parity = (pass_count - pass) % 2 == 0;
    return last_parity != flipped ? y_smoothed : working.get();
  };
  const auto input_of = [&](std::int64_t pass) -> const double* {
    return pass == 1 ? y_values.data() : output_of(pass - 1);
  };
  const auto pass = [&](std::int64_t k, const PassStage& stage) {
    const ConstSeries w(input_of(k), n);
    const Series ys(output_of(k), n);
    if (n >= 2 * m) {
      recurrence_pass(w, n, m, reciprocals, ys, stage);
    } else {
      stage.await(n);
      short_series_pass(w, n, m, ys);
      stage.publish(n);
    }
  };
  run_pipelined(pass_count, threads, n, m, pass);
  if (output_of(pass_count) != y_smoothed) {
    std::memcpy(y_smoothed, output_of(pass_count), static_cast<std::size_t>(n) * sizeof(double));
  }
}

}  // namespace adasmooth
