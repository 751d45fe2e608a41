// The numbers of the run's three channels, named once for the whole driver.
#pragma once

namespace adasmooth {

// The first channel reads datos.dat, then the data file, then writes the first
// result file (the centred average); the second writes the second result file
// (the adaptive average and the local dispersion); the console channel writes
// the program's own lines on the standard output.
inline constexpr int first_channel = 1;
inline constexpr int second_channel = 2;
inline constexpr int console_channel = 6;

// The two result channels, first to second, and all three.
inline constexpr int result_channels[] = {first_channel, second_channel};
inline constexpr int every_channel[] = {first_channel, second_channel, console_channel};

}  // namespace adasmooth
