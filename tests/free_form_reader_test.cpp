// Free-form read statements: records, separators, repeats, value forms, conversions and their failures.
#include "textio/free_form_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "textio/number_text.h"

namespace adasmooth {
namespace {

using namespace std::string_literals;

// As a chunk size this sets no bound: the smaller of it and the reader's capacity is the capacity.
constexpr std::size_t whole = std::numeric_limits<std::size_t>::max();

// A file in memory, handed out at most `chunk` bytes per read. After its bytes
// it reports the end of the file, or the error `error_after` when that is set.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes, std::size_t chunk = whole, int error_after = 0)
      : bytes_(std::move(bytes)), chunk_(chunk), error_after_(error_after) {}

  // Gives the smallest of the capacity, the chunk and what is left. Ten bytes in chunks of 7 come
  // as 7, then 3, then a count of 0. A count of 0 with error 0 means the end of the file.
  ByteReadResult read_bytes(char* buffer, std::size_t capacity) override {
    // The call that finds the end is counted as well, which the bound in FileIsReadInLargeChunks
    // allows for.
    ++reads;
    // The offset no longer moves here, so each further call gives the same end or the same error.
    if (offset_ == bytes_.size()) return {0, error_after_};
    const std::size_t n = std::min({capacity, chunk_, bytes_.size() - offset_});
    std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    return {n, 0};
  }

  int reads = 0;

