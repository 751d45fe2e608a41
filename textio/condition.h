// Condition numbers: every failure that the program can end a run with.
#pragma once

#include <cstdint>

namespace adasmooth {

// The message number of a condition (bits 15-0 of its ConditionCode). The driver
// owns the message table and the severities; the numbers live here, at the
// bottom, because the text layer's read statements and record writes end with
// them too.
enum class Condition : std::uint16_t {
  none = 0,
  access_denied = 9,      // permission to access file denied
  record_too_long = 22,   // input record too long
  end_of_file = 24,       // end-of-file during read
  close_error = 28,       // CLOSE error
  file_not_found = 29,    // file not found
  open_failure = 30,      // open failure
  write_error = 38,       // error during write
  read_error = 39,        // error during read
  no_such_device = 42,    // no such device
  bad_file_name = 43,     // the name is not a valid path
  write_read_only = 47,   // write to READONLY file
  syntax_error = 59,      // list-directed I/O syntax error
  conversion_error = 64,  // input conversion error
  // The driver's own, raised before any computation when the input would make
  // the run misbehave.
  control_value_out_of_range = 66,  // a control value outside what the smoothing accepts
  too_many_pairs = 67,              // more data pairs than the series arrays hold
  result_is_run_file = 68,          // a result file names a file that the run reads or writes
  out_of_memory = 69,               // the run's storage cannot be obtained
  thread_start_refused = 70,        // a thread that the run cannot go without cannot start
  pipe_without_reader = 71,         // a result file is a named pipe that no program reads
  result_file_removed = 72,         // a result file lost its last name while the run wrote it
  data_file_changed = 73,           // the data file changed while the run read it
  interrupt = 200,                  // program aborting due to a console event
};

}  // namespace adasmooth
