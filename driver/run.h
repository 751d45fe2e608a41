// The whole of one run: from "datos.dat" to the two result files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "textio/free_form_reader.h"

namespace adasmooth {

// Every series array holds this many values; a data file may hold this many pairs.
inline constexpr std::int32_t series_capacity = 2'000'000;

// The most read statements that loading issues; the capacity ends it far sooner.
inline constexpr std::int64_t max_records = 30'000'000;

// The six values of the control file, in its order.
struct RunParameters {
  TextValue input_path;
  TextValue centred_output_path;
  TextValue adaptive_output_path;
  std::int32_t half_width;
  std::int32_t min_half_width;
  std::int32_t pass_count;
};

// What is wrong with the three integers for the smoothing, which would read or
// write outside its arrays (a negative width, a lower bound above the half
// width) or leave its results unwritten (fewer than one pass); nothing when
// they are usable. Zero widths and short series are usable.
std::optional<std::string> control_value_fault(const RunParameters& parameters);

// Reads the control file, loads the series, smooths it and writes the results.
// Every failure ends the process through the condition report; it returns only
// after a complete run.
void run_main();

}  // namespace adasmooth
