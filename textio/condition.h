// Condition numbers: the failures that a channel operation can end with.
#pragma once

#include <cstdint>

namespace adasmooth {

// The message number of a condition (bits 15-0 of its ConditionCode). The driver
// owns the message table and the severities; the text layer only names the numbers
// its read statements and record writes can end with.
enum class Condition : std::uint16_t {
  none = 0,
  access_denied = 9,        // permission to access file denied
  record_too_long = 22,     // input record too long
  end_of_file = 24,         // end-of-file during read
  close_error = 28,         // CLOSE error
  file_not_found = 29,      // file not found
  open_failure = 30,        // open failure
  write_error = 38,         // error during write
  read_error = 39,          // error during read
  no_such_device = 42,      // no such device
  bad_file_name = 43,       // file name specification error
  write_read_only = 47,     // write to READONLY file
  syntax_error = 59,        // list-directed I/O syntax error
  conversion_error = 64,    // input conversion error
  interrupt = 200,          // program aborting due to a console event
};

}  // namespace adasmooth
