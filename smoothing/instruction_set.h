// The vector instruction sets that the smoothing core's longest loops are compiled for, and the choice between them.
#pragma once

// Marks a function compiled for the 256-bit vector instructions. Only x86-64
// has them; elsewhere the mark is empty, both forms compile the same baseline
// code, and runs_on_this_processor(avx2) is false.
#if defined(__x86_64__)
#define ADASMOOTH_TARGET_AVX2 [[gnu::target("avx2")]]
#else
#define ADASMOOTH_TARGET_AVX2
#endif

namespace adasmooth {

// `baseline` runs on every processor the program builds for; `avx2` needs a processor and an
// operating system that run the 256-bit vector instructions. Both compile
// the same source, so their results have the same bits.
enum class InstructionSet { baseline, avx2 };

// Whether this processor runs code compiled for `set`.
bool runs_on_this_processor(InstructionSet set);

// The widest set that this processor runs, determined on the first call.
InstructionSet fastest_instruction_set();

}  // namespace adasmooth
