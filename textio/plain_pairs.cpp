// Plain pairs in stretches: each cut into pieces, counted and parsed on every thread in one pass while the next one is read.
#include "textio/plain_pairs.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/thread_team.h"
#include "textio/number_text.h"

namespace adasmooth {

namespace {

// What is left of a disk file comes in whole up to this size, so that a full
// series (2,000,000 pairs of about 32 bytes) is read in once; a larger file
// comes in pieces of this size. Beside the two series arrays that loading
// fills (32 MB), it keeps a run's peak below 130 MB whatever the records hold.
constexpr std::size_t plain_pairs_most_bytes = std::size_t{64} << 20;

// A stretch is cut into pieces of about this size at line feeds, handed out
// to whichever thread is free: small enough that they spread over every
// thread and that a thread the system holds back delays little, large enough
// that handing them out costs nothing beside their parsing.
constexpr std::size_t piece_bytes = 32 * 1024;

// Where piece `k` of a stretch [first, last) begins: just after the first
// line feed at or past its nominal start; `last` for a piece past the end.
std::size_t piece_start(const char* buffer, std::size_t first, std::size_t last, std::size_t k) {
  if (k == 0) return first;
  const std::size_t nominal = first + k * piece_bytes;
  if (nominal >= last) return last;
  return static_cast<std::size_t>(after_next_line_feed(buffer + nominal - 1, buffer + last) -
                                  buffer);
}

// The line feeds among [first, last), counted eight bytes at a time: in a
// word of the bytes exclusive-or line feeds, the high bit of each byte that
// is zero, and of no other, is set by ~(((w & low) + low) | w | low). Shifted
// down, each byte holds 0 or 1, and one multiplication adds the eight bytes
// into the top one: no population count, which the baseline instruction set
// lacks and which then costs a library call a word.
std::size_t count_line_feeds(const char* first, const char* last) {
  constexpr std::uint64_t line_feeds = 0x0A0A0A0A0A0A0A0Au;
  constexpr std::uint64_t low = 0x7F7F7F7F7F7F7F7Fu;
  constexpr std::uint64_t ones = 0x0101010101010101u;
  std::size_t count = 0;
  const char* p = first;
  for (; last - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    word ^= line_feeds;
    const std::uint64_t marks = ~(((word & low) + low) | word | low) >> 7;
    count += static_cast<std::size_t>((marks * ones) >> 56);
  }
  for (; p != last; ++p) count += *p == '\n' ? 1 : 0;
  return count;
}

// Parses the records of bytes [first, last) of `buffer`, the first of them
// record `base`; gives how many it took and where the first one not taken begins.
std::size_t parse_piece(const char* buffer, std::size_t first, std::size_t last_byte,
                        std::size_t base, std::size_t max_record_length, double* x, double* y,
                        std::size_t limit, std::size_t& stop) {
  const char* p = buffer + first;
  const char* const last = buffer + last_byte;
  std::size_t k = base;
  while (p != last && k < limit) {
    const char* const lf =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(last - p)));
    std::size_t length = static_cast<std::size_t>(lf - p);
    if (length > max_record_length) break;
    if (length > 0 && p[length - 1] == '\r') --length;
    if (!read_plain_pair(p, p + length, x[k], y[k])) break;
    ++k;
    p = lf + 1;
  }
  stop = static_cast<std::size_t>(p - buffer);
  return k - base;
}

// What parse_plain_pairs took: `pairs` records, up to byte `end` of the
// buffer; `all_taken` when that is every record of the block.
struct PlainPairsTaken {
  std::size_t pairs = 0;
  std::size_t end = 0;
  bool all_taken = false;
};

