// Plain pairs in pieces: pieces counted ahead, then parsed side by side while the caller reads on.
#include "textio/plain_pairs.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "textio/number_text.h"

namespace adasmooth {

namespace {

// A piece is about this long: small enough that the pieces of a block spread
// over every thread, and that a thread the system holds back delays little,
// large enough that handing them out costs nothing beside their parsing.
constexpr std::size_t piece_bytes = 32 * 1024;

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

PlainPairsTaken parse_plain_pairs(const char* buffer, const std::vector<RecordPiece>& pieces,
                                  std::size_t max_record_length, double* x, double* y,
                                  std::size_t limit, const std::function<void()>& alongside) {
  const std::size_t count = pieces.size();
  std::vector<std::size_t> base(count + 1, 0);
  for (std::size_t k = 0; k != count; ++k) base[k + 1] = base[k] + pieces[k].records;
  std::vector<std::size_t> taken(count, 0);
  std::vector<std::size_t> stop(count, 0);

  // Pieces are handed out in order, from one counter, to whichever thread is
  // free: the calling thread joins once `alongside` is done.
  std::atomic<std::size_t> next{0};
  const auto parse_pieces = [&] {
    for (std::size_t k = next.fetch_add(1, std::memory_order_relaxed); k < count;
         k = next.fetch_add(1, std::memory_order_relaxed)) {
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
    if (omp_get_thread_num() == 0) alongside();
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

}  // namespace adasmooth
