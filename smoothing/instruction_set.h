// The vector instruction sets that the smoothing core's longest loops are compiled for, and the choice between them.
#pragma once

namespace adasmooth {

// `baseline` runs on every x86-64 processor; `avx2` needs a processor and an
// operating system that run the 256-bit vector instructions. Both compile
// the same source, so their results have the same bits.
enum class InstructionSet { baseline, avx2 };

// Whether this processor runs code compiled for `set`.
bool runs_on_this_processor(InstructionSet set);

// The widest set that this processor runs, determined on the first call.
InstructionSet fastest_instruction_set();

}  // namespace adasmooth
