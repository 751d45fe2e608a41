// The two ends of a channel that the text layer sees: a source of bytes and a sink of records.
#pragma once

#include <cstddef>
#include <string_view>

namespace adasmooth {

// What one read from a file gave: `count` bytes, or the end of the file (count 0,
// error 0), or a refusal (count 0, error = the system's error code, never 0).
struct ByteReadResult {
  std::size_t count = 0;
  int error = 0;
};

// A file opened for reading. read_bytes fills at most `capacity` bytes of `buffer`.
// Readers call it with large buffers only: never once per byte.
class ByteSource {
 public:
  virtual ByteReadResult read_bytes(char* buffer, std::size_t capacity) = 0;
  // How many bytes read_bytes has still to give, for a source that can tell
  // (a disk file: its size less the bytes read); 0 when it cannot (a pipe).
  // A hint for the size of a read: the end is still where read_bytes finds it.
  virtual std::size_t bytes_left() { return 0; }

 protected:
  ~ByteSource() = default;
};

// A channel opened for writing. write_record takes one whole record, its CR LF
// terminator included, and hands it on in one piece. A sink whose write fails does
// not return: it ends the statement with the write's condition (the driver's
// channels raise it as the run's failure).
class RecordSink {
 public:
  virtual void write_record(std::string_view record) = 0;

 protected:
  ~RecordSink() = default;
};

}  // namespace adasmooth
