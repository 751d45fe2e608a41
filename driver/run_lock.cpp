// The run lock, the interrupt's announcement, the mark of the end, and the two parks.
#include "driver/run_lock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace adasmooth {

namespace {

std::recursive_timed_mutex& channel_mutex() {
  static std::recursive_timed_mutex mutex;
  return mutex;
}

std::atomic<bool> interrupt_waiting{false};

// Set by whoever starts to end the process while holding the lock.
std::atomic<bool> process_ending{false};
// Set when the end is a failure or an interrupt (closing goes quiet).
std::atomic<bool> process_failing{false};

// How long an interrupt waits for the run's thread to let go of the channels.
// Only an operation stuck in the system (a read from a silent pipe) holds them
// that long; the interrupt must end the run all the same.
constexpr std::chrono::seconds interrupt_patience{2};

// The other thread is ending the process; this one waits for that, for good.
[[noreturn]] void park_forever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

std::atomic<std::thread::id> run_lock_detail::stretch_holder{};

ChannelLock lock_channels() { return ChannelLock(channel_mutex()); }

void yield_channels(ChannelLock& lock) {
  if (!interrupt_waiting.load(std::memory_order_relaxed)) return;
  lock.unlock();
  park_forever();
}

ChannelStretch::ChannelStretch() : lock_(lock_channels()) {
  run_lock_detail::stretch_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

ChannelStretch::~ChannelStretch() {
  run_lock_detail::stretch_holder.store(std::thread::id{}, std::memory_order_relaxed);
}

void ChannelStretch::yield() {
  if (!interrupt_waiting.load(std::memory_order_relaxed)) return;
  // Leaving the channels for good: this thread must not pass for their holder.
  run_lock_detail::stretch_holder.store(std::thread::id{}, std::memory_order_relaxed);
  yield_channels(lock_);
}

void begin_ending(bool failing) {
  process_ending = true;
  if (failing) process_failing = true;
}

void mark_failure_raised() { process_ending = true; }

bool run_is_failing() { return process_failing; }

ChannelLock lock_channels_for_interrupt() {
  interrupt_waiting = true;
  ChannelLock lock(channel_mutex(), std::defer_lock);
  const bool held = lock.try_lock_for(interrupt_patience);
  if (process_ending) {
    // The run's thread needs the lock for its own end.
    if (held) lock.unlock();
    park_forever();
  }
  return lock;
}

}  // namespace adasmooth
