// Plain pairs in pieces: count the records of each piece, then parse the pieces side by side.
#include "textio/plain_pairs.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "textio/number_text.h"

namespace adasmooth {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A piece of a block is about this long, cut after a line feed: small enough
// that the pieces of a block spread over every thread, large enough that the
// parallel loops cost little beside the parsing.
constexpr std::size_t piece_bytes = 64 * 1024;

const char* after_next_line_feed(const char* p, const char* last) {
  const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(last - p));
  return lf == nullptr ? last : static_cast<const char*>(lf) + 1;
}

std::size_t count_records(const char* p, const char* last) {
  std::size_t count = 0;
  while (p != last) {
    p = after_next_line_feed(p, last);
    ++count;
  }
  return count;
}

struct Piece {
  const char* first;
  const char* last;
  std::size_t records = 0;  // line feeds in the piece
  std::size_t base = 0;     // index of its first record in the block
  std::size_t taken = 0;
  const char* stop = nullptr;  // the first record not taken, or `last`
};

void parse_piece(Piece& piece, std::size_t max_record_length, double* x, double* y,
                 std::size_t limit) {
  const char* p = piece.first;
  std::size_t k = piece.base;
  while (p != piece.last && k < limit) {
    const char* const lf = static_cast<const char*>(
        std::memchr(p, '\n', static_cast<std::size_t>(piece.last - p)));
    std::size_t length = static_cast<std::size_t>(lf - p);
    if (length > max_record_length) break;
    if (length > 0 && p[length - 1] == '\r') --length;
    if (!read_plain_pair(p, p + length, x[k], y[k])) break;
    ++k;
    p = lf + 1;
  }
  piece.taken = k - piece.base;
  piece.stop = p;
}

}  // namespace

bool read_plain_pair(const char* first, const char* last, double& x, double& y) {
  const char* p = first;
  while (p != last && is_blank(*p)) ++p;
  if (p == last) return false;
  double first_value;
  p = read_plain_real(p, last, first_value);
  if (p == nullptr || p == last || !(is_blank(*p) || *p == ',')) return false;
  while (p != last && is_blank(*p)) ++p;
  if (p != last && *p == ',') {  // the comma after the first value
    ++p;
    while (p != last && is_blank(*p)) ++p;
  }
  if (p == last) return false;
  double second_value;
  p = read_plain_real(p, last, second_value);
  if (p == nullptr || (p != last && !is_blank(*p) && *p != ',')) return false;
  x = first_value;
  y = second_value;
  return true;
}

PlainPairsTaken parse_plain_pairs(const char* first, const char* last, std::size_t max_record_length,
                                  double* x, double* y, std::size_t limit) {
  std::vector<Piece> pieces;
  for (const char* p = first; p != last;) {
    const char* end = after_next_line_feed(p + std::min(piece_bytes, static_cast<std::size_t>(last - p)) - 1, last);
    pieces.push_back({p, end});
    p = end;
  }
  const auto count = static_cast<std::ptrdiff_t>(pieces.size());

#pragma omp parallel if (count > 1)
  {
#pragma omp for schedule(static)
    for (std::ptrdiff_t k = 0; k < count; ++k) {
      Piece& piece = pieces[static_cast<std::size_t>(k)];
      piece.records = count_records(piece.first, piece.last);
    }
#pragma omp single
    {
      std::size_t base = 0;
      for (Piece& piece : pieces) {
        piece.base = base;
        base += piece.records;
      }
    }
#pragma omp for schedule(dynamic, 1)
    for (std::ptrdiff_t k = 0; k < count; ++k) {
      Piece& piece = pieces[static_cast<std::size_t>(k)];
      if (piece.base < limit) {
        parse_piece(piece, max_record_length, x, y, limit);
      } else {
        piece.stop = piece.first;
      }
    }
  }

  PlainPairsTaken taken;
  std::size_t k = 0;
  while (k != pieces.size() && pieces[k].taken == pieces[k].records) ++k;
  if (k == pieces.size()) {
    taken.all_taken = true;
    taken.pairs = pieces.empty() ? 0 : pieces.back().base + pieces.back().records;
    taken.bytes = static_cast<std::size_t>(last - first);
    return taken;
  }
  taken.pairs = pieces[k].base + pieces[k].taken;
  taken.bytes = static_cast<std::size_t>(pieces[k].stop - first);
  // The pieces after the first record not taken were parsed ahead of it.
  for (++k; k != pieces.size(); ++k) {
    std::fill_n(x + pieces[k].base, pieces[k].taken, 0.0);
    std::fill_n(y + pieces[k].base, pieces[k].taken, 0.0);
  }
  return taken;
}

}  // namespace adasmooth
