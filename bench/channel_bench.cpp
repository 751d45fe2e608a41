// Cost of the channels on the hot paths: records out to a file in blocks, bytes in for the reader.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/channel.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch_path(const char* name) { return fs::temp_directory_path() / name; }

// One sample's pair of result records, as the run writes them alternately to
// two channels; both files are rewritten (and cut) on every iteration.
void BM_ResultRecordsToTwoFiles(benchmark::State& state) {
  const std::int64_t samples = state.range(0);
  const std::string centred = "   12345. 0.12346E+01\r\n";
  const std::string adaptive = "   12345. 0.12346E+01 0.99999E+00\r\n";
  const fs::path first = scratch_path("adasmooth_bench_c.txt");
  const fs::path second = scratch_path("adasmooth_bench_a.txt");
  adasmooth::Channel one(1);
  adasmooth::Channel two(2);
  for (auto _ : state) {
    one.open(first.string(), adasmooth::OpenStatus::unknown);
    two.open(second.string(), adasmooth::OpenStatus::unknown);
    // As the run does: the cut before the first write reserves the room.
    one.expect_output(static_cast<std::uint64_t>(samples) * centred.size());
    two.expect_output(static_cast<std::uint64_t>(samples) * adaptive.size());
    {
      adasmooth::ChannelStretch stretch;  // as the run writes its results
      for (std::int64_t i = 0; i < samples; ++i) {
        one.write_record(centred);
        two.write_record(adaptive);
      }
    }
    one.close(false);
    two.close(false);
  }
  state.SetItemsProcessed(state.iterations() * samples);
  state.SetBytesProcessed(state.iterations() * samples *
                          static_cast<std::int64_t>(centred.size() + adaptive.size()));
  fs::remove(first);
  fs::remove(second);
}
BENCHMARK(BM_ResultRecordsToTwoFiles)->Arg(2'000'000)->Unit(benchmark::kMillisecond);

// Reading a data file through a channel in the chunk size a reader asks for.
void BM_ReadBytes(benchmark::State& state) {
  const fs::path path = scratch_path("adasmooth_bench_data.txt");
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 1; i <= 2'000'000; ++i) out << i << " 0.123456789\n";
  }
  const std::size_t size = fs::file_size(path);
  std::string buffer(static_cast<std::size_t>(state.range(0)), '\0');
  adasmooth::Channel input(1);
  for (auto _ : state) {
    input.open(path.string(), adasmooth::OpenStatus::old);
    while (input.read_bytes(buffer.data(), buffer.size()).count > 0) {
    }
    input.close(false);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
  fs::remove(path);
}
BENCHMARK(BM_ReadBytes)->Arg(1 << 16)->Unit(benchmark::kMillisecond);

}  // namespace
