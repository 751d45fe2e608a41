// The run lock: the run's thread and a console interrupt never work on the channels at once, and the process ends once.
//
// Two threads reach the channels: the run's thread, which does all the work,
// and the interrupt thread, which ends the process at a console interrupt.
// Their contract:
//
// 1. Every channel operation holds the run lock (lock_channels). It is
//    recursive, so one operation may call another. A long loop of records
//    holds it over a stretch of records (ChannelStretch) and lets go only
//    between two records, so that an interrupt never lands inside a record.
// 2. Whoever ends the process (a severe report, the normal end, an interrupt)
//    holds the lock, marks the end (begin_ending) and keeps the lock until the
//    process is gone: nothing else runs on the channels after that mark.
//    A failure raised on the run's thread marks the end where it is raised
//    (mark_failure_raised, under the lock) and unwinds to run_main, which
//    takes the lock and reports it: from the mark on, an interrupt that gets
//    the lock lets go of it and parks, as it does when it cannot get it.
// 3. An interrupt announces itself, then waits for the lock for at most a
//    couple of seconds (lock_channels_for_interrupt):
//    - the run's thread has already marked the end: the interrupt thread
//      lets go of the lock if it got it, parks for good, and the run's own
//      end goes on;
//    - it gets the lock: it ends the process and may close the channels;
//    - it does not, and nothing is ending: the run's thread is stuck in the
//      system (a read from a silent pipe, say); the interrupt ends the
//      process all the same, without touching the channels.
// 4. Between two stretches the run's thread yields (yield_channels). When an
//    interrupt has announced itself, the run's thread lets go of the lock and
//    parks for good: taken straight back, the lock could starve the
//    interrupt, which ends the process as soon as it has the channels.
//
// The two parks never end: in both, the other thread is about to end the
// process, and the parked thread must not touch the channels again.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace adasmooth {

using ChannelLock = std::unique_lock<std::recursive_timed_mutex>;

// Takes the run lock for one channel operation, or re-enters it.
ChannelLock lock_channels();

// Between two stretches of records: returns at once when no interrupt waits;
// otherwise lets go of `lock` and never returns (rule 4).
void yield_channels(ChannelLock& lock);

// The channels held by the calling thread over a long loop of records (loading,
// writing the results). Inside it, the records that this thread writes skip
// taking the lock again, which would otherwise cost more than copying the
// record. `yield` is yield_channels for the stretch.
class ChannelStretch {
 public:
  ChannelStretch();
  ~ChannelStretch();
  ChannelStretch(const ChannelStretch&) = delete;
  ChannelStretch& operator=(const ChannelStretch&) = delete;
  void yield();

 private:
  ChannelLock lock_;
};

namespace run_lock_detail {
// The thread inside a ChannelStretch, if any. Only that thread can find its
// own id here, so relaxed loads suffice.
extern std::atomic<std::thread::id> stretch_holder;
}  // namespace run_lock_detail

// True when the calling thread is inside a ChannelStretch, and so holds the
// lock. Inline: every record written in a stretch asks it.
inline bool stretch_held_here() {
  return run_lock_detail::stretch_holder.load(std::memory_order_relaxed) ==
         std::this_thread::get_id();
}

// Marks that the process is ending, by the thread that holds the lock and
// keeps it to the end (rule 2). `failing` for a severe report or an interrupt:
// closing the remaining channels then goes quiet.
void begin_ending(bool failing);

// Marks, under the lock, that a failure raised on the run's thread is on its
// way to run_main's report (rule 2): an interrupt no longer takes the channels.
void mark_failure_raised();

// True once a severe report or an interrupt is ending the process: failures in
// closing the remaining channels are then no longer reported, since the run's
// first failure is the one that it ends with.
bool run_is_failing();

// For the interrupt thread (rule 3): announces the interrupt and waits for the
// lock. Gives the lock owned, or not owned when the run's thread is stuck in
// the system holding it; never returns when the run's thread is already
// ending the process, or on its way to the report of a raised failure.
ChannelLock lock_channels_for_interrupt();

}  // namespace adasmooth
