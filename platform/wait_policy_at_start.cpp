// The program's first step, ahead of every shared library's start-up code: the parallel runtime's wait policy.
#include "platform/cpus.h"

namespace {

void choose_wait_policy_at_load(int, char**, char**) {
  adasmooth::platform::choose_wait_policy_at_start();
}

// An entry of the pre-initialisation array runs before the start-up code of
// the shared libraries; only an executable may have one.
__attribute__((section(".preinit_array"),
               used)) void (*const choose_wait_policy_first)(int, char**,
                                                             char**) = choose_wait_policy_at_load;

}  // namespace
