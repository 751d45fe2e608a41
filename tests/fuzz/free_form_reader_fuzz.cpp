// Fuzzes the free-form reader with arbitrary bytes as a control file and as a data file.
//
// The first byte picks the file's role and how the bytes arrive (in one piece or
// in small chunks, to reach every buffer boundary); the rest is the file. A control
// file is read as the program reads it: three text values, then three integers;
// a data file as its skipped first record and then pairs until the end. Any
// outcome is fine; reading or writing outside the variables, hanging, or a
// statement that reports done past the end of the file is not. A data file may
// also be loaded both ways, the plain pairs in blocks first (in stretches of a
// few bytes, from a source that may tell its size) and statement by statement
// only: the two must agree in every value, the count, the outcome and the
// place of a failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "textio/free_form_reader.h"
#include "textio/plain_pairs.h"

namespace {

class FuzzedFile final : public adasmooth::ByteSource {
 public:
  FuzzedFile(const std::uint8_t* data, std::size_t size, std::size_t chunk, bool tells_size = false)
      : data_(data), size_(size), chunk_(chunk), tells_size_(tells_size) {}

  std::size_t bytes_left() override { return tells_size_ ? size_ - offset_ : 0; }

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
  bool tells_size_;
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

// What loading a data file left: the arrays, the count, how it ended and
// where it failed.
struct Loaded {
  std::vector<double> x, y;
  std::size_t count = 0;
  adasmooth::ReadOutcome outcome;
  std::int64_t record_number = 0;
  std::size_t column = 0;
  std::string text;
  std::int64_t records = 0;
};

// The loading loop of a run: the skipped first record, the plain pairs in
// blocks of `stretch` bytes when `stretch` is not 0, then one statement per pair.
Loaded load_data(adasmooth::ByteSource& file, std::size_t size, std::size_t stretch) {
  adasmooth::RecordReader input(file);
  Loaded loaded;
  // A file of `size` bytes holds at most size + 1 records.
  const std::size_t capacity = size + 2;
  loaded.x.assign(capacity + 1, 0.0);
  loaded.y.assign(capacity + 1, 0.0);
  loaded.outcome = adasmooth::read_statement(input, {}, false);
  for (bool more = loaded.outcome.status == ReadStatus::done && stretch != 0; more;) {
    const adasmooth::PlainPairsRead read = adasmooth::read_plain_pairs(
        input, loaded.x.data() + loaded.count, loaded.y.data() + loaded.count,
        capacity - loaded.count, stretch);
    loaded.count += read.pairs;
    more = read.more;
  }
  while (loaded.outcome.status == ReadStatus::done) {
    if (loaded.count == capacity) std::abort();
    const ReadVariable pair[2] = {ReadVariable::real(loaded.x[loaded.count]),
                                  ReadVariable::real(loaded.y[loaded.count])};
    loaded.outcome = adasmooth::read_statement(input, pair, true);
    if (loaded.outcome.status == ReadStatus::done) ++loaded.count;
  }
  const adasmooth::ReadPlace place = input.failure_place();
  loaded.record_number = place.record_number;
  loaded.column = place.column;
  if (loaded.outcome.status == ReadStatus::failed) loaded.text = std::string(place.text);
  loaded.records = input.records();
  return loaded;
}

// The same values, bit for bit (a NaN never comes out of the reader).
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void compare_loadings(const std::uint8_t* data, std::size_t size, std::size_t chunk,
                      std::uint8_t mode) {
  FuzzedFile by_statements(data, size, chunk);
  FuzzedFile by_blocks(data, size, chunk, (mode & 16) != 0);
  const Loaded expected = load_data(by_statements, size, 0);
  const Loaded got = load_data(by_blocks, size, 1 + (mode >> 5) * 9);
  if (got.count != expected.count || !(got.outcome == expected.outcome) ||
      got.record_number != expected.record_number || got.column != expected.column ||
      got.text != expected.text || got.records != expected.records ||
      !same_bits(got.x, expected.x) || !same_bits(got.y, expected.y))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  static constexpr std::size_t chunks[4] = {0, 1, 3, 64};
  FuzzedFile file(data + 1, size - 1, chunks[(mode >> 1) & 3]);
  adasmooth::RecordReader input(file);
  if ((mode & 9) == 9) {
    compare_loadings(data + 1, size - 1, chunks[(mode >> 1) & 3], mode);
  } else if (mode & 1) {
    read_data_file(input, size - 1);
  } else {
    read_control_file(input);
  }
  return 0;
}
