// The cost of a team: starting one of n members with no work, back to back and from several threads at once.
#include <benchmark/benchmark.h>

#include <atomic>

#include "platform/thread_team.h"

namespace {

// A team of range(0) members that does nothing: what every parallel step pays
// beside its work, the pool's threads asleep between teams.
void Team_Empty(benchmark::State& state) {
  const auto members = static_cast<int>(state.range(0));
  std::atomic<int> ran{0};
  for (auto _ : state) {
    adasmooth::platform::run_team(members, [&](int, int) { ran.fetch_add(1, std::memory_order_relaxed); });
  }
  benchmark::DoNotOptimize(ran.load());
}
BENCHMARK(Team_Empty)->Arg(1)->Arg(2)->Arg(4)->Arg(15)->UseRealTime();

// The same from range(1) threads at once, as Python threads calling the
// module do: the pool serves every team.
void Team_EmptyFromSeveralThreads(benchmark::State& state) {
  const auto members = static_cast<int>(state.range(0));
  for (auto _ : state) {
    adasmooth::platform::run_team(members, [](int, int) {});
  }
}
BENCHMARK(Team_EmptyFromSeveralThreads)->Args({4, 0})->Threads(4)->UseRealTime();

}  // namespace
