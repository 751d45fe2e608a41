// Free-form console records: the items of one record laid out in lines and handed to the channel.
#include "textio/free_form_record.h"

#include <cstring>

#include "textio/exact_fields.h"

namespace adasmooth {

FreeFormRecord::FreeFormRecord(RecordSink& channel) : channel_(channel) {}

void FreeFormRecord::break_line() {
  line_[length_++] = '\r';
  line_[length_++] = '\n';
  channel_.write_record(std::string_view(line_, static_cast<std::size_t>(length_)));
  length_ = 0;
  at_record_start_ = true;
  previous_ = Item::none;
}

void FreeFormRecord::append_blank() {
  if (length_ == free_form_line_limit) break_line();
  line_[length_++] = ' ';
}

void FreeFormRecord::add_text(std::string_view bytes) {
  if (at_record_start_ || previous_ == Item::number) append_blank();
  at_record_start_ = false;
  // A text longer than the line continues on new records, each begun with a
  // blank like any record that starts with a text.
  while (!bytes.empty()) {
    if (length_ == free_form_line_limit) {
      break_line();
      line_[length_++] = ' ';
      at_record_start_ = false;
    }
    const std::size_t room = static_cast<std::size_t>(free_form_line_limit - length_);
    const std::size_t count = bytes.size() < room ? bytes.size() : room;
    std::memcpy(line_ + length_, bytes.data(), count);
    length_ += static_cast<int>(count);
    bytes.remove_prefix(count);
  }
  previous_ = Item::text;
}

char* FreeFormRecord::append_field(int width) {
  if (free_form_line_limit - length_ < width) break_line();
  char* field = line_ + length_;
  length_ += width;
  at_record_start_ = false;
  previous_ = Item::number;
  return field;
}

void FreeFormRecord::add_integer(std::int32_t value) {
  format_integer_field(value, 12, append_field(12));
}

void FreeFormRecord::add_single(float value) {
  format_general_field(value, 15, 7, 2, append_field(15));
}

void FreeFormRecord::add_double(double value) {
  format_general_field(value, 24, 15, 3, append_field(24));
}

void FreeFormRecord::end() { break_line(); }

}  // namespace adasmooth
