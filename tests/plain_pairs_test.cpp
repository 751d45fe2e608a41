// Plain pairs read a block at a time: the arrays, the count and the outcome of read statement after read statement, for every thread count.
#include "textio/plain_pairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/thread_team.h"

#include "textio/free_form_reader.h"

namespace {

using namespace adasmooth;

constexpr std::size_t whole = std::numeric_limits<std::size_t>::max();

// A file in memory, handed out at most `chunk` bytes per read; after its
// bytes, the end of the file or the error `error_after`. With `tells_size`
// it says how many bytes are left, as a disk file does, so that the loader
// brings them in whole.
class MemorySource final : public ByteSource {
 public:
  MemorySource(std::string bytes, std::size_t chunk, int error_after = 0, bool tells_size = false)
      : bytes_(std::move(bytes)),
        chunk_(chunk),
        error_after_(error_after),
        tells_size_(tells_size) {}

  std::size_t bytes_left() override { return tells_size_ ? bytes_.size() - offset_ : 0; }

  ByteReadResult read_bytes(char* buffer, std::size_t capacity) override {
    if (offset_ == bytes_.size()) return {0, error_after_};
    const std::size_t n = std::min({capacity, chunk_, bytes_.size() - offset_});
    std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    return {n, 0};
  }

 private:
  std::string bytes_;
  std::size_t chunk_;
  int error_after_;
  bool tells_size_;
  std::size_t offset_ = 0;
};

// What loading a data file left: the pairs counted, how it ended, and every
// element of both arrays up to `capacity` as bits, so that a stray write of
// a value parsed ahead shows.
struct Loaded {
  std::size_t count = 0;
  ReadOutcome outcome;
  std::vector<std::uint64_t> x;
  std::vector<std::uint64_t> y;
  bool operator==(const Loaded&) const = default;
};

// How the bytes reach the loader: at most `chunk` bytes per read, from a
// source that tells its size or not, parsed in stretches of `stretch` bytes.
struct Delivery {
  std::size_t chunk = whole;
  bool tells_size = false;
  std::size_t stretch = plain_pairs_stretch;
};

// The loading loop of a run on `bytes` after its header: blocks of plain
// pairs first when `blocks` is set, then one read statement per pair, at most
// `capacity` pairs.
Loaded load(const std::string& bytes, bool blocks, std::size_t capacity, const Delivery& delivery,
            std::size_t max_record_length = std::size_t{1} << 30, int error_after = 0) {
  MemorySource source(bytes, delivery.chunk, error_after, delivery.tells_size);
  RecordReader reader(source, max_record_length);
  std::vector<double> x(capacity + 1, 0.0), y(capacity + 1, 0.0);
  Loaded loaded;
  loaded.outcome = read_statement(reader, {}, false);
  if (loaded.outcome.status != ReadStatus::done) return loaded;
  for (bool more = blocks; more;) {
    const PlainPairsRead read =
        read_plain_pairs(reader, x.data() + loaded.count, y.data() + loaded.count,
                         capacity - loaded.count, delivery.stretch);
    loaded.count += read.pairs;
    more = read.more;
  }
  for (;;) {
    // The pair beyond the capacity goes to the spare last element.
    const std::size_t at = std::min(loaded.count, capacity);
    const ReadVariable pair[] = {ReadVariable::real(x[at]), ReadVariable::real(y[at])};
    loaded.outcome = read_statement(reader, pair, true);
    if (loaded.outcome.status != ReadStatus::done || loaded.count == capacity) break;
    ++loaded.count;
  }
  for (std::size_t i = 0; i <= capacity; ++i) {
    loaded.x.push_back(std::bit_cast<std::uint64_t>(x[i]));
    loaded.y.push_back(std::bit_cast<std::uint64_t>(y[i]));
  }
  return loaded;
}

// `count` plain pairs of varied forms: signs, periods, exponents, commas,
// tabs, CR LF and LF, comments after the pair, up to 17 digits.
std::string plain_records(std::size_t count, std::uint64_t seed) {
  std::string text;
  char digits[40];
  for (std::size_t i = 0; i < count; ++i) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    const double y = std::bit_cast<double>((seed >> 12) | 0x3FF0000000000000u) - 1.5;
    const unsigned form = static_cast<unsigned>(seed >> 60);
    text += form % 4 == 0 ? "  " : "";
    text.append(digits,
                std::to_chars(digits, digits + sizeof digits, static_cast<double>(i) * 0.25).ptr);
    text += form % 3 == 0 ? ", " : form % 3 == 1 ? "\t" : " ";
    const auto format = form % 2 == 0 ? std::chars_format::scientific : std::chars_format::general;
    text.append(digits, std::to_chars(digits, digits + sizeof digits, y * 1e3, format, 16).ptr);
    text += form == 7 ? " a comment, never read" : "";
    text += form % 5 == 0 ? "\r\n" : "\n";
  }
  return text;
}

