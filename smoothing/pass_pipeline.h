// Internal to the smoothing core: the passes of a recurrence run as a pipeline, each on a thread of its own, trailing the pass before.
#pragma once

#include <atomic>
#include <cstdint>

namespace adasmooth {

// A pass publishes, as it goes, how many leading samples of its output are
// final; the pass after it waits on that count before it writes. Every pass
// that runs here writes sample p from input samples p - reach - 1 .. p +
// reach alone (a pass over windows of at most `reach` samples on either side,
// which reads the previous window's first sample too), and its output array
// is the input array of the pass before it, which must not be overwritten
// while that pass still reads it. So a pass writes samples up to `last` only
// when the pass before has finished sample last + reach + 1 (or the whole
// series): it then has read everything it still needs from there on, and the
// samples it will write are final. Each value is formed by the same
// operations in the same order as on one thread; only the time differs.
struct PassProgress {
  alignas(64) std::atomic<std::int64_t> finished{0};
};

// The view of one pass on the progress counts: the pass before it (none for
// the first pass of a pipeline, whose input is final) and its own.
class PassStage {
 public:
  PassStage(const PassProgress* before, PassProgress* own, std::int64_t sample_count,
            std::int64_t reach)
      : before_(before), own_(own), sample_count_(sample_count), reach_(reach) {}

  // A pass on its own: nothing to wait for, nobody to tell.
  static PassStage alone() { return PassStage(nullptr, nullptr, 0, 0); }

  // Returns once the pass may write samples 1..last.
  void await(std::int64_t last) const {
    if (before_ == nullptr) return;
    const std::int64_t needed =
        last >= sample_count_ - reach_ - 1 ? sample_count_ : last + reach_ + 1;
    if (before_->finished.load(std::memory_order_acquire) < needed) wait_for(needed);
  }

  // Samples 1..finished of this pass's output are final and read no more.
  void publish(std::int64_t finished) const {
    if (own_ == nullptr) return;
    own_->finished.store(finished, std::memory_order_release);
    own_->finished.notify_all();
  }

 private:
  void wait_for(std::int64_t needed) const;

  const PassProgress* before_;
  PassProgress* own_;
  std::int64_t sample_count_;
  std::int64_t reach_;
};

// How many samples a pass finishes between two publications: small beside a
// series of millions (so a pass trails the one before by little more than its
// reach), large enough that the counts cost nothing beside the samples.
inline constexpr std::int64_t pipeline_chunk = 8192;

// Runs one pass of a pipeline: pass `pass` (1..pass_count) with its stage.
class PassRunner {
 public:
  virtual void run_pass(std::int64_t pass, const PassStage& stage) const = 0;

 protected:
  ~PassRunner() = default;
};

// Runs passes 1..pass_count of `runner` over a series of sample_count samples,
// each pass's output the next one's input, on up to thread_count threads of
// a team of threads (thread_count >= 1). One thread, a single pass or a
// short series runs them one after another on the calling thread. Each thread
// of the team takes every team-th pass in increasing order, so a team smaller
// than asked for, down to one thread, gives the same results; and since a pass
// waits only on the passes before it, which run in order on their threads, no
// pass waits for ever. Allocates before the team starts (std::bad_alloc
// reaches the caller) and never inside it.
void run_pipelined(std::int64_t pass_count, int thread_count, std::int64_t sample_count,
                   std::int64_t reach, const PassRunner& runner);

template <typename Pass>
void run_pipelined(std::int64_t pass_count, int thread_count, std::int64_t sample_count,
                   std::int64_t reach, const Pass& pass) {
  struct Runner final : PassRunner {
    explicit Runner(const Pass& p) : pass(p) {}
    void run_pass(std::int64_t k, const PassStage& stage) const override { pass(k, stage); }
    const Pass& pass;
  } runner(pass);
  run_pipelined(pass_count, thread_count, sample_count, reach,
                static_cast<const PassRunner&>(runner));
}

}  // namespace adasmooth
