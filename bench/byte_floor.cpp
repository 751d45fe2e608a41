// The byte-moving floor of a run: read the data file once and write as many bytes as the two result files hold, with no parsing and no formatting.
//
// Usage: byte_floor [--replace] DATA_FILE BYTES_1 OUT_1 BYTES_2 OUT_2
// Reads DATA_FILE in 1 MiB blocks, then writes BYTES_1 bytes to OUT_1 and
// BYTES_2 bytes to OUT_2 in 1 MiB blocks, through the same system calls as the
// program's channels. Without --replace each file is cut to nothing and
// written in place, as a result with other hard links is. With --replace
// each file's bytes go to a new file in its folder, as a result's records
// do: both new files are synced, then each is renamed over its file and the
// folder synced (ADASMOOTH_SYNC=0 skips the syncs, as it does for the
// program). No run of the program can move its bytes in less time.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/files_replace.h"

namespace {

namespace platform = adasmooth::platform;

constexpr std::size_t block_size = std::size_t{1} << 20;

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "byte_floor: %s\n", what.c_str());
  std::exit(1);
}

void read_whole(const std::string& path, std::vector<char>& block) {
  const platform::OpenResult opened = platform::open_read_only(path, false);
  if (opened.handle < 0) give_up("cannot open " + path);
  for (;;) {
    const platform::IoResult got = platform::read_file(opened.handle, block.data(), block.size());
    if (got.error != 0) give_up("cannot read " + path);
    if (got.count == 0) break;
  }
  (void)platform::close_file(opened.handle);
}

void write_block_by_block(int handle, const std::string& path, std::uint64_t bytes,
                          const std::vector<char>& block) {
  for (std::uint64_t left = bytes; left > 0;) {
    const std::size_t size = left < block.size() ? static_cast<std::size_t>(left) : block.size();
    if (platform::write_file(handle, block.data(), size) != 0) give_up("cannot write " + path);
    left -= size;
  }
}

// One output file: its old file, and for --replace the new file beside it.
struct Output {
  std::string path;
  std::uint64_t bytes = 0;
  int handle = -1;
  platform::Replacement replacement;
};

void open_output(Output& output, bool replace) {
  const platform::OpenResult opened = platform::open_read_write(output.path, true);
  if (opened.handle < 0) give_up("cannot open " + output.path);
  output.handle = opened.handle;
  if (!replace) {
    if (platform::truncate_file(output.handle, 0) != 0) give_up("cannot cut " + output.path);
    return;
  }
  platform::ReplacementStart start = platform::start_replacement(output.handle, output.path);
  if (!start.replacement) give_up("cannot make a new file beside " + output.path);
  output.replacement = std::move(*start.replacement);
}

}  // namespace

int main(int argc, char** argv) {
  const bool replace = argc > 1 && std::strcmp(argv[1], "--replace") == 0;
  if (argc != 6 + (replace ? 1 : 0))
    give_up("usage: byte_floor [--replace] DATA_FILE BYTES_1 OUT_1 BYTES_2 OUT_2");
  char** const args = argv + (replace ? 1 : 0);
  const char* const sync_setting = std::getenv("ADASMOOTH_SYNC");
  const bool syncs = sync_setting == nullptr || std::strcmp(sync_setting, "0") != 0;
  std::vector<char> block(block_size, ' ');
  read_whole(args[1], block);
  std::fill(block.begin(), block.end(), ' ');
  Output outputs[2] = {{args[3], std::strtoull(args[2], nullptr, 10), -1, {}},
                       {args[5], std::strtoull(args[4], nullptr, 10), -1, {}}};
  for (Output& output : outputs) {
    open_output(output, replace);
    write_block_by_block(replace ? output.replacement.handle : output.handle, output.path,
                         output.bytes, block);
  }
  for (Output& output : outputs) {
    const int written = replace ? output.replacement.handle : output.handle;
    if (syncs && platform::sync_file(written) != 0) give_up("cannot sync " + output.path);
  }
  for (Output& output : outputs) {
    if (replace) {
      if (platform::finish_replacement(output.replacement) != 0)
        give_up("cannot rename over " + output.path);
      if (syncs && platform::sync_folder(output.replacement.folder) != 0)
        give_up("cannot sync the folder of " + output.path);
      platform::release_replacement(output.replacement);
    }
    if (platform::close_file(output.handle) != 0) give_up("cannot close " + output.path);
  }
  return 0;
}
