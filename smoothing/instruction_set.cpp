// Picks the widest vector instruction set that the processor running the program supports.
#include "smoothing/instruction_set.h"

namespace adasmooth {

bool runs_on_this_processor(InstructionSet set) {
  switch (set) {
    case InstructionSet::baseline:
      return true;
    case InstructionSet::avx2:
#if defined(__x86_64__)
      // Also false where the operating system does not save the wide registers.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

InstructionSet fastest_instruction_set() {
  static const InstructionSet fastest = runs_on_this_processor(InstructionSet::avx2)
                                            ? InstructionSet::avx2
                                            : InstructionSet::baseline;
  return fastest;
}

}  // namespace adasmooth
