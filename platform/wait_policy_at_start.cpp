// The program's first start-up entry: the parallel runtime's wait policy, chosen before the runtime starts.
#include "platform/cpus.h"

namespace {

// Priority 101 puts this entry ahead of every entry of default priority in the
// program, GCC's parallel runtime's among them (the program links it in, see
// CMakeLists.txt), and after the start-up code of every shared library. Not
// earlier: the C library's start-up code sets up the environment anew from
// what the process was started with, and a variable set before it is lost.
__attribute__((constructor(101))) void choose_wait_policy_first() {
  adasmooth::platform::choose_wait_policy_at_start();
}

}  // namespace