 private:
  std::string bytes_;
  std::size_t chunk_;
  int error_after_;
  std::size_t offset_ = 0;
};

// Chunk sizes that put buffer boundaries everywhere, and one that reads all at once.
const std::size_t chunk_sizes[] = {1, 2, 7, whole};

// The hexadecimal form is exact, so equal texts mean equal bits. It also tells -0 from 0, which a
// comparison of doubles takes as equal.
std::string hex(double value) {
  char text[64];
  // to_chars writes no terminating zero, so the string is built from the two pointers, start and
  // end.
  return {text, std::to_chars(text, text + sizeof text, value, std::chars_format::hex).ptr};
}

// Cuts the blanks that pad a text value. For a value of blanks only, find_last_not_of gives npos,
// npos + 1 wraps to 0, and the whole text is erased.
std::string text_of(const TextValue& value) {
  std::string text(value.begin(), value.end());
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The default condition is checked too: an outcome of done or end must carry Condition::none.
void expect_outcome(const ReadOutcome& outcome, ReadStatus status,
                    Condition condition = Condition::none) {
  EXPECT_EQ(outcome.status, status);
  EXPECT_EQ(static_cast<int>(outcome.condition), static_cast<int>(condition));
}

// The last argument true asks for the end of the file as ReadStatus::end. With false the same
// event is a failure with Condition::end_of_file.
ReadOutcome read_pair(RecordReader& input, double& x, double& y) {
  const ReadVariable pair[] = {ReadVariable::real(x), ReadVariable::real(y)};
  return read_statement(input, pair, true);
}

// What the data file gives the way the run loads it: the first record
// skipped, then pairs until the end indication (or a failure).
struct Loaded {
  std::vector<std::pair<double, double>> pairs;
  // The outcome that stopped the loading, which is never done: the end, or a failure of the header
  // or of a pair.
  ReadOutcome last;
};

Loaded load_data_file(const std::string& bytes, std::size_t chunk) {
  MemorySource source(bytes, chunk);
  RecordReader input(source);
  Loaded loaded;
  // A statement without variables still uses up one record, and this is how the header is skipped.
  // If it fails, the loop below does not start.
  loaded.last = read_statement(input, {}, false);
  while (loaded.last.status == ReadStatus::done) {
    double x = 0, y = 0;
    loaded.last = read_pair(input, x, y);
    // A pair cut off after its first value is not kept, even though x has already been filled by
    // then.
    if (loaded.last.status == ReadStatus::done) loaded.pairs.emplace_back(x, y);
  }
  return loaded;
}

// ---- records ----------------------------------------------------------------

TEST(Records, DataFileEndsAtTheEndOfItsBytesOrAtThe1ARecord) {
  using Pairs = std::vector<std::pair<double, double>>;
  struct Row {
    const char* name;
    std::string bytes;
    Pairs pairs;
  };
  // The flow of records decides these rows. With bare carriage returns the whole file is one
  // record, the header skip takes it, and no pair is left. In the row with 1A inside a record the
  // pair is complete before that byte, so the rest of the record is dropped unread.
  const Row rows[] = {
      {"line feeds", "x y\n1 2\n3 4\n", {{1, 2}, {3, 4}}},
      {"carriage returns dropped", "x y\r\n1 2\r\n3 4\r\n", {{1, 2}, {3, 4}}},
      {"last record without line feed", "x y\n1 2\n3 4", {{1, 2}, {3, 4}}},
      {"last record a lone carriage return", "x y\n1 2\n3 4\r", {{1, 2}, {3, 4}}},
      {"blank records passed over inside a pair", "x y\n1\n\n \t\n2\n", {{1, 2}}},
      {"a pair continues on the next record", "h\n1 2\n3\n4 5\n", {{1, 2}, {3, 4}}},
      {"1A record ends the file", "h\r\n1 2\r\n\x1A\r\n5 6\r\n", {{1, 2}}},
      {"1A record without line feed", "h\n1 2\n\x1A", {{1, 2}}},
      {"1A inside a record is ordinary", "h\n1 2 \x1A\n3 4\n", {{1, 2}, {3, 4}}},
      {"bare carriage returns make one record", "h\r1 2\r3 4\r", {}},
      {"header only", "x y\n", {}},
  };
  for (const Row& row : rows) {
    for (const std::size_t chunk : chunk_sizes) {
      SCOPED_TRACE(std::string(row.name) + ", chunk " + std::to_string(chunk));
      const Loaded loaded = load_data_file(row.bytes, chunk);
      EXPECT_EQ(loaded.pairs, row.pairs);
      // Each row must finish with the end and not with a failure, even when no pair was found.
      expect_outcome(loaded.last, ReadStatus::end);
    }
  }
}

TEST(Records, FileEndedBeforeItsHeaderRecord) {
  // No bytes at all, a lone 1A, and a 1A record with data after it: in all three no record can be
  // read.
  for (const char* bytes : {"", "\x1A", "\x1A\r\n1 2\n"}) {
    SCOPED_TRACE(bytes);
    MemorySource source(bytes);
    RecordReader input(source);
    expect_outcome(read_statement(input, {}, false), ReadStatus::failed, Condition::end_of_file);
    // The same place in the file, reported the other way because this statement asks for the end.
    // The failure before it has not changed the reader's position.
    expect_outcome(read_statement(input, {}, true), ReadStatus::end);
  }
}

TEST(Records, FileStaysEndedAfterThe1ARecord) {
  MemorySource source("1 2\n\x1A\n3 4\n");
  RecordReader input(source);
  double x = 0, y = 0;
  expect_outcome(read_pair(input, x, y), ReadStatus::done);
  expect_outcome(read_pair(input, x, y), ReadStatus::end);
  // Asking again must not move on to the record 3 4 behind the 1A record. The values of x and y
  // below confirm that it was not read.
  expect_outcome(read_pair(input, x, y), ReadStatus::end);
  expect_outcome(read_statement(input, {}, false), ReadStatus::failed, Condition::end_of_file);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
}

TEST(Records, RecordsLongerThanTheFirstBufferAreReadWhole) {
  // 300,000 blanks then the pair; and a number of 200,000 digits.
  const std::string blanks(300'000, ' ');
  // The digit 1 stands at decimal place 199,999 and the exponent is 199999, so the value is
  // exactly 1. The expected pair is therefore 1 and 3.
  const std::string digits = "0." + std::string(199'998, '0') + "1e199999";
  // Chunks of 1000 bytes make the records grow over hundreds of reads; the other size lets each
  // read fill whatever room the reader offers.
  for (const std::size_t chunk : {std::size_t{1000}, whole}) {
    SCOPED_TRACE(chunk);
    const Loaded loaded =
        load_data_file("h\n" + blanks + "1.5 2.5\n" + digits + " 3\n7 8\n", chunk);
    const std::vector<std::pair<double, double>> expected = {{1.5, 2.5}, {1, 3}, {7, 8}};
    EXPECT_EQ(loaded.pairs, expected);
    expect_outcome(loaded.last, ReadStatus::end);
  }
}

// A skipped header is held to the bound of a stored record: a file without
// line feeds (a device that never ends, a sparse file) stops there.
TEST(Records, SkippedHeaderBeyondTheLimitIsTooLong) {
  for (const std::size_t chunk : {std::size_t{3}, whole}) {
    SCOPED_TRACE(chunk);
    // The header has 99 letters and a carriage return, exactly the 100 bytes allowed. The third
    // record has 101 blanks before its first digit and goes beyond the limit.
    MemorySource fits(std::string(99, 'h') + "\r\n1 2\n" + std::string(101, ' ') + "3 4\n", chunk);
    RecordReader input(fits, 100);
    double x = 0, y = 0;
    expect_outcome(read_statement(input, {}, false), ReadStatus::done);
    expect_outcome(read_pair(input, x, y), ReadStatus::done);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    expect_outcome(read_pair(input, x, y), ReadStatus::failed, Condition::record_too_long);

    // Five million zero bytes with no line feed. The skip has to give up at the limit instead of
    // searching on for the end of the record.
    MemorySource endless(std::string(5'000'000, '\0'), chunk == whole ? whole : 4096);
    RecordReader header(endless, 100);
    expect_outcome(read_statement(header, {}, false), ReadStatus::failed,
                   Condition::record_too_long);
    // The record that is too long counts as the first record, although its end was never found.
    EXPECT_EQ(header.failure_place().record_number, 1);
  }
}

TEST(Records, RecordBeyondTheLimitIsTooLong) {
  for (const std::size_t chunk : {std::size_t{3}, whole}) {
    SCOPED_TRACE(chunk);
    // 100 bytes before the line feed fit (a carriage return counts), 101 do not.
    MemorySource source(std::string(96, ' ') + "1 2\r\n" + std::string(98, ' ') + "1 2\n", chunk);
    // The first record is 96 blanks, three characters and a carriage return, 100 bytes. The second
    // is 98 blanks and three characters, 101 bytes.
    RecordReader input(source, 100);
    double x = 0, y = 0;
    expect_outcome(read_pair(input, x, y), ReadStatus::done);
    expect_outcome(read_pair(input, x, y), ReadStatus::failed, Condition::record_too_long);
  }
}

TEST(Records, RefusedReadIsReadErrorWithTheSystemCode) {
  // After its last byte the source reports error 5 instead of the end, while the record 3 has no
  // line feed yet.
  MemorySource source("h\n1 2\n3", whole, 5);
  RecordReader input(source);
  double x = 0, y = 0;
  expect_outcome(read_statement(input, {}, false), ReadStatus::done);
  expect_outcome(read_pair(input, x, y), ReadStatus::done);
  const ReadOutcome failed = read_pair(input, x, y);
  expect_outcome(failed, ReadStatus::failed, Condition::read_error);
  EXPECT_EQ(failed.system_error, 5);
  // Still the value of the pair before. At a plain end of file the unfinished record 3 would count
  // as the last record; after a read error its bytes are not used.
  EXPECT_EQ(x, 1);
}

TEST(Records, FileIsReadInLargeChunks) {
  std::string bytes = "h\n";
  // Each record has 18 bytes, so the file comes to 1,800,002 with its header.
  for (int i = 0; i < 100'000; ++i) bytes += "123456 -1.25e+02\r\n";
  MemorySource source(bytes);
  const std::size_t size = bytes.size();
  RecordReader input(source);
  expect_outcome(read_statement(input, {}, false), ReadStatus::done);
  double x, y;
  int pairs = 0;
  while (read_pair(input, x, y).status == ReadStatus::done) ++pairs;
  EXPECT_EQ(pairs, 100'000);
  // 1.8 MB in reads of at least 256 KiB, and one that finds the end.
  EXPECT_LE(source.reads, static_cast<int>(size / (256 * 1024)) + 2);
}

// ---- separators, nulls, repeats, slash --------------------------------------

TEST(Statement, SeparatorsNullsRepeatsAndSlash) {
  // What the variables hold before the statement. A null value or a slash leaves them untouched,
  // so finding them afterwards shows that nothing was stored.
  constexpr double old_x = -11, old_y = -22;
  struct Row {
    const char* record;
    double x, y;
  };
  // A value takes its following separator with it. In "1.0,\n2.0" the comma belongs to 1.0, so 2.0
  // on the next record is the second value, while "1.0,,2.0" has a null between its commas and 2.0
  // stays unread. A word beginning with T or F is a logical value, so Time gives -1 and F00 gives
  // 0.
  const Row rows[] = {
      {"1.5 2.5", 1.5, 2.5},
      {"1.5,2.5", 1.5, 2.5},
      {"1.5 , 2.5", 1.5, 2.5},
      {"1.5\t2.5", 1.5, 2.5},
      {"  1.5   2.5   9 junk ;", 1.5, 2.5},
      {"1,5 2,3", 1, 5},  // decimal commas are separators
      {"2*3.5", 3.5, 3.5},
      {"3*3.5", 3.5, 3.5},  // the repeat left over is dropped
      {"0*4 5", 4, 5},      // a count below 1 counts as 1
      {"-3*4 5", 4, 5},
      {"1*4,5", 4, 5},
      {"2*", old_x, old_y},  // repeated nulls
      {"1* 7", old_x, 7},
      {"1*,7", old_x, 7},
      {"1*\t7", old_x, 7},
      {",7", old_x, 7},
      {" , 7", old_x, 7},
      {"1.0,,2.0", 1.0, old_y},
      {"1.0 , , 2.0", 1.0, old_y},
      {"1.0 /", 1.0, old_y},
      {"1.0/2.0", 1.0, old_y},
      {"/ 1 2", old_x, old_y},
      {",/", old_x, old_y},
      {"1.0\n,2.0", 1.0, old_y},  // a comma opening a later record is a null
      {"1.0,\n2.0", 1.0, 2.0},
      {"\n\n1\n\n2", 1, 2},
      {"Time 5.0", -1.0, 5.0},
      {"F00 1.0", 0.0, 1.0},
      {".true.,.F.", -1.0, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.record);
    MemorySource source(row.record);
    RecordReader input(source);
    double x = old_x, y = old_y;
    expect_outcome(read_pair(input, x, y), ReadStatus::done);
    EXPECT_EQ(hex(x), hex(row.x));
    EXPECT_EQ(hex(y), hex(row.y));
  }
}

TEST(Statement, RepeatedValueReachesVariablesOfEveryKind) {
  // The one 7 is converted anew for each variable by its kind, first to an integer and then to two
  // reals. The 4 is never reached.
  MemorySource source("3*7 4");
  RecordReader input(source);
  std::int32_t count = 0;
  double real = 0, other = 0;
  const ReadVariable vars[] = {ReadVariable::integer(count), ReadVariable::real(real),
                               ReadVariable::real(other)};
  expect_outcome(read_statement(input, vars, false), ReadStatus::done);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(real, 7.0);
  EXPECT_EQ(other, 7.0);
}

TEST(Statement, NothingCarriesOverToTheNextStatement) {
  // The pending repeat and the rest of the record die with the statement.
  MemorySource source("3*1 9\n2 3 4\n5 6\n");
  RecordReader input(source);
  double x = 0, y = 0;
  expect_outcome(read_pair(input, x, y), ReadStatus::done);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(1.0, 1.0));
  // Neither the third 1 of 3*1 nor the 9 after it turns up here: the statement starts with the 2
  // of the next record.
  expect_outcome(read_pair(input, x, y), ReadStatus::done);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(2.0, 3.0));
  expect_outcome(read_pair(input, x, y), ReadStatus::done);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(5.0, 6.0));
}

TEST(Statement, EndOfFileKeepsTheVariablesNotYetFilled) {
  struct Row {
    const char* bytes;
    // Changes only how the end is reported; what has been stored in x is the same either way, as
    // the rows with a lone 1.5 show.
    bool wants_end;
    ReadStatus status;
    double x;
  };
  // Quoted text may run on over records, so a missing closing quote is noticed at the end of the
  // file and counts as that end, not as a syntax error. In "'1.5" the open text is the first
  // value, so x keeps -11.
  const Row rows[] = {
      {"1.5", true, ReadStatus::end, 1.5},
      {"1.5\n\n  \n", true, ReadStatus::end, 1.5},
      {"1.5", false, ReadStatus::failed, 1.5},
      {"1.5 '2.5", true, ReadStatus::end, 1.5},  // quoted text still open
      {"'1.5", false, ReadStatus::failed, -11},
      {"1.5\n\x1A\n3", true, ReadStatus::end, 1.5},
  };
  for (const Row& row : rows) {
    for (const std::size_t chunk : chunk_sizes) {
      SCOPED_TRACE(std::string(row.bytes) + ", chunk " + std::to_string(chunk));
      MemorySource source(row.bytes, chunk);
      RecordReader input(source);
      double x = -11, y = -22;
      const ReadVariable pair[] = {ReadVariable::real(x), ReadVariable::real(y)};
      const ReadOutcome outcome = read_statement(input, pair, row.wants_end);
      expect_outcome(outcome, row.status,
                     row.status == ReadStatus::failed ? Condition::end_of_file : Condition::none);
      // Values are stored one by one as they are read. A statement that ends early does not take
      // back the first.
      EXPECT_EQ(x, row.x);
      EXPECT_EQ(y, -22);
    }
  }
}

TEST(Statement, FailureKeepsTheFailingVariableAndLaterOnes) {
  struct Row {
    const char* record;
    Condition condition;
    // What x holds after the failure: -11 when the first value fails, its new value when the
    // second does.
    double x;
  };
  // In "1.0;2.0" the semicolon is no separator, so it spoils the first value and x stays -11. In
  // "t)" the bracket ends the logical value, -1 is stored, and the bracket then fails as the
  // second value.
  const Row rows[] = {
      {"1.0;2.0", Condition::syntax_error, -11},
      {"1.5 x", Condition::syntax_error, 1.5},
      {"1.5 1e400", Condition::conversion_error, 1.5},
      {"1.5 '2'", Condition::conversion_error, 1.5},
      {"*5", Condition::syntax_error, -11},  // asterisk with no count
      {"+*5", Condition::syntax_error, -11},
      {"1.5*2", Condition::conversion_error, -11},  // the count is no integer
      {"1+1*2", Condition::conversion_error, -11},
      {"99999999999*2", Condition::conversion_error, -11},
      {"2*3*4", Condition::syntax_error, -11},  // a repeat of a repeat
      {"2*/", Condition::syntax_error, -11},
      {"(1.0,2.0)", Condition::syntax_error, -11},
      {"1.5 )", Condition::syntax_error, 1.5},
      {"1.5)2", Condition::syntax_error, 1.5},
      {"t)", Condition::syntax_error, -1.0},  // ')' ends a logical value
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.record);
    MemorySource source(row.record);
    RecordReader input(source);
    double x = -11, y = -22;
    expect_outcome(read_pair(input, x, y), ReadStatus::failed, row.condition);
    EXPECT_EQ(x, row.x);
    EXPECT_EQ(y, -22);
  }
}

// ---- text values ------------------------------------------------------------

TEST(TextValues, UnquotedAndQuotedForms) {
  struct Row {
    std::string bytes;
    std::string text;
  };
  // Unquoted text stops at a blank, a comma, a slash or a zero byte, so dir/in.txt gives dir,
  // while quotes keep all of it. Inside quotes a doubled delimiter stands for one. Brackets,
  // digits and an asterisk at the start are ordinary characters as long as no repeat count is
  // formed.
  const Row rows[] = {
      {"C:\\data\\in.txt", "C:\\data\\in.txt"},
      {"dir/in.txt", "dir"},
      {"my file.txt", "my"},
      {"name,other", "name"},
      {"  \tname\r\n", "name"},
      {"'my file.txt'", "my file.txt"},
      {"\"dir/in.txt\"", "dir/in.txt"},
      {"'it''s' x", "it's"},
      {"\"say \"\"hi\"\"\"", "say \"hi\""},
      {"'it\"s'", "it\"s"},
      {"'in.\n  txt'", "in.  txt"},  // a record end adds nothing
      {"'ab'\n'cd'", "ab"},          // a closing delimiter ending its record
      {"'a\n'", "a"},
      {"''", ""},
      {"T.dat", "T.dat"},
      {"(a)b", "(a)b"},
      {")x", ")x"},
      {"*x", "*x"},
      {"12x", "12x"},
      {"a\0b"s, "a"},
      {"\n\n  name", "name"},
      {"2*'twice'", "twice"},
      {"2*", ""},  // nulls keep the old text (empty here)
  };
  for (const Row& row : rows) {
    for (const std::size_t chunk : {std::size_t{1}, whole}) {
      SCOPED_TRACE(row.bytes + ", chunk " + std::to_string(chunk));
      MemorySource source(row.bytes, chunk);
      RecordReader input(source);
      TextValue value;
      // Blanks beforehand make the row "2*" come out empty: its null leaves the variable as it
      // was.
      value.fill(' ');
      const ReadVariable vars[] = {ReadVariable::text(value)};
      expect_outcome(read_statement(input, vars, false), ReadStatus::done);
      EXPECT_EQ(text_of(value), row.text);
      // The rest of the value after the text must be blanks up to its full length, so nothing else
      // may be left behind the text.
      EXPECT_EQ(std::count(value.begin() + static_cast<std::ptrdiff_t>(row.text.size()),
                           value.end(), ' '),
                static_cast<std::ptrdiff_t>(text_value_length - row.text.size()));
    }
  }
}

// A control file saved by an editor that marks UTF-8: the mark is no part of
// the first value, and only a whole mark at the very start is passed over.
TEST(TextValues, ByteOrderMarkAtTheStartIsPassedOver) {
  struct Row {
    const char* name;
    std::string bytes;
    // All of these are read through one reader, so a second text shows that a mark is no longer
    // passed over once the file has begun.
    std::vector<std::string> texts;  // one read statement each
  };
  // The mark is three bytes. With chunks of 1 or 2 it arrives in pieces, and the reader has to
  // collect enough bytes to decide. In the last row it never gets three, and the single byte must
  // stay part of the value.
  const Row rows[] = {
      {"a mark before the first name", "\xEF\xBB\xBFin.txt\nc.txt\n", {"in.txt", "c.txt"}},
      {"a mark before a quoted name", "\xEF\xBB\xBF'my in.txt'\n", {"my in.txt"}},
      {"a mark before a blank record", "\xEF\xBB\xBF\n\nin.txt\n", {"in.txt"}},
      {"only the first of two marks", "\xEF\xBB\xBF\xEF\xBB\xBFx\n", {"\xEF\xBB\xBFx"}},
      {"a mark on a later record stays", "x\n\xEF\xBB\xBFy\n", {"x", "\xEF\xBB\xBFy"}},
      {"a part of a mark stays", "\xEF\xBBx\n", {"\xEF\xBBx"}},
      {"a file shorter than a mark", "\xEF\n", {"\xEF"}},
  };
  for (const Row& row : rows) {
    for (const std::size_t chunk : chunk_sizes) {
      SCOPED_TRACE(std::string(row.name) + ", chunk " + std::to_string(chunk));
      MemorySource source(row.bytes, chunk);
      RecordReader input(source);
      for (const std::string& text : row.texts) {
        TextValue value;
        value.fill(' ');
        const ReadVariable vars[] = {ReadVariable::text(value)};
        expect_outcome(read_statement(input, vars, false), ReadStatus::done);
        EXPECT_EQ(text_of(value), text);
      }
    }
  }
}

TEST(Records, ByteOrderMarkIsNoPartOfANumberOrOfTheEnd) {
  for (const std::size_t chunk : chunk_sizes) {
    SCOPED_TRACE(chunk);
    // The literal is split on purpose: in one piece, the digits 25 would be read as more
    // hexadecimal digits of the escape before them. Escapes are resolved first and the pieces
    // joined afterwards.
    MemorySource number_source(
        "\xEF\xBB\xBF"
        "25\n",
        chunk);
    RecordReader number_input(number_source);
    std::int32_t value = 0;
    const ReadVariable vars[] = {ReadVariable::integer(value)};
    expect_outcome(read_statement(number_input, vars, false), ReadStatus::done);
    EXPECT_EQ(value, 25);

    // With the mark passed over nothing is left, so this file has no record, just like an empty
    // one.
    MemorySource mark_only("\xEF\xBB\xBF", chunk);
    RecordReader mark_input(mark_only);
    expect_outcome(read_statement(mark_input, {}, false), ReadStatus::failed,
                   Condition::end_of_file);
  }
}

// Puts single quotes around the text without doubling any inside it, so the text itself must not
// contain one. The letters and line feeds passed to it meet this.
std::string quoted(const std::string& text) {
  std::string value = "'";
  value.append(text);
  value.push_back('\'');
  return value;
}

TEST(TextValues, LongTextKeepsItsFirst1024CharactersUpTo2049) {
  std::string name;
  // The letters run from a to z over and over, so characters lost or shifted show up in the
  // comparison, which a single repeated letter would hide.
  for (int i = 0; name.size() < 3000; ++i) name += static_cast<char>('a' + i % 26);
  struct Row {
    std::string bytes;
    // The number of characters stored, or none when the text is too long to be accepted at all.
    std::optional<std::size_t> kept;  // none: syntax error
  };
  // Between 1025 and 2049 characters the text is cut without any sign; from 2050 on the statement
  // fails. The last row has 1000 and 1050 characters on two records: the line feed adds nothing,
  // so the total is 2050, and the bound holds for the whole text and not per record.
  const Row rows[] = {
      {name.substr(0, 1500), 1024},
      {name.substr(0, 2049), 1024},
      {quoted(name.substr(0, 2049)), 1024},
      {name.substr(0, 2050), std::nullopt},
      {quoted(name.substr(0, 2050)), std::nullopt},
      {quoted(name.substr(0, 1000) + "\n" + name.substr(1000, 1050)), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes.size());
    MemorySource source(row.bytes);
    RecordReader input(source);
    TextValue value;
    value.fill('?');
    const ReadVariable vars[] = {ReadVariable::text(value)};
    const ReadOutcome outcome = read_statement(input, vars, false);
    if (row.kept) {
      expect_outcome(outcome, ReadStatus::done);
      // The whole value is compared, with no padding removed, because 1024 characters fill it
      // completely.
      EXPECT_EQ(std::string(value.begin(), value.end()), name.substr(0, *row.kept));
    } else {
      expect_outcome(outcome, ReadStatus::failed, Condition::syntax_error);
      // A text that is too long must not leave its first part in the variable.
      EXPECT_EQ(value[0], '?');
    }
  }
}

TEST(TextValues, RepeatedTextMustBeQuoted) {
  // After a repeat count, text without quotes is refused, whether it looks like a name, a logical
  // value or a number. With quotes, 2*'twice' is accepted in the rows above.
  for (const char* record : {"2*abc", "2*Tom", "2*5"}) {
    SCOPED_TRACE(record);
    MemorySource source(record);
    RecordReader input(source);
    TextValue value;
    value.fill('?');
    const ReadVariable vars[] = {ReadVariable::text(value)};
    expect_outcome(read_statement(input, vars, false), ReadStatus::failed, Condition::syntax_error);
    EXPECT_EQ(value[0], '?');
  }
}

TEST(ControlFile, SixStatementsEachFromANewRecord) {
  // A blank first record: the first name comes from the second record, and the
  // second statement begins with the third.
  MemorySource source(
      "\r\nin.dat out\r\n'a b.dat'\r\n\"c.dat\", 'd'\r\n200 extra words\r\n"
      "-3,\r\n2.9 x\r\n");
  RecordReader input(source);
  TextValue names[3];
  std::int32_t numbers[3] = {};
  // Three names and then three numbers from one reader. Whatever a statement leaves on its record,
  // such as out or 'd', must not become the next value.
  for (TextValue& name : names) {
    const ReadVariable vars[] = {ReadVariable::text(name)};
    expect_outcome(read_statement(input, vars, false), ReadStatus::done);
  }
  for (std::int32_t& number : numbers) {
    const ReadVariable vars[] = {ReadVariable::integer(number)};
    expect_outcome(read_statement(input, vars, false), ReadStatus::done);
  }
  EXPECT_EQ(text_of(names[0]), "in.dat");
  EXPECT_EQ(text_of(names[1]), "a b.dat");
  EXPECT_EQ(text_of(names[2]), "c.dat");
  EXPECT_EQ(numbers[0], 200);
  EXPECT_EQ(numbers[1], -3);
  // The record holds 2.9, and an integer variable drops the fraction.
  EXPECT_EQ(numbers[2], 2);
  // A seventh statement finds no record. It must fail and leave the 200 already stored.
  const ReadVariable vars[] = {ReadVariable::integer(numbers[0])};
  expect_outcome(read_statement(input, vars, false), ReadStatus::failed, Condition::end_of_file);
  EXPECT_EQ(numbers[0], 200);
}

// ---- integers ---------------------------------------------------------------

TEST(IntegerValues, FormsRangeAndTruncation) {
  struct Row {
    const char* record;
    std::optional<std::int32_t> value;  // none: the condition below
    // The usual failure of a row without a value. Rows with a syntax error name it themselves.
    Condition condition = Condition::conversion_error;
  };
  // A value with a period or an exponent is read as a real and then cut towards zero: 25D-1 is 2.5
  // and gives 2. The cut comes before the range check, so 2147483647.9 fits and 2147483648.0 does
  // not. A bare sign works as an exponent in 1.5+3 but not in 1+3. The smallest value is written
  // as -2147483647 - 1 because the literal 2147483648 does not fit an int.
  const Row rows[] = {
      {"200 extra words", 200},
      {"+7", 7},
      {"0000000000000000000000042", 42},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"1+3", std::nullopt},
      {"2.9", 2},
      {"-2.9", -2},
      {"-0.5", 0},
      {"1E", 1},
      {"1.5+3", 1500},
      {"25D-1", 2},
      {"2147483647.9", 2147483647},
      {"-2147483648.9", -2147483647 - 1},
      {"2147483648.0", std::nullopt},
      {"-2147483649.", std::nullopt},
      {"1e10", std::nullopt},
      {"1e400", std::nullopt},
      {"1e-400", 0},
      {"T", -1},
      {".false.", 0},
      {"'5'", std::nullopt},
      {"5x", std::nullopt, Condition::syntax_error},
      {"(5)", std::nullopt, Condition::syntax_error},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.record);
    MemorySource source(row.record);
    RecordReader input(source);
    // A start value that no row gives, so a failed conversion can be seen to have stored nothing.
    std::int32_t value = 12345;
    const ReadVariable vars[] = {ReadVariable::integer(value)};
    const ReadOutcome outcome = read_statement(input, vars, false);
    if (row.value) {
      expect_outcome(outcome, ReadStatus::done);
      EXPECT_EQ(value, *row.value);
    } else {
      expect_outcome(outcome, ReadStatus::failed, row.condition);
      EXPECT_EQ(value, 12345);
    }
  }
}

