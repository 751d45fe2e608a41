// Plain pairs in blocks: pieces counted ahead, then parsed side by side while the next block is read.
#include "textio/plain_pairs.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "textio/number_text.h"

namespace adasmooth {

namespace {

// read_plain_pairs reads the file in steps of this size, each one while the
// records of the step before are parsed: enough records to keep every thread
// busy, few enough bytes to stay in the caches between the read and the parse.
constexpr std::size_t plain_pairs_step = std::size_t{2} << 20;
// Its buffer: a few steps, so that the pending bytes move to the front rarely.
constexpr std::size_t plain_pairs_buffer = 4 * plain_pairs_step;

// Parses the piece's records, the first of them record `base`; gives how
// many it took and where the first one not taken begins.
std::size_t parse_piece(const char* buffer, const RecordPiece& piece, std::size_t base,
                        std::size_t max_record_length, double* x, double* y, std::size_t limit,
                        std::size_t& stop) {
  const char* p = buffer + piece.first;
  const char* const last = buffer + piece.last;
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
// buffer; `all_taken` when that is every record of the pieces.
struct PlainPairsTaken {
  std::size_t pairs = 0;
  std::size_t end = 0;
  bool all_taken = false;
};

// Takes the records of the block's pieces, from the first one on, for as long
// as each is a plain pair (read_plain_pair) of at most the block's longest
// record and fewer than `limit` have been taken: record k goes to x[k] and
// y[k]. The pieces are parsed on the parallel runtime's threads, the calling
// thread first reading the block's next step (which writes only behind the
// pieces' bytes) and then joining them. The outcome does not depend on the
// number of threads. Pieces beyond the first
// record not taken are parsed ahead and then undone: their positions of x and
// y, from `pairs` on, hold 0.0 again, as the run's zeroed arrays did before.
PlainPairsTaken parse_plain_pairs(RecordBlock& block, double* x, double* y, std::size_t limit) {
  const char* const buffer = block.buffer;
  const std::vector<RecordPiece>& pieces = block.pieces;
  const std::size_t max_record_length = block.max_record_length;
  const std::size_t count = pieces.size();
  std::vector<std::size_t> base(count + 1, 0);
  for (std::size_t k = 0; k != count; ++k) base[k + 1] = base[k] + pieces[k].records;
  std::vector<std::size_t> taken(count, 0);
  std::vector<std::size_t> stop(count, 0);

  // Pieces are handed out in order, from one counter, to whichever thread is
  // free: the calling thread joins once it has read the next step.
  std::atomic<std::size_t> next_piece{0};
  const auto parse_pieces = [&] {
    for (std::size_t k = next_piece.fetch_add(1, std::memory_order_relaxed); k < count;
         k = next_piece.fetch_add(1, std::memory_order_relaxed)) {
      if (base[k] >= limit) {
        stop[k] = pieces[k].first;
        continue;
      }
      taken[k] = parse_piece(buffer, pieces[k], base[k], max_record_length, x, y, limit, stop[k]);
    }
  };
  // No more threads than pieces: a short file starts none.
  const int threads = static_cast<int>(
      std::clamp<std::size_t>(count, 1, static_cast<std::size_t>(omp_get_max_threads())));
#pragma omp parallel num_threads(threads)
  {
    if (omp_get_thread_num() == 0) block.next.read();
    parse_pieces();
  }

  PlainPairsTaken result;
  std::size_t k = 0;
  while (k != count && taken[k] == pieces[k].records) ++k;
  if (k == count) {
    result.all_taken = true;
    result.pairs = base[count];
    result.end = count == 0 ? 0 : pieces.back().last;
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

PlainPairsRead read_plain_pairs(RecordReader& input, double* x, double* y, std::size_t limit) {
  if (limit == 0) return {};
  RecordBlock block = input.take_block(plain_pairs_step, plain_pairs_buffer);
  if (block.pieces.empty()) return {};
  const PlainPairsTaken taken = parse_plain_pairs(block, x, y, limit);
  const bool more =
      input.return_block(block, taken.end, taken.pairs, taken.all_taken && taken.pairs != limit);
  return {taken.pairs, more};
}

}  // namespace adasmooth
