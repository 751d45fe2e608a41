// The program's own threads: a team of n members, each indexed, for every parallel step.
//
// Calls the system directly, not through the table of system_calls.h: this
// library goes with the installed smoothing core, which carries no table; a
// thread that cannot start is tested on a child process under a limit of the
// user's processes.
#pragma once

#include <cstddef>
#include <type_traits>

namespace adasmooth::platform {

// The most members a team has: a larger count is taken as this many. The
// results of every parallel step are the same for every team size, so the
// cap changes nothing but time.
inline constexpr int max_team_members = 256;

// The stack of each team thread: the parallel steps keep only a few KiB of
// their own on it.
inline constexpr std::size_t team_stack_bytes = std::size_t{2} << 20;

// The work of one member: `member` from 0 to members - 1.
using MemberWork = void (*)(void* context, int member, int members);

// Runs work(context, member, members) once for every member of a team of at
// most `members` (taken as 1 below 1, as max_team_members above it), member
// 0 on the calling thread and the others on threads of the process's own
// pool, all at once, and returns when every member has returned. The team
// may be smaller than asked for, down to the calling thread alone: the pool's
// threads busy in other teams, or a thread start that the system refuses.
// Every member sees the same `members`, the size of the team as it runs;
// work that depends on no more than the index and that count gives the same
// results for every team size.
//
// Pool threads are started when a team first needs them, with every signal
// blocked and a stack of team_stack_bytes, and are kept: an idle one sleeps
// until it is given work. A leader done with its own share spins for a few
// microseconds for the rest of its team, then sleeps too. Teams may be
// run from several threads at once, and from inside a member (each leading a
// team of its own from the threads left idle). A child of fork() starts its
// pool afresh; a member itself must not fork, since the child would wait for
// the rest of its team, which it does not have. An exception that a member throws is thrown again on the
// calling thread once every member has returned (the first in member order).
void run_team(int members, MemberWork work, void* context);

// The same for any callable f(int member, int members).
template <class Work>
void run_team(int members, Work&& work) {
  using Callable = std::remove_reference_t<Work>;
  run_team(
      members,
      [](void* context, int member, int team) { (*static_cast<Callable*>(context))(member, team); },
      const_cast<void*>(static_cast<const void*>(&work)));
}

// The pool threads that this process has started and that still run.
int team_threads_started();

// The most members of any team from now on, `most` taken as 1 below 1 and as
// max_team_members above it (the default): a team asked for more is that
// large. For a caller that keeps the process to few threads, and for the
// tests that show that a smaller team gives the same results.
void set_team_member_limit(int most);

// The team size that the parallel steps of the calling thread take when their
// caller hands them no count of their own (the reading of a data file): 1
// until set_default_team_size is called on this thread.
int default_team_size();
void set_default_team_size(int members);

}  // namespace adasmooth::platform