// Every thread count gives what the record-by-record reading gives, in every
// way of delivering the bytes.
void expect_as_statements(const std::string& label, const std::string& bytes, std::size_t capacity,
                          std::size_t max_record_length = std::size_t{1} << 30,
                          int error_after = 0) {
  SCOPED_TRACE(label);
  const Loaded expected = load(bytes, false, capacity, {}, max_record_length, error_after);
  // A whole file in one stretch, or in stretches of 1 MiB or of a few
  // pieces (the last of a stretch shorter than the rest).
  const Delivery deliveries[] = {
      {whole, false, plain_pairs_stretch},
      {4093, false, plain_pairs_stretch},
      {whole, true, plain_pairs_stretch},
      {4093, true, std::size_t{1} << 20},
      {whole, true, 100'000},
  };
  for (int threads : {1, 2, 7}) {
    adasmooth::platform::set_default_team_size(threads);
    for (const Delivery& delivery : deliveries) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", chunk " +
                   std::to_string(delivery.chunk) + (delivery.tells_size ? ", sized" : "") +
                   ", stretch " + std::to_string(delivery.stretch));
      const Loaded got = load(bytes, true, capacity, delivery, max_record_length, error_after);
      EXPECT_EQ(got.count, expected.count);
      EXPECT_TRUE(got.outcome == expected.outcome);
      EXPECT_TRUE(got.x == expected.x && got.y == expected.y) << "the arrays differ";
    }
  }
}

TEST(PlainPairs, ReadAsTheirStatementsWouldReadThemAcrossBlocks) {
  const std::string header = "x y\n";
  // 400,000 records: several blocks, each of many pieces.
  const std::string many = plain_records(400'000, 1);
  expect_as_statements("plain to the end", header + many, 500'000);
  expect_as_statements("no line feed after the last pair", header + many + "7 8", 500'000);
  expect_as_statements("one pair more than the capacity", header + many, 399'999);
  expect_as_statements("exactly the capacity", header + many, 400'000);
  expect_as_statements("a read refused after the bytes", header + many, 500'000,
                       std::size_t{1} << 30, 5);
  expect_as_statements("only a header", header, 10);
  expect_as_statements("a 0x1A record ends the file",
                       header + many.substr(0, 3000) + "\x1A\r\n" + many, 500'000);
}

TEST(PlainPairs, TheFirstRecordNotTakenAndAllAfterItGoToTheFullGrammar) {
  const std::string header = "x y\n";
  const std::string before = plain_records(30'000, 2);
  const std::string after = plain_records(60'000, 3);
  // Each leaves its pair to the full grammar; after it, pairs that the blocks
  // parsed ahead must give way to what the statements make of them. A slash
  // fills nothing, so the pair keeps the zeros of the arrays.
  const char* const near_misses[] = {
      "/\n",      "1 /\n",     ",5 6\n",     "5,,6\n",    "5\n6\n",       "\n",
      "  \n",     "1.5+3 2\n", "1d3 2\n",    "1e 2\n",    "+1 2\n",       "1 2*3\n",
      "2*7\n",    "1 2/\n",    "'1' 2\n",    "T F\n",     "inf 2\n",      "1 nan\n",
      "0x10 2\n", "1e400 2\n", "1e-400 2\n", "1 2\r\r\n", "1\t\t2\x01\n", "-.5 -5.\n",
  };
  for (const char* near_miss : near_misses) {
    std::string label = "record ";
    for (const char* c = near_miss; *c != 0; ++c)
      label += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    expect_as_statements(label, header + before + near_miss + after, 100'000);
  }
  expect_as_statements("a syntax error in the middle", header + before + "1 2x\n" + after, 100'000);
  expect_as_statements("a record longer than the limit",
                       header + before + "1 " + std::string(300, '0') + "2\n" + after, 100'000,
                       200);
}

}  // namespace