// Takes the records of the block, from the first one on, for as long as each
// is a plain pair (read_plain_pair) of at most the block's longest record and
// fewer than `limit` have been taken: record k goes to x[k] and y[k]. In one
// parallel pass the threads cut the block into pieces and count the pieces'
// records, then, once every count is in, parse the pieces at their records'
// positions; the calling thread first reads the block's next stretch (which
// writes only behind the block's bytes) and then joins them. The outcome does
// not depend on the number of threads. Pieces beyond the first record not
// taken are parsed ahead and then undone: their positions of x and y, from
// `pairs` on, hold 0.0 again, as the run's zeroed arrays did before.
PlainPairsTaken parse_plain_pairs(RecordBlock& block, double* x, double* y, std::size_t limit) {
  const char* const buffer = block.buffer;
  const std::size_t count = (block.last - block.first + piece_bytes - 1) / piece_bytes;
  // Piece k is bytes [start[k], start[k + 1]) and holds records base[k] to
  // base[k + 1] - 1 of the block; a piece may be empty when a record is
  // longer than a piece.
  std::vector<std::size_t> start(count + 1, block.last);
  std::vector<std::size_t> base(count + 1, 0);
  std::vector<std::size_t> taken(count, 0);
  std::vector<std::size_t> stop(count, 0);
  // Pieces are handed out in order, from one counter for the counting and
  // one for the parsing, to whichever thread is free. The thread that counts
  // the last piece sums the counts; the others wait for that (a few
  // microseconds) before they parse.
  std::atomic<std::size_t> next_count{0};
  std::atomic<std::size_t> counted{0};
  std::atomic<bool> bases_ready{false};
  std::atomic<std::size_t> next_parse{0};
  const auto count_and_parse = [&] {
    for (std::size_t k = next_count.fetch_add(1, std::memory_order_relaxed); k < count;
         k = next_count.fetch_add(1, std::memory_order_relaxed)) {
      start[k] = piece_start(buffer, block.first, block.last, k);
      base[k + 1] = count_line_feeds(buffer + start[k],
                                     buffer + piece_start(buffer, block.first, block.last, k + 1));
      if (counted.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
        for (std::size_t j = 0; j != count; ++j) base[j + 1] += base[j];
        bases_ready.store(true, std::memory_order_release);
        bases_ready.notify_all();
      }
    }
    // Asleep rather than yielding: a thread that yields in a loop takes a
    // processor from the one that counts the last piece whenever it can.
    bases_ready.wait(false, std::memory_order_acquire);
    for (std::size_t k = next_parse.fetch_add(1, std::memory_order_relaxed); k < count;
         k = next_parse.fetch_add(1, std::memory_order_relaxed)) {
      if (base[k] >= limit) {
        stop[k] = start[k];
        continue;
      }
      taken[k] = parse_piece(buffer, start[k], start[k + 1], base[k], block.max_record_length, x, y,
                             limit, stop[k]);
    }
  };
  // No more threads than pieces: a short file starts none.
  const int threads = static_cast<int>(
      std::clamp<std::size_t>(count, 1, static_cast<std::size_t>(platform::default_team_size())));
  platform::run_team(threads, [&](int member, int) {
    if (member == 0) block.next.read();
    count_and_parse();
  });

  PlainPairsTaken result;
  std::size_t k = 0;
  while (k != count && taken[k] == base[k + 1] - base[k]) ++k;
  if (k == count) {
    result.all_taken = true;
    result.pairs = base[count];
    result.end = block.last;
    return result;
  }
  result.pairs = base[k] + taken[k];
  result.end = stop[k];
  // The pieces after the first record not taken were parsed ahead of it.
  for (++k; k != count; ++k) {
    std::fill_n(x + base[k], taken[k], 0.0);
    std::fill_n(y + base[k], taken[k], 0.0);
  }
  return result;
}

}  // namespace

bool read_plain_pair(const char* first, const char* last, double& x, double& y) {
  double values[2];
  if (read_plain_values(first, last, values, 2) == nullptr) return false;
  x = values[0];
  y = values[1];
  return true;
}

PlainPairsRead read_plain_pairs(RecordReader& input, double* x, double* y, std::size_t limit,
                                std::size_t stretch) {
  if (limit == 0) return {};
  RecordBlock block = input.take_block(stretch, plain_pairs_most_bytes);
  if (block.empty()) return {};
  const PlainPairsTaken taken = parse_plain_pairs(block, x, y, limit);
  const bool more =
      input.return_block(block, taken.end, taken.pairs, taken.all_taken && taken.pairs != limit);
  return {taken.pairs, more};
}

}  // namespace adasmooth
