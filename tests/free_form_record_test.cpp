// The exact text of the console records: text and number items, separators and line breaks.
#include "textio/free_form_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/text_output_support.h"

namespace adasmooth {
namespace {

using testing::CapturingSink;
using testing::nan;
using testing::record_text;

// Builds one record from a label and an integer and returns its exact text, closing CR LF
// included. The integer takes 12 columns, right-aligned.
std::string count_line(std::int32_t n) {
  CapturingSink sink;
  FreeFormRecord record(sink);
  record.add_text("Numero de datos=");
  record.add_integer(n);
  record.end();
  EXPECT_EQ(sink.records.size(), 1u);
  // EXPECT_EQ lets the function carry on after a mismatch, and ASSERT_EQ cannot be used in a
  // function that returns a value, so an empty sink has to be tested before indexing.
  return sink.records.empty() ? "" : sink.records[0];
}
// Same path for a float, whose field is 15 wide whether it comes out in fixed or exponent form.
std::string time_line(float t) {
  CapturingSink sink;
  FreeFormRecord record(sink);
  record.add_text("Tiempo de CPU=");
  record.add_single(t);
  record.end();
  EXPECT_EQ(sink.records.size(), 1u);
  return sink.records.empty() ? "" : sink.records[0];
}
// A double fills 24 columns. With no label in front, the field's own leading blanks open the
// record.
std::string noise_line(double k) {
  CapturingSink sink;
  FreeFormRecord record(sink);
  record.add_double(k);
  record.end();
  EXPECT_EQ(sink.records.size(), 1u);
  return sink.records.empty() ? "" : sink.records[0];
}

TEST(ConsoleLines, CountAndTimeAndNoiseScaleRecords) {
  EXPECT_EQ(count_line(0), " Numero de datos=           0\r\n");
  EXPECT_EQ(count_line(2000000), " Numero de datos=     2000000\r\n");
  EXPECT_EQ(time_line(0.0f), " Tiempo de CPU=  0.0000000E+00\r\n");
  EXPECT_EQ(time_line(12.5f), " Tiempo de CPU=   12.50000    \r\n");
  // This float lies slightly above 0.1f; seven decimals round the excess away.
  EXPECT_EQ(time_line(static_cast<float>(0.10000002384185791)),
            " Tiempo de CPU=  0.1000000    \r\n");
  // The nearest float to 0.05 is about 0.05000000075, so the eighth significant digit rounds up to
  // 1.
  EXPECT_EQ(time_line(0.05f), " Tiempo de CPU=  5.0000001E-02\r\n");
  EXPECT_EQ(time_line(-86399.0f), " Tiempo de CPU=  -86399.00    \r\n");
  EXPECT_EQ(noise_line(0.1), "  0.100000000000000     \r\n");
  EXPECT_EQ(noise_line(2.5), "   2.50000000000000     \r\n");
  // 0.1 stays in fixed form while 0.01 already switches to an exponent; at the upper end 1e15 does
  // too.
  EXPECT_EQ(noise_line(0.01), "  1.000000000000000E-002\r\n");
  EXPECT_EQ(noise_line(1.0 / 3.0), "  0.333333333333333     \r\n");
  EXPECT_EQ(noise_line(1e15), "  1.000000000000000E+015\r\n");
  // Negative zero prints without its sign.
  EXPECT_EQ(noise_line(-0.0), "  0.000000000000000E+000\r\n");
  EXPECT_EQ(noise_line(nan), " NaN                    \r\n");
}

TEST(FreeFormRecord, TextAfterNumberIsSeparatedAndTextAfterTextIsNot) {
  CapturingSink sink;
  FreeFormRecord record(sink);
  record.add_text("a");
  record.add_text("b");
  record.add_integer(5);
  record.add_text("c");
  record.end();
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0], " ab           5 c\r\n");
}

TEST(FreeFormRecord, NumberThatDoesNotFitBeginsANewRecord) {
  CapturingSink sink;
  FreeFormRecord record(sink);
  // 1 + 43 characters, then two 12-wide fields reach column 68; a third fits
  // exactly at 80, and a fourth needs a new line.
  record.add_text(std::string(43, 'x'));
  for (int i = 1; i <= 4; ++i) record.add_integer(i);
  // The 4 and two doubles take 12 + 24 + 24 = 60 columns; a third would reach 84, past 80, so it
  // opens the third record.
  record.add_double(0.5);
  record.add_double(0.5);
  record.add_double(0.5);
  record.end();
  const std::string field = "  0.500000000000000     ";
  ASSERT_EQ(sink.records.size(), 3u);
  EXPECT_EQ(sink.records[0],
            record_text({" ", std::string(43, 'x'), "           1           2           3"}));
  // 80 columns plus CR and LF.
  EXPECT_EQ(sink.records[0].size(), 82u);
  EXPECT_EQ(sink.records[1], record_text({"           4", field, field}));
  EXPECT_EQ(sink.records[2], record_text({field}));
}

TEST(FreeFormRecord, OverlongTextContinuesOnRecordsBegunWithABlank) {
  CapturingSink sink;
  FreeFormRecord record(sink);
  std::string text;
  // The cycling alphabet exposes a wrong split: 79 is not a multiple of 26, so the second record
  // starts at 'b', not 'a'.
  for (int i = 0; i < 200; ++i) text += static_cast<char>('a' + i % 26);
  record.add_text(text);
  record.end();
  ASSERT_EQ(sink.records.size(), 3u);
  EXPECT_EQ(sink.records[0], record_text({" ", text.substr(0, 79)}));
  EXPECT_EQ(sink.records[1], record_text({" ", text.substr(79, 79)}));
  // The remaining 200 - 158 = 42 characters.
  EXPECT_EQ(sink.records[2], record_text({" ", text.substr(158)}));
}

TEST(FreeFormRecord, SeparatorOnAFullLineBecomesTheNewRecordsBlank) {
  CapturingSink sink;
  FreeFormRecord record(sink);
  record.add_text(std::string(67, 'x'));
  record.add_integer(1);  // ends exactly at column 80
  record.add_text("z");
  record.end();
  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[0], record_text({" ", std::string(67, 'x'), "           1"}));
  // One blank, not two: the separator owed after the number and the new record's leading blank are
  // the same character.
  EXPECT_EQ(sink.records[1], " z\r\n");

  // Both writers share the sink, so the earlier records must go before counting again.
  sink.records.clear();
  FreeFormRecord full(sink);
  full.add_text(std::string(79, 'y'));  // fills the line to column 80
  // No separator is due between texts, yet the new record still starts with a blank, giving the
  // same " z".
  full.add_text("z");
  full.end();
  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[0], record_text({" ", std::string(79, 'y')}));
  EXPECT_EQ(sink.records[1], " z\r\n");
}

}  // namespace
}  // namespace adasmooth
