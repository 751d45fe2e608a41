// Free-form console records: texts and numbers in their console fields, broken into lines of 80 columns.
#pragma once

#include <cstdint>
#include <string_view>

#include "textio/channel_io.h"

namespace adasmooth {

// The console's free-form line limit.
inline constexpr int free_form_line_limit = 80;

// One free-form record: items are added in order, `end` writes the record (and
// any record that an overlong line had to begin) to the channel with CR LF.
class FreeFormRecord {
 public:
  explicit FreeFormRecord(RecordSink& channel);
  void add_text(std::string_view bytes);
  void add_integer(std::int32_t value);
  void add_single(float value);
  void add_double(double value);
  void end();

 private:
  enum class Item { none, text, number };
  // Ends the line as a record and begins a new one.
  void break_line();
  // A blank, on a new line when this one is full.
  void append_blank();
  // Reserves `width` columns for a number's field, on a new line when fewer
  // are left, and returns where the field goes.
  char* append_field(int width);

  RecordSink& channel_;
  char line_[free_form_line_limit + 2];
  int length_ = 0;
  bool at_record_start_ = true;
  Item previous_ = Item::none;
};

}  // namespace adasmooth
