// The byte-moving floor of a run: read the data file once and write as many bytes as the two result files hold, with no parsing and no formatting.
//
// Usage: byte_floor DATA_FILE BYTES_1 OUT_1 BYTES_2 OUT_2
// Reads DATA_FILE in 1 MiB blocks, then writes BYTES_1 bytes to OUT_1 and
// BYTES_2 bytes to OUT_2 in 1 MiB blocks, through the same system calls as the
// program's channels. Each file is first cut to nothing, as a result file is:
// the program never writes new records over old ones in place, so every run
// gives back the old content's pages and fills fresh ones, and so does the
// floor. No run of the program can move its bytes in less time.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

constexpr std::size_t block_size = std::size_t{1} << 20;

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "byte_floor: %s\n", what.c_str());
  std::exit(1);
}

void read_whole(const std::string& path, std::vector<char>& block) {
  namespace platform = adasmooth::platform;
  const platform::OpenResult opened = platform::open_read_only(path, false);
  if (opened.handle < 0) give_up("cannot open " + path);
  for (;;) {
    const platform::IoResult got = platform::read_file(opened.handle, block.data(), block.size());
    if (got.error != 0) give_up("cannot read " + path);
    if (got.count == 0) break;
  }
  (void)platform::close_file(opened.handle);
}

void write_bytes(const std::string& path, std::uint64_t bytes, const std::vector<char>& block) {
  namespace platform = adasmooth::platform;
  const platform::OpenResult opened = platform::open_read_write(path, true);
  if (opened.handle < 0) give_up("cannot open " + path);
  if (platform::cut_file(opened.handle, 0) != 0) give_up("cannot cut " + path);
  for (std::uint64_t left = bytes; left > 0;) {
    const std::size_t size = left < block.size() ? static_cast<std::size_t>(left) : block.size();
    if (platform::write_file(opened.handle, block.data(), size) != 0)
      give_up("cannot write " + path);
    left -= size;
  }
  if (platform::close_file(opened.handle) != 0) give_up("cannot close " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) give_up("usage: byte_floor DATA_FILE BYTES_1 OUT_1 BYTES_2 OUT_2");
  std::vector<char> block(block_size, ' ');
  read_whole(argv[1], block);
  std::fill(block.begin(), block.end(), ' ');
  write_bytes(argv[3], std::strtoull(argv[2], nullptr, 10), block);
  write_bytes(argv[5], std::strtoull(argv[4], nullptr, 10), block);
  return 0;
}