// ---- reals ------------------------------------------------------------------

// The exact decimal expansion of m * 2^e.
std::string exact_decimal(std::uint64_t m, int e) {
  std::vector<int> digits;  // least significant first
  for (; m != 0; m /= 10) digits.push_back(static_cast<int>(m % 10));
  // The loop above takes no digit from 0, but the text needs at least one.
  if (digits.empty()) digits.push_back(0);
  const int factor = e >= 0 ? 2 : 5;
  for (int i = 0; i < (e >= 0 ? e : -e); ++i) {
    int carry = 0;
    for (int& d : digits) {
      // At most 9 * 5 + 4 = 49, so the carry stays a single digit and one push_back after the loop
      // is enough for it.
      const int product = d * factor + carry;
      d = product % 10;
      carry = product / 10;
    }
    if (carry) digits.push_back(carry);
  }
  // The number of digits behind the period. The digits are then padded with zeros until one stands
  // in front of it: 75 with two places becomes 075 and so 0.75.
  const std::size_t fraction = e >= 0 ? 0 : static_cast<std::size_t>(-e);  // m * 5^-e / 10^-e
  while (digits.size() <= fraction) digits.push_back(0);
  std::string text;
  // Runs from the most significant digit down. The test i-- > 0 lowers the index before it is
  // used, so the unsigned index ends after 0 without wrapping inside the body.
  for (std::size_t i = digits.size(); i-- > 0;) {
    text += static_cast<char>('0' + digits[i]);
    if (i == fraction && fraction != 0) text += '.';
  }
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// A number a little above or below an exact decimal.
std::string just_above(std::string text) {
  // Without a period the appended digits would make an integer larger by many powers of ten; with
  // it they add a tiny fraction.
  if (text.find('.') == std::string::npos) text += '.';
  return text + std::string(60, '0') + "1";
}
// Borrows as in written subtraction: zeros at the end turn to 9, the last digit that is not zero
// drops by one, and 60 nines follow. 150 becomes 149.999 and so on. The text must contain a digit
// other than zero, since the search stops nowhere else.
std::string just_below(std::string text) {
  std::size_t i = text.size();
  while (text[--i] == '0' || text[i] == '.') {
    if (text[i] == '0') text[i] = '9';
  }
  --text[i];
  if (text.find('.') == std::string::npos) text += '.';
  return text + std::string(60, '9');
}

struct RealRow {
  std::string record;
  std::optional<double> value;  // none: the condition below
  Condition condition = Condition::conversion_error;
};

// The rows as they stand, and once more with an exponent letter D, which
// takes the conversion through its rewriting of the digits.
std::vector<RealRow> with_letter_d(std::vector<RealRow> rows) {
  // Taken before the loop, because the loop appends to the same vector and would otherwise never
  // reach its end.
  const std::size_t count = rows.size();
  for (std::size_t i = 0; i != count; ++i) {
    // A copy and not a reference: push_back may move the vector's elements while the row is still
    // in use.
    RealRow row = rows[i];
    // An exponent of 0 leaves the value as it is, so the expected result of the row holds for the
    // new one too.
    row.record.append("D0");
    rows.push_back(row);
  }
  return rows;
}

void check_real_rows(const std::vector<RealRow>& rows) {
  for (const RealRow& row : rows) {
    // Some rows have over a thousand digits. The trace shows the first 40 and the last 30
    // characters of a long one, where the digits that decide it stand.
    SCOPED_TRACE(row.record.size() > 80
                     ? row.record.substr(0, 40) + "..." + row.record.substr(row.record.size() - 30)
                     : row.record);
    MemorySource source(row.record);
    RecordReader input(source);
    double value = -99.0;
    const ReadVariable vars[] = {ReadVariable::real(value)};
    const ReadOutcome outcome = read_statement(input, vars, false);
    if (row.value) {
      expect_outcome(outcome, ReadStatus::done);
      // Compared as hexadecimal text, so -0 in place of 0 or an error in the last bit fails the
      // row.
      EXPECT_EQ(hex(value), hex(*row.value));
    } else {
      expect_outcome(outcome, ReadStatus::failed, row.condition);
      EXPECT_EQ(value, -99.0);
    }
  }
}

TEST(RealValues, NumberForms) {
  const double milli = 1.5e-3;
  // The letter of the exponent may be E, D or Q in either case, or be left out before a sign: 15-4
  // is 15 times 10^-4, or 0.0015. The two conditions are kept apart: a second signed exponent, as
  // in 1E5-3, is a conversion error, while a form such as 1e--3 or 1E5E3 is a syntax error.
  check_real_rows({
      {"1.5E3", 1500.0},
      {"1.5e3", 1500.0},
      {"1.5D3", 1500.0},
      {"1.5d3", 1500.0},
      {"1.5Q3", 1500.0},
      {"1.5q3", 1500.0},
      {"1.5+3", 1500.0},
      {"1.5E+3", 1500.0},
      {"+1.5e+03", 1500.0},
      {"15E2", 1500.0},
      {"1500.", 1500.0},
      {"1500", 1500.0},
      {"1.5-3", milli},
      {"1.5E-3", milli},
      {"1.5d-3", milli},
      {"15-4", milli},
      {".5", 0.5},
      {"5.", 5.0},
      {"-.5", -0.5},
      {"+5", 5.0},
      {"1E", 1.0},
      {"-2d", -2.0},
      {"0.1", 0.1},
      {"0", 0.0},
      {"-0", -0.0},
      {"-0.0E+5", -0.0},
      {"0e999999999999", 0.0},
      {"T", -1.0},
      {"f", 0.0},
      {".T.", -1.0},
      {"1+2+3", std::nullopt},
      {"1E5-3", std::nullopt},
      {"1-5+3", std::nullopt},
      {"'1.5'", std::nullopt},
      {"\"2\"", std::nullopt},
      {".+5", std::nullopt},
      {"1;2", std::nullopt, Condition::syntax_error},
      {"1x", std::nullopt, Condition::syntax_error},
      {"Inf", std::nullopt, Condition::syntax_error},
      {"NaN", std::nullopt, Condition::syntax_error},
      {"1E+", std::nullopt, Condition::syntax_error},
      {"+", std::nullopt, Condition::syntax_error},
      {"-", std::nullopt, Condition::syntax_error},
      {".", std::nullopt, Condition::syntax_error},
      {"1..2", std::nullopt, Condition::syntax_error},
      {"1.2.3", std::nullopt, Condition::syntax_error},
      {"1E5E3", std::nullopt, Condition::syntax_error},
      {"E5", std::nullopt, Condition::syntax_error},
      {".E5", std::nullopt, Condition::syntax_error},
      {"+E5", std::nullopt, Condition::syntax_error},
      {"+-1", std::nullopt, Condition::syntax_error},
      {"1e--3", std::nullopt, Condition::syntax_error},
      {"1\r5", std::nullopt, Condition::syntax_error},
      {"0x10", std::nullopt, Condition::syntax_error},
  });
}

TEST(RealValues, RangeLimitsJudgedByTheActualValue) {
  const double max = 0x1.fffffffffffffp+1023;
  // The smallest double above zero, 2^-1074.
  const double min_subnormal = 0x0.0000000000001p-1022;
  // Too large is an error, too small gives a zero that keeps its sign. The largest double still
  // takes in 1.7976931348623158e308, which rounds down to it, while the same digits ending in 9
  // lie beyond the halfway point and fail. Exponents too long for any integer type must be judged
  // by their sign.
  check_real_rows({
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
      {"1e99999999999999999999999", std::nullopt},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"-1e-99999999999999999999999", -0.0},
      {"1.7976931348623157e308", max},
      {"-1.7976931348623158e308", -max},
      {"1.7976931348623159e308", std::nullopt},
      {"4.9406564584124654e-324", min_subnormal},
      {"-4.9406564584124654-324", -min_subnormal},
      {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
      {"2.2250738585072014e-308", 0x1p-1022},
      // Far outside the range as written, inside it in fact.
      {"0." + std::string(499, '0') + "1e+500", 1.0},
      {std::string("1").append(500, '0').append("-500"), 1.0},
      {"0." + std::string(1000, '0') + "15e1000", 0.15},
      {std::string(400, '0') + "2.5", 2.5},
  });
}

TEST(RealValues, TiesGoToEvenAtEveryScale) {
  struct Neighbours {
    const char* name;
    // The upper neighbour is (m + 1) * 2^e, also where it is the first of the next binade: 2^53 -
    // 1 with e = 20 has 2^73 above it.
    std::uint64_t m;  // the lower of two adjacent doubles is m * 2^e
    int e;
    double lower, upper;
  };
  const Neighbours cases[] = {
      {"1 and its successor (odd upper)", std::uint64_t{1} << 52, -52, 1.0, 0x1.0000000000001p0},
      {"odd lower above 1", (std::uint64_t{1} << 52) + 1, -52, 0x1.0000000000001p0,
       0x1.0000000000002p0},
      {"zero and the smallest subnormal", 0, -1074, 0.0, 0x0.0000000000001p-1022},
      {"smallest subnormals", 1, -1074, 0x0.0000000000001p-1022, 0x0.0000000000002p-1022},
      {"largest subnormal and smallest normal", (std::uint64_t{1} << 52) - 1, -1074,
       0x0.fffffffffffffp-1022, 0x1p-1022},
      {"a large integer", (std::uint64_t{1} << 53) - 1, 20, 0x1.fffffffffffffp+72, 0x1p+73},
  };
  for (const Neighbours& c : cases) {
    SCOPED_TRACE(c.name);
    // The middle of m * 2^e and (m + 1) * 2^e is (2m + 1) * 2^(e - 1), again an integer times a
    // power of two. For 1 and its successor this is 1 + 2^-53.
    const std::string halfway = exact_decimal(2 * c.m + 1, c.e - 1);
    // Of two neighbours, the one whose m is even wins a tie. For zero and the smallest subnormal
    // that is zero, so the negated row expects -0.
    const double even = (c.m % 2 == 0) ? c.lower : c.upper;
    check_real_rows(with_letter_d({
        {exact_decimal(c.m, c.e), c.lower},
        {exact_decimal(c.m + 1, c.e), c.upper},
        {halfway, even},
        {"-" + halfway, -even},
        {just_above(halfway), c.upper},
        {just_below(halfway), c.lower},
        // Digits far past the 800th still decide a tie.
        {just_above(halfway + (halfway.find('.') == std::string::npos ? "." : "") +
                    std::string(1200, '0')),
         c.upper},
    }));
  }
}

TEST(RealValues, HalfwayAboveTheLargestDoubleOverflows) {
  const double max = 0x1.fffffffffffffp+1023;
  // The largest double is (2^53 - 1) * 2^971. Half a step above it is (2^54 - 1) * 2^970, which 64
  // bits still hold as an integer and an exponent.
  const std::string halfway = exact_decimal((std::uint64_t{1} << 54) - 1, 970);
  // The largest double has an odd m, so a tie goes up to 2^1024, which no double can hold. Just
  // below the halfway point the value still rounds down to the largest double.
  check_real_rows(with_letter_d({
      {exact_decimal((std::uint64_t{1} << 53) - 1, 971), max},
      {just_below(halfway), max},
      {halfway, std::nullopt},  // the even neighbour is 2^1024
      {"-" + halfway, std::nullopt},
      {just_above(halfway), std::nullopt},
  }));
}

// The everyday data record and the full grammar must agree to the bit.
TEST(RealValues, EverydayRecordsReadLikeTheirVariants) {
  const char* plain[] = {"123456 -1.2345678901234567e+02", "0.1 -0", "1e-320 -2.5E300", "7\t.5",
                         "-.0 5."};
  for (const char* record : plain) {
    SCOPED_TRACE(record);
    // The same two values in a shape the short path does not take: "0.1 -0" becomes a line feed, a
    // blank, "0.1,-0" and a slash at the end.
    std::string variant = record;
    std::replace(variant.begin(), variant.end(), ' ', ',');
    std::replace(variant.begin(), variant.end(), '\t', ',');
    variant.insert(0, "\n ");  // values on a later record take the full grammar
    variant.append(" /");
    double fast[2], full[2];
    // Each text goes into its own array. The pair carries a pointer to it, so the copy made by
    // auto still writes into fast or full.
    for (auto [text, into] : {std::pair{std::string(record), fast}, std::pair{variant, full}}) {
      MemorySource source(text);
      RecordReader input(source);
      expect_outcome(read_pair(input, into[0], into[1]), ReadStatus::done);
    }
    // The hexadecimal text also compares the sign of zero, which the records with -0 and -.0
    // depend on.
    EXPECT_EQ(hex(fast[0]), hex(full[0]));
    EXPECT_EQ(hex(fast[1]), hex(full[1]));
  }
}

// ---- plain numbers, as std::from_chars reads them --------------------------------

// A plain number of random shape: sign, digits around a period, an exponent.
std::string random_plain_number(std::uint64_t& state) {
  auto next = [&state](std::uint64_t bound) {
    // A linear congruential step in unsigned arithmetic, which wraps at 2^64 by definition. Its
    // low bits repeat after short periods, so the result is taken from the upper 31.
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % bound;
  };
  std::string text;
  if (next(2)) text += '-';
  // Up to 21 digits on each side of the period, more than the 19 or 20 that fit a 64-bit integer.
  // The name hides the chunk size of the same name within this function.
  const std::uint64_t whole = next(22), fraction = next(22);
  for (std::uint64_t i = 0; i < whole; ++i) text += static_cast<char>('0' + next(10));
  // A period is needed when digits follow it or none come before it. Otherwise one number in four
  // gets it anyway, which gives forms such as 5. with nothing behind it.
  if (fraction > 0 || whole == 0 || next(4) == 0) text += '.';
  // A lone period is no number: give it a digit.
  const std::uint64_t fraction_digits = whole == 0 && fraction == 0 ? 1 : fraction;
  for (std::uint64_t i = 0; i < fraction_digits; ++i) text += static_cast<char>('0' + next(10));
  if (next(2)) {
    text += next(2) ? 'e' : 'E';
    // Of the three equally likely draws, 0 writes a plus, 1 a minus and 2 no sign.
    if (const std::uint64_t sign = next(3); sign != 2) text += sign ? '-' : '+';
    text += std::to_string(next(45));
  }
  return text;
}

// Every plain number reads exactly as the standard library's correctly rounded
// conversion reads it: where the text ends and every bit of the value.
TEST(RealValues, PlainNumbersReadAsTheStandardConversionReadsThem) {
  // Chosen by hand for places a random number seldom meets: exact ties, integers around 2^53 and
  // 2^64, powers of ten around 10^22, and exponents without digits. For 7e+ the number is the 7
  // alone and the reading must stop before the e.
  std::vector<std::string> numbers = {
      // Ties to even just above 2^52 (2^52 + 1/2 and neighbours).
      "4503599627370496.5",
      "4503599627370497.5",
      "9007199254740991.5",
      "4503599627370496.51",
      "4503599627370496.49",
      "-4503599627370497.5",
      // Ties and near-ties where it multiplies, around 2^53 and 2^64.
      "9007199254740993",
      "9007199254740995",
      "9007199254740993e3",
      "18446744073709551615",
      "1844674407370955161.5e1",
      "9999999999999999999",
      "9999999999999999999e19",
      // The edges of the short exponents and of the plain grammar.
      "1e22",
      "1e23",
      "9007199254740993e-22",
      "9007199254740993e-23",
      "1e-22",
      "0.1",
      "0.3",
      "123456789012345678901234567890",
      "0.0000000000000000000000000123",
      "1.e5",
      ".5e-3",
      "00000000000000000000000000001.5",
      "-0",
      "-0.000e-7",
      "7e+",
      "7e-x",
      "7E",
      "5.e",
  };
  // A fixed start value, so a number that fails once fails again in the next run.
  std::uint64_t state = 20'261'222;
  for (int i = 0; i < 200'000; ++i) numbers.push_back(random_plain_number(state));
  for (const std::string& number : numbers) {
    const char* const first = number.data();
    const char* const last = first + number.size();
    double expected = 0, got = 0;
    // from_chars accepts a leading minus but no leading plus, and none of these numbers begins
    // with a plus.
    const auto [expected_end, error] = std::from_chars(first, last, expected);
    const char* const end = read_plain_real(first, last, got);
    // A number outside the range of a double must be refused with a null pointer, not read as zero
    // or infinity.
    if (error != std::errc{}) {
      if (end != nullptr) ADD_FAILURE() << number << " read although out of range";
      continue;
    }
    // Both conversions run over the same characters, so their end pointers can be compared
    // directly. A null result differs from any end and lands here as well.
    if (end != expected_end || hex(got) != hex(expected)) {
      // The message is built only for a number that fails, and the loop goes on to the next. A
      // length of -1 in it stands for a null end.
      ADD_FAILURE() << number << " reads as " << hex(got) << " up to " << (end ? end - first : -1)
                    << ", not " << hex(expected) << " up to " << (expected_end - first);
    }
  }
}

// Records that look like the everyday pair but are not: each must give what the
// full grammar gives, which the rows state.
TEST(RealValues, NearMissPairsTakeTheFullGrammar) {
  struct Row {
    std::string record;
    // A -99 in a pair is the start value and marks a variable that a null or a slash left alone,
    // as in "1,,2".
    std::optional<std::pair<double, double>> pair;  // none: failed with `condition`
    Condition condition = Condition::none;
  };
  const double long_value = 12345678901234567890123.0;  // the double nearest to it
  // Each row departs from two plain numbers in one respect: another exponent form, a plus sign, a
  // repeat, a logical value, a null, a slash or a second record. The long decimal beginning
  // 1.0000000000000001 is exactly 1 + 2^-53, a tie that goes to the even neighbour 1.
  const Row rows[] = {
      {"1.5D3 2", std::pair{1500.0, 2.0}},
      {"1.5+3 2", std::pair{1500.0, 2.0}},
      {"1E 2e", std::pair{1.0, 2.0}},
      {"+1 -2", std::pair{1.0, -2.0}},
      {"1 2*3", std::pair{1.0, 3.0}},
      {"1 T", std::pair{1.0, -1.0}},
      {"1 2/", std::pair{1.0, 2.0}},
      {"1,,2", std::pair{1.0, -99.0}},
      {",2", std::pair{-99.0, 2.0}},
      {"1 /", std::pair{1.0, -99.0}},
      {"1\t , .5e+1 9", std::pair{1.0, 5.0}},
      {"1\n2", std::pair{1.0, 2.0}},
      {"1e-400 2", std::pair{0.0, 2.0}},
      {"12345678901234567890123 1", std::pair{long_value, 1.0}},
      {"1.00000000000000011102230246251565404236316680908203125 0", std::pair{1.0, 0.0}},
      {"1 2x", std::nullopt, Condition::syntax_error},
      {"1;2", std::nullopt, Condition::syntax_error},
      {"-0 0x1", std::nullopt, Condition::syntax_error},
      {"1 1e400", std::nullopt, Condition::conversion_error},
      {"1 2+3+4", std::nullopt, Condition::conversion_error},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.record);
    MemorySource source(row.record);
    RecordReader input(source);
    double x = -99.0, y = -99.0;
    const ReadOutcome outcome = read_pair(input, x, y);
    if (row.pair) {
      expect_outcome(outcome, ReadStatus::done);
      EXPECT_EQ(hex(x), hex(row.pair->first));
      EXPECT_EQ(hex(y), hex(row.pair->second));
    } else {
      expect_outcome(outcome, ReadStatus::failed, row.condition);
    }
  }
}

}  // namespace
}  // namespace adasmooth

