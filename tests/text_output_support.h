// Test fixtures of the text output: a sink that keeps its records, and the texts of records.
#pragma once

#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "textio/channel_io.h"

namespace adasmooth::testing {

// Keeps every record it is handed, terminator included.
class CapturingSink final : public RecordSink {
 public:
  void write_record(std::string_view record) override { records.emplace_back(record); }
  std::vector<std::string> records;
};

inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The parts one after another, then the record terminator.
inline std::string record_text(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  text.append("\r\n");
  return text;
}

}  // namespace adasmooth::testing
