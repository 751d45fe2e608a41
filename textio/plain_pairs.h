// The everyday data records, plain (x, y) pairs, read many at a time on all threads.
#pragma once

#include <cstddef>

#include "textio/record_reader.h"

namespace adasmooth {

// Whether the record [first, last) (without its line feed and carriage
// return) is the everyday pair that a read statement of two reals takes from
// its first record alone: blanks or tabs, a plain number (read_plain_real),
// blanks, tabs or one comma, a plain number, and then the end of the record
// or a blank, tab or comma, after which nothing is read. Sets x and y only
// when it is; every other record is left to the full grammar.
bool read_plain_pair(const char* first, const char* last, double& x, double& y);

// What read_plain_pairs took: `pairs` records; `more` when every record that
// it looked at was taken and the file may hold more, so that it may be called
// again.
// read_plain_pairs parses the records in stretches of this size, one parallel
// pass each, with a chance for an interrupt between two of them: a few
// milliseconds of work across the threads.
inline constexpr std::size_t plain_pairs_stretch = std::size_t{16} << 20;

struct PlainPairsRead {
  std::size_t pairs = 0;
  bool more = false;
};

// Takes, from the next record on, the records that are plain pairs
// (read_plain_pair), at most `limit`: record k of them goes to x[k] and y[k],
// exactly as a read statement of those two reals would fill them, each
// statement consuming its one record. What is left of a disk file is brought
// in whole at the first call; each call then counts and parses one stretch of
// its records (`stretch` bytes, cut at a line feed) on a team of the calling
// thread's default size (platform::default_team_size). A source that
// cannot tell its size (a pipe) comes in a stretch at a time. Call it again
// while `more` says so. It stops at the first record that it cannot take,
// which is left with everything after it for read_statement, and at the last
// line feed of the file (a last record without one is left too). A read that
// the system refuses while the records come in is kept: the read statement
// that needs the bytes beyond those read fails with it (read_error), as it
// would have failed reading them itself. Positions of x and y from the pairs
// taken on may have been written and set back to 0.0, as the run's zeroed
// arrays held them.
PlainPairsRead read_plain_pairs(RecordReader& input, double* x, double* y, std::size_t limit,
                                std::size_t stretch = plain_pairs_stretch);

}  // namespace adasmooth
