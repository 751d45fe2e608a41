// The system's devices behind the device words that a name may stand for.
#pragma once

#include <string_view>

namespace adasmooth::platform {

// The path of the device that a device word names, the word in capitals as
// the program's table spells it: the printer words (PRN, LPT1 to LPT4, LINE)
// name the first parallel printers, the serial words (COM1 to COM4, AUX) the
// first serial lines, NUL the null device. Empty for any other word, the
// console words included: those are standard streams, not devices opened by a
// path.
std::string_view device_path(std::string_view word);

}  // namespace adasmooth::platform
