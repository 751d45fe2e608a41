// Fuzzes the free-form reader with arbitrary bytes as a control file and as a data file.
//
// The first byte picks the file's role and how the bytes arrive (in one piece or
// in small chunks, to reach every buffer boundary); the rest is the file. A control
// file is read as the program reads it: three text values, then three integers;
// a data file as its skipped first record and then pairs until the end. Any
// outcome is fine; reading or writing outside the variables, hanging, or a
// statement that reports done past the end of the file is not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "textio/free_form_reader.h"

namespace {

class FuzzedFile final : public adasmooth::ByteSource {
 public:
  FuzzedFile(const std::uint8_t* data, std::size_t size, std::size_t chunk)
      : data_(data), size_(size), chunk_(chunk) {}

  adasmooth::ByteReadResult read_bytes(char* buffer, std::size_t capacity) override {
    std::size_t n = size_ - offset_;
    if (n > capacity) n = capacity;
    if (chunk_ != 0 && n > chunk_) n = chunk_;
    if (n != 0) std::memcpy(buffer, data_ + offset_, n);
    offset_ += n;
    return {n, 0};
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t chunk_;
  std::size_t offset_ = 0;
};

using adasmooth::ReadStatus;
using adasmooth::ReadVariable;

void read_control_file(adasmooth::RecordReader& input) {
  static adasmooth::TextValue names[3];
  std::int32_t values[3] = {7, 7, 7};
  for (auto& name : names) {
    ReadVariable v = ReadVariable::text(name);
    if (adasmooth::read_statement(input, std::span(&v, 1), false).status != ReadStatus::done)
      return;
  }
  for (auto& value : values) {
    ReadVariable v = ReadVariable::integer(value);
    if (adasmooth::read_statement(input, std::span(&v, 1), false).status != ReadStatus::done)
      return;
  }
}

void read_data_file(adasmooth::RecordReader& input, std::size_t size) {
  if (adasmooth::read_statement(input, {}, false).status != ReadStatus::done) return;
  double x = 0.0, y = 0.0;
  const ReadVariable pair[2] = {ReadVariable::real(x), ReadVariable::real(y)};
  // Every statement consumes at least one record, so a file of `size` bytes
  // holds at most size + 1 of them: more statements than that means a hang.
  for (std::size_t statements = 0;; ++statements) {
    if (statements > size + 1) std::abort();
    auto outcome = adasmooth::read_statement(input, pair, true);
    if (outcome.status != ReadStatus::done) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  static constexpr std::size_t chunks[4] = {0, 1, 3, 64};
  FuzzedFile file(data + 1, size - 1, chunks[(mode >> 1) & 3]);
  adasmooth::RecordReader input(file);
  if (mode & 1) {
    read_data_file(input, size - 1);
  } else {
    read_control_file(input);
  }
  return 0;
}
