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

// A piece is about this long: small enough that the pieces of a block spread
// over every thread, and that a thread the system holds back delays little,
// large enough that handing them out costs nothing beside their parsing.
constexpr std::size_t piece_bytes = 32 * 1024;
// read_plain_pairs reads the file in steps of this size, each one while the
// records of the step before are parsed: enough records to keep every thread
// busy, few enough bytes to stay in the caches between the read and the parse.
constexpr std::size_t plain_pairs_step = std::size_t{2} << 20;
// Its buffer: a few steps, so that the pending bytes move to the front rarely.
constexpr std::size_t plain_pairs_buffer = 4 * plain_pairs_step;

const char* after_next_line_feed(const char* p, const char* last) {
  const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(last - p));
  return lf == nullptr ? last : static_cast<const char*>(lf) + 1;
}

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

// The end of the whole records among bytes [first, last) of `buffer`: just
// past the last line feed, or `first`.
std::size_t whole_records_end(const char* buffer, std::size_t first, std::size_t last) {
  while (last != first && buffer[last - 1] != '\n') --last;
  return last;
}

// What parse_plain_pairs took: `pairs` records, up to byte `end` of the
// buffer; `all_taken` when that is every record of the pieces.
struct PlainPairsTaken {
  std::size_t pairs = 0;
  std::size_t end = 0;
  bool all_taken = false;
};

// Takes the records of `pieces` (consecutive, from cut_into_pieces), from the
// first one on, for as long as each is a plain pair (read_plain_pair) of at
// most `max_record_length` bytes and fewer than `limit` have been taken:
// record k goes to x[k] and y[k]. The pieces are parsed on the parallel
// runtime's threads, the calling thread first reading `ahead` (whose room
// lies behind the pieces' bytes) and cutting the whole records that it read,
// from the end of the last piece on, into `next`, then joining them. The
// outcome does not depend on the number of threads. Pieces beyond the first
// record not taken are parsed ahead and then undone: their positions of x and
// y, from `pairs` on, hold 0.0 again, as the run's zeroed arrays did before.
PlainPairsTaken parse_plain_pairs(const char* buffer, const std::vector<RecordPiece>& pieces,
                                  std::size_t max_record_length, double* x, double* y,
                                  std::size_t limit, ReadAhead& ahead,
                                  std::vector<RecordPiece>& next) {
  const std::size_t count = pieces.size();
  std::vector<std::size_t> base(count + 1, 0);
  for (std::size_t k = 0; k != count; ++k) base[k + 1] = base[k] + pieces[k].records;
  std::vector<std::size_t> taken(count, 0);
  std::vector<std::size_t> stop(count, 0);

  // Pieces are handed out in order, from one counter, to whichever thread is
  // free: the calling thread joins once it has read and cut the next step.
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
#pragma omp parallel
  {
    if (omp_get_thread_num() == 0) {
      ahead.read();
      const std::size_t cut = pieces.back().last;
      const auto read_end = static_cast<std::size_t>(ahead.room - buffer) + ahead.count;
      cut_into_pieces(buffer, cut, whole_records_end(buffer, cut, read_end), next);
    }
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

void cut_into_pieces(const char* buffer, std::size_t first, std::size_t last,
                     std::vector<RecordPiece>& pieces) {
  const char* const end = buffer + last;
  for (const char* p = buffer + first; p != end;) {
    const char* const cut =
        after_next_line_feed(p + std::min(piece_bytes, static_cast<std::size_t>(end - p)) - 1, end);
    std::size_t records = 0;
    for (const char* q = p; q != cut; q = after_next_line_feed(q, cut)) ++records;
    pieces.push_back(
        {static_cast<std::size_t>(p - buffer), static_cast<std::size_t>(cut - buffer), records});
    p = cut;
  }
}

PlainPairsRead read_plain_pairs(RecordReader& input, double* x, double* y, std::size_t limit) {
  if (input.past_end_record() || limit == 0) return {};
  std::vector<RecordPiece>& pieces = input.pieces_ahead();
  if (pieces.empty()) {
    // Nothing read ahead (the first call, or a step that found no room): one
    // step now, on this thread alone.
    if (!input.reserve(plain_pairs_buffer)) return {};
    ReadAhead ahead = input.read_ahead(plain_pairs_step);
    ahead.read();
    input.take_read_ahead(ahead);
    const std::size_t first = input.pending_first();
    cut_into_pieces(input.buffer(), first,
                    whole_records_end(input.buffer(), first, input.pending_last()), pieces);
    if (pieces.empty()) return {};
  }
  // The next step is read and cut while these pieces are parsed: the read
  // only writes behind the pending bytes, which the pieces lie within.
  ReadAhead ahead = input.read_ahead(plain_pairs_step);
  std::vector<RecordPiece> next;
  const PlainPairsTaken taken = parse_plain_pairs(input.buffer(), pieces, input.max_record_length(),
                                                  x, y, limit, ahead, next);
  input.take_read_ahead(ahead);
  // Each pair taken is one record, counted as a read statement would count it,
  // so that a failure later in the file names its record rightly.
  input.pass_records(taken.end, taken.pairs);
  pieces = std::move(next);
  if (!taken.all_taken || taken.pairs == limit) {
    pieces.clear();
    return {taken.pairs, false};
  }
  input.make_room_behind(plain_pairs_step);
  const bool more = !pieces.empty() || input.may_read_more();
  if (!more) pieces.clear();
  return {taken.pairs, more};
}

}  // namespace adasmooth
