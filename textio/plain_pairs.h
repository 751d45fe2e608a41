// The everyday data records, plain (x, y) pairs, read many at a time on all threads.
#pragma once

#include <cstddef>

namespace adasmooth {

// Whether the record [first, last) (without its line feed and carriage
// return) is the everyday pair that a read statement of two reals takes from
// its first record alone: blanks or tabs, a plain number (read_plain_real),
// blanks, tabs or one comma, a plain number, and then the end of the record
// or a blank, tab or comma, after which nothing is read. Sets x and y only
// when it is; every other record is left to the full grammar.
bool read_plain_pair(const char* first, const char* last, double& x, double& y);

// What parse_plain_pairs took: `pairs` records, the first `bytes` bytes of the
// block; `all_taken` when that is every record of the block.
struct PlainPairsTaken {
  std::size_t pairs = 0;
  std::size_t bytes = 0;
  bool all_taken = false;
};

// Takes the records of [first, last), which ends with a line feed, from the
// first one on, for as long as each is a plain pair (read_plain_pair) of at
// most `max_record_length` bytes and fewer than `limit` have been taken:
// record k goes to x[k] and y[k]. The records are parsed in pieces on the
// parallel runtime's threads; the outcome does not depend on their number.
// Pieces beyond the first record that is not taken are parsed ahead and then
// undone: their positions of x and y, from `pairs` on, hold 0.0 again, as the
// run's zeroed arrays did before.
PlainPairsTaken parse_plain_pairs(const char* first, const char* last, std::size_t max_record_length,
                                  double* x, double* y, std::size_t limit);

}  // namespace adasmooth
