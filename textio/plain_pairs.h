// The everyday data records, plain (x, y) pairs, read many at a time on all threads.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace adasmooth {

// Whether the record [first, last) (without its line feed and carriage
// return) is the everyday pair that a read statement of two reals takes from
// its first record alone: blanks or tabs, a plain number (read_plain_real),
// blanks, tabs or one comma, a plain number, and then the end of the record
// or a blank, tab or comma, after which nothing is read. Sets x and y only
// when it is; every other record is left to the full grammar.
bool read_plain_pair(const char* first, const char* last, double& x, double& y);

// A piece of a block of records: bytes [first, last) of the block's buffer,
// which end with a line feed, and how many records (line feeds) they hold.
struct RecordPiece {
  std::size_t first;
  std::size_t last;
  std::size_t records;
};

// Cuts bytes [first, last) of `buffer`, which end with a line feed, into
// pieces of a few dozen KiB at line feeds, appends them to `pieces` and
// counts their records.
void cut_into_pieces(const char* buffer, std::size_t first, std::size_t last,
                     std::vector<RecordPiece>& pieces);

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
// runtime's threads, the calling thread first running `alongside` (which
// must not touch the pieces' bytes) and then joining them; the outcome does
// not depend on the number of threads. Pieces beyond the first record not
// taken are parsed ahead and then undone: their positions of x and y, from
// `pairs` on, hold 0.0 again, as the run's zeroed arrays did before.
PlainPairsTaken parse_plain_pairs(const char* buffer, const std::vector<RecordPiece>& pieces,
                                  std::size_t max_record_length, double* x, double* y,
                                  std::size_t limit, const std::function<void()>& alongside);

}  // namespace adasmooth
