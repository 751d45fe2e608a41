// Loading a full data file of 2,000,000 pairs from memory: through read_statement, and in blocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "textio/free_form_reader.h"
#include "textio/number_text.h"

namespace {

using namespace adasmooth;

constexpr int pair_count = 2'000'000;

// The file in memory, handed out in reads of up to the reader's capacity;
// it tells how many bytes are left, as a disk file does.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}
  std::size_t bytes_left() override { return bytes_.size() - offset_; }
  ByteReadResult read_bytes(char* buffer, std::size_t capacity) override {
    const std::size_t n = std::min(capacity, bytes_.size() - offset_);
    std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    return {n, 0};
  }

 private:
  const std::string& bytes_;
  std::size_t offset_ = 0;
};

// A header record, then records like "123456 -1.2345678901234567e+02\r\n" with
// varied digits (a fixed pseudo-random sequence).
const std::string& data_file() {
  static const std::string bytes = [] {
    std::string text = "x y\r\n";
    text.reserve(static_cast<std::size_t>(pair_count) * 34);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    char digits[17];
    for (int i = 0; i < pair_count; ++i) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      std::uint64_t bits = state >> 8;
      for (char& d : digits) {
        d = static_cast<char>('0' + bits % 10);
        bits /= 10;
      }
      text += std::to_string(i + 100000);
      text += (state >> 63) ? " -" : " ";
      text += static_cast<char>('1' + (state >> 40) % 9);
      text += '.';
      text.append(digits + 1, 16);
      text += (state >> 62) & 1 ? "e+02\r\n" : "e-03\r\n";
    }
    return text;
  }();
  return bytes;
}

// Loads every pair of `bytes` through the read statements, once per iteration.
void load_pairs(benchmark::State& state, const std::string& bytes) {
  double x = 0, y = 0;
  const ReadVariable pair[] = {ReadVariable::real(x), ReadVariable::real(y)};
  for (auto _ : state) {
    MemorySource source(bytes);
    RecordReader input(source);
    read_statement(input, {}, false);
    int loaded = 0;
    while (read_statement(input, pair, true).status == ReadStatus::done) {
      benchmark::DoNotOptimize(x);
      benchmark::DoNotOptimize(y);
      ++loaded;
    }
    if (loaded != pair_count) state.SkipWithError("not every pair was loaded");
  }
  state.SetItemsProcessed(state.iterations() * pair_count);
  state.counters["ns_per_pair"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * pair_count,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void LoadPairs(benchmark::State& state) { load_pairs(state, data_file()); }
BENCHMARK(LoadPairs)->Unit(benchmark::kMillisecond);

// The same file as the run loads it: read_plain_pairs in blocks on every
// thread, then read statements for whatever the blocks leave.
void LoadPlainPairs(benchmark::State& state) {
  const std::string& bytes = data_file();
  std::vector<double> x(pair_count + 1), y(pair_count + 1);
  for (auto _ : state) {
    MemorySource source(bytes);
    RecordReader input(source);
    read_statement(input, {}, false);
    std::size_t loaded = 0;
    for (;;) {
      const PlainPairsRead read =
          read_plain_pairs(input, x.data() + loaded, y.data() + loaded, pair_count - loaded);
      loaded += read.pairs;
      if (!read.more) break;
    }
    const ReadVariable pair[] = {ReadVariable::real(x[loaded]), ReadVariable::real(y[loaded])};
    if (loaded != pair_count || read_statement(input, pair, true).status != ReadStatus::end) {
      state.SkipWithError("not every pair was loaded");
    }
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["ns_per_pair"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * pair_count,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(LoadPlainPairs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same records with the exponent letter D: the full grammar, whose
// conversion rewrites the digits.
void LoadPairsWithLetterD(benchmark::State& state) {
  static const std::string bytes = [] {
    std::string text = data_file();
    std::replace(text.begin(), text.end(), 'e', 'D');
    return text;
  }();
  load_pairs(state, bytes);
}
BENCHMARK(LoadPairsWithLetterD)->Unit(benchmark::kMillisecond);

// One plain number at a time, the y values of the data file above with the
// argument's count of significant digits (17: as written, with their
// exponent; fewer: the mantissa cut short, no exponent): the reader's plain
// number, which is std::from_chars behind a check of the first character,
// against std::from_chars alone on the same characters.
std::vector<std::string> plain_number_texts(std::size_t digits) {
  std::vector<std::string> texts;
  const std::string& bytes = data_file();
  std::size_t at = bytes.find('\n') + 1;
  while (texts.size() < 4096) {
    const std::size_t first = bytes.find(' ', at) + 1;
    const std::size_t end = bytes.find('\r', first);
    std::string text = bytes.substr(first, end - first);
    if (digits < 17) text.resize((text[0] == '-' ? 2 : 1) + digits);  // sign, digits, period
    texts.push_back(text);
    at = end + 2;
  }
  return texts;
}

template <const char* (*read)(const char*, const char*, double&)>
void plain_numbers(benchmark::State& state) {
  const std::vector<std::string> numbers =
      plain_number_texts(static_cast<std::size_t>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    if (i == numbers.size()) i = 0;
    const std::string& text = numbers[i++];
    double value;
    benchmark::DoNotOptimize(read(text.data(), text.data() + text.size(), value));
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}

const char* with_from_chars(const char* first, const char* last, double& value) {
  return std::from_chars(first, last, value).ptr;
}

void PlainNumberReader(benchmark::State& state) { plain_numbers<read_plain_real>(state); }
BENCHMARK(PlainNumberReader)->Arg(6)->Arg(17);

void PlainNumberFromChars(benchmark::State& state) { plain_numbers<with_from_chars>(state); }
BENCHMARK(PlainNumberFromChars)->Arg(6)->Arg(17);

}  // namespace
