// The passes of a recurrence as a pipeline on a team of threads, each waiting on the progress of the pass before.
#include "smoothing/pass_pipeline.h"

#include <algorithm>
#include <memory>

#include "platform/thread_team.h"

namespace adasmooth {
namespace {

// The most passes that run at once: beyond this the passes run in rounds of
// this many, each round a pipeline of its own over the previous round's
// result, so that the progress counts stay few whatever the pass count.
constexpr std::int64_t widest_pipeline = 32;

// A series this short is over before a second pass could start.
constexpr std::int64_t shortest_pipelined_series = 4 * pipeline_chunk;

// The processor's time-stamp count, where it has one: the spin below is
// bounded in time rather than in turns, whose length varies by a factor of
// ten between processors.
inline std::uint64_t now_in_cycles() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_ia32_rdtsc();
#else
  return 0;
#endif
}

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// How long a pass spins for the pass before it until it sleeps: about the
// time that pass takes for a chunk, so that a pass that keeps pace with the
// one before rarely sleeps, while one that waits longer (the pipeline
// filling, a busy machine that took the other pass's processor) sleeps in the
// system instead of taking a processor from the pass it waits for.
constexpr std::uint64_t spin_cycles = 200'000;

}  // namespace

void PassStage::wait_for(std::int64_t needed) const {
  std::int64_t seen = before_->finished.load(std::memory_order_acquire);
  const std::uint64_t start = now_in_cycles();
  for (int spin = 1; seen < needed; ++spin) {
    pause();
    seen = before_->finished.load(std::memory_order_acquire);
    // Without a time-stamp count the spin ends after a fixed number of turns.
    if (spin % 64 == 0 && (now_in_cycles() - start > spin_cycles || spin >= (1 << 14))) break;
  }
  while (seen < needed) {
    before_->finished.wait(seen, std::memory_order_acquire);
    seen = before_->finished.load(std::memory_order_acquire);
  }
}

void run_pipelined(std::int64_t pass_count, int thread_count, std::int64_t sample_count,
                   std::int64_t reach, const PassRunner& runner) {
  const std::int64_t width =
      std::min({pass_count, widest_pipeline, static_cast<std::int64_t>(std::max(thread_count, 1))});
  if (width <= 1 || sample_count < shortest_pipelined_series) {
    for (std::int64_t k = 1; k <= pass_count; ++k) runner.run_pass(k, PassStage::alone());
    return;
  }
  // Count k of a round belongs to its k-th pass; count 0 is never read.
  const auto storage = std::make_unique<PassProgress[]>(static_cast<std::size_t>(width) + 1);
  PassProgress* const progress = storage.get();
  for (std::int64_t first = 1; first <= pass_count; first += width) {
    const std::int64_t passes = std::min(width, pass_count - first + 1);
    for (std::int64_t k = 0; k <= passes; ++k)
      progress[k].finished.store(0, std::memory_order_relaxed);
    if (passes == 1) {
      runner.run_pass(first, PassStage::alone());
      continue;
    }
    platform::run_team(static_cast<int>(passes), [&](int member, int team) {
      // The team may be smaller than asked for; each thread runs its passes
      // in increasing order, so every pass it waits on has a thread.
      for (std::int64_t k = member + 1; k <= passes; k += team) {
        const PassStage stage(k == 1 ? nullptr : &progress[k - 1], &progress[k], sample_count,
                              reach);
        runner.run_pass(first + k - 1, stage);
      }
    });
  }
}

}  // namespace adasmooth