namespace adasmooth {
namespace {

// A failed statement names its record (counted from the file's first), the
// column where the value it could not read begins, and that record's text.
TEST(FailurePlace, NamesTheRecordTheColumnAndTheText) {
  struct Row {
    const char* name;
    std::string file;
    Condition condition;
    std::int64_t record;
    // Counted in bytes from 1, with a tab as one: in "5\t6;7" the value 6;7 begins in column 3.
    std::size_t column;
    std::string text;
  };
  // In the second row the pair 1 and 2 runs over a blank record, and the blank record is still
  // counted. The failing record is therefore number 5, and its value 1e999 begins in column 3.
  const Row rows[] = {
      {"syntax error on the fourth record", "x y\n1 2\r\n3 4\n5\t6;7\n", Condition::syntax_error, 4,
       3, "5\t6;7"},
      {"conversion error after a pair run on", "x y\n1\n\n  2 3\n4 1e999\n",
       Condition::conversion_error, 5, 3, "4 1e999"},
      {"quoted text for a number", "h\n'a' 1\n", Condition::conversion_error, 2, 1, "'a' 1"},
  };
  for (const Row& row : rows) {
    for (std::size_t chunk : chunk_sizes) {
      SCOPED_TRACE(std::string(row.name) + ", chunk " + std::to_string(chunk));
      MemorySource source(row.file, chunk);
      RecordReader input(source);
      read_statement(input, {}, false);
      double x = 0, y = 0;
      ReadOutcome outcome;
      // Reads pairs until one fails. The rows have different numbers of good pairs before the bad
      // one, down to none in the last.
      do outcome = read_pair(input, x, y);
      while (outcome.status == ReadStatus::done);
      expect_outcome(outcome, ReadStatus::failed, row.condition);
      // Asked after the failed statement. The place belongs to the reader and not to the outcome
      // that read_pair returns.
      const ReadPlace place = input.failure_place();
      EXPECT_EQ(place.record_number, row.record);
      EXPECT_EQ(place.column, row.column);
      EXPECT_EQ(std::string(place.text), row.text);
    }
  }
}

TEST(FailurePlace, EndOfFileNamesTheLastRecord) {
  MemorySource source("a\nb\n");
  RecordReader input(source);
  std::int32_t value = 0;
  const ReadVariable variable = ReadVariable::integer(value);
  read_statement(input, {}, false);
  read_statement(input, {}, false);
  // The two records were used up by the statements without variables, so this third one meets the
  // end before any value begins.
  expect_outcome(read_statement(input, std::span(&variable, 1), false), ReadStatus::failed,
                 Condition::end_of_file);
  EXPECT_EQ(input.failure_place().record_number, 2);
  // Columns of values count from 1, so 0 says that no value was being read.
  EXPECT_EQ(input.failure_place().column, 0u);

  MemorySource empty("");
  RecordReader nothing(empty);
  expect_outcome(read_statement(nothing, {}, false), ReadStatus::failed, Condition::end_of_file);
  // Without any record there is no last one to name, and the number stays 0.
  EXPECT_EQ(nothing.failure_place().record_number, 0);
}

// The watcher sees where each statement began and ended, what it left of its
// record, its nulls and its slash, on the fast path and the full grammar alike.
TEST(StatementTrace, TellsRecordsRestNullsAndSlash) {
  struct Seen final : StatementObserver {
    // The rest of the record is copied into a string of its own, so the notes do not depend on the
    // trace once this call has returned.
    void statement_ended(const StatementTrace& trace, const ReadOutcome& outcome) override {
      traces.push_back({trace.first_record, trace.last_record, std::string(trace.rest),
                        trace.filled, trace.nulls, trace.slash, outcome.status});
    }
    struct Copy {
      std::int64_t first, last;
      std::string rest;
      std::int32_t filled, nulls;
      bool slash;
      ReadStatus status;
    };
    std::vector<Copy> traces;
  } seen;
  MemorySource source("h\n1 2 3\n4,\n5,6\n,7\n8 /\n2* 9\n10\n");
  RecordReader input(source);
  // Set before the header is read, yet the first expected trace is that of record 2: the statement
  // without variables gives no trace.
  input.set_observer(&seen);
  read_statement(input, {}, false);
  double x = 0, y = 0;
  // The statement that ends the loop is reported as well. It fills x with 10 from record 8 and
  // then meets the end, which is the sixth trace.
  while (read_pair(input, x, y).status == ReadStatus::done) {
  }
  // The rest begins where the statement stopped. After 4 on record 3 and 5 on record 4 it is ",6",
  // with the comma still unread. For "2* 9" both variables get nulls and the rest is 9, the blank
  // after the repeat being used up. A slash that stops the statement stays in the rest.
  const std::vector<Seen::Copy> expected = {
      {2, 2, " 3", 2, 0, false, ReadStatus::done}, {3, 4, ",6", 2, 0, false, ReadStatus::done},
      {5, 5, "", 1, 1, false, ReadStatus::done},   {6, 6, "/", 1, 0, true, ReadStatus::done},
      {7, 7, "9", 0, 2, false, ReadStatus::done},  {8, 8, "", 1, 0, false, ReadStatus::end},
  };
  // An ASSERT, because the loop below uses the same index for both vectors and would run past the
  // end of a shorter one.
  ASSERT_EQ(seen.traces.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen.traces[i].first, expected[i].first);
    EXPECT_EQ(seen.traces[i].last, expected[i].last);
    EXPECT_EQ(seen.traces[i].rest, expected[i].rest);
    EXPECT_EQ(seen.traces[i].filled, expected[i].filled);
    EXPECT_EQ(seen.traces[i].nulls, expected[i].nulls);
    EXPECT_EQ(seen.traces[i].slash, expected[i].slash);
    EXPECT_EQ(seen.traces[i].status, expected[i].status);
  }
}

}  // namespace
}  // namespace adasmooth
