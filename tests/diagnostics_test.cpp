// The text of the diagnostics: a condition's line from its template, its codes and exit status, a failure's whole report.
#include "driver/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/failure.h"

namespace adasmooth {
namespace {

// Pins the exact wording that users and scripts see on standard error. The first test fills in a
// Failure by hand, changes it twice and compares the whole report each time, so the order of its
// parts is checked along with their text. The other two go below the report, to the single
// diagnostic line and to the numeric codes behind it. Nothing is started or opened here: the
// failures are plain data, and the paths in them need not exist.
TEST(FailureReport, PutsThePlaceUnderTheLineAndEndsWithTheCheck) {
  const std::string pointer =
      "adasmooth: run 'adasmooth --check' in this folder to see what the run reads and where it "
      "stops\n";
  Failure failure;
  failure.condition = Condition::syntax_error;
  failure.channel_number = 1;
  failure.file_name = "/d/data.txt";
  failure.place = "at record 3, column 3\nrecord 3: \"1 x\"\n";
  // Gives 25 calls, more than the report shows, to exercise the cut.
  for (int k = 0; k < 25; ++k) failure.calls += "  #" + std::to_string(k) + " f\n";
  std::string expected =
      "adasmooth: severe (59): list-directed I/O syntax error, unit 1, file /d/data.txt\n"
      "adasmooth:  at record 3, column 3\n"
      "adasmooth:  record 3: \"1 x\"\n"
      "adasmooth: active calls, innermost first:\n";
  // Only #0 to #19 are expected: the listing stops at 20 calls, and #20 to #24 must not appear.
  for (int k = 0; k < 20; ++k) expected += "adasmooth:  #" + std::to_string(k) + " f\n";
  EXPECT_EQ(failure_report(failure), expected + pointer);

  // The system's text stays first, the diagnostic line right after it.
  failure.system_error = ENOSPC;
  failure.condition = Condition::write_error;
  failure.place.clear();
  failure.calls = "  #0 f\n";
  EXPECT_EQ(failure_report(failure),
            "adasmooth: No space left on device\n"
            "adasmooth: severe (38): error during write, unit 1, file /d/data.txt\n"
            "adasmooth: active calls, innermost first:\n"
            "adasmooth:  #0 f\n" +
                pointer);

  // Starting again from an empty Failure also drops the system error, the file name and the calls
  // left by the steps above.
  failure = {};
  failure.condition = Condition::file_not_found;
  failure.channel_number = 1;
  // With no file name the line ends in "file " and its trailing space, and a line about the blank
  // name follows. With no calls the listing's header is left out too.
  EXPECT_EQ(failure_report(failure),
            "adasmooth: severe (29): file not found, unit 1, file \n"
            "adasmooth:  the name read from datos.dat is blank\n" +
                pointer);
}

// Each row's detail fills the gap in its condition's template: "2000000" becomes "more than
// 2000000 data pairs". Rows with an empty detail have no such gap.
TEST(ConditionReport, FormsTheLineFromTheTemplate) {
  struct Row {
    const char* label;
    ConditionCode code;
    std::string_view detail;
    const char* line;
  };
  const Row rows[] = {
      {"file not found",
       severe(Condition::file_not_found),
       {},
       "adasmooth: severe (29): file not found, unit 1, file /d/datos.dat"},
      {"read-only",
       severe(Condition::write_read_only),
       {},
       "adasmooth: severe (47): write to READONLY file, unit 1, file /d/datos.dat"},
      {"control value", severe(Condition::control_value_out_of_range), "pass_count = 0",
       "adasmooth: severe (66): control value out of range, pass_count = 0, unit 1, file "
       "/d/datos.dat"},
      {"too many pairs", severe(Condition::too_many_pairs), "2000000",
       "adasmooth: severe (67): more than 2000000 data pairs, unit 1, file /d/datos.dat"},
      {"result is a run file", severe(Condition::result_is_run_file), "the control file datos.dat",
       "adasmooth: severe (68): result file is the control file datos.dat, unit 1, file "
       "/d/datos.dat"},
      {"out of memory", severe(Condition::out_of_memory), "the series",
       "adasmooth: severe (69): not enough memory for the series, unit 1, file /d/datos.dat"},
      {"a pipe with no reader",
       severe(Condition::pipe_without_reader),
       {},
       "adasmooth: severe (71): no program reads the named pipe, unit 1, file /d/datos.dat"},
      {"a result removed",
       severe(Condition::result_file_removed),
       {},
       "adasmooth: severe (72): result file removed during the run, unit 1, file /d/datos.dat"},
      {"info",
       condition_code(Severity::info, Condition::end_of_file),
       {},
       "adasmooth: info (24): end-of-file during read, unit 1, file /d/datos.dat"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(diagnostic_line(row.code,
                              message_body(condition_of(row.code), 1, "/d/datos.dat", row.detail)),
              row.line);
  }
  // The interrupt's line shows neither unit nor file: the third argument, a file name in the rows
  // above, here supplies the event's name.
  EXPECT_EQ(diagnostic_line(condition_code(Severity::error, Condition::interrupt),
                            message_body(Condition::interrupt, 0, "control-C")),
            "adasmooth: error (200): program aborting due to control-C event");
}

TEST(ConditionReport, CodesAndExitStatuses) {
  // The low part is the condition's number and the top digit the severity: 0x1D is 29 under 0xC
  // for severe, 0xC8 is 200 under 0x8 for error.
  EXPECT_EQ(severe(Condition::file_not_found), 0xC000001Du);
  EXPECT_EQ(condition_code(Severity::error, Condition::interrupt), 0x800000C8u);
  // The exit status is the condition's number alone, without the severity bits.
  EXPECT_EQ(exit_status(severe(Condition::file_not_found)), 29);
  EXPECT_EQ(exit_status(severe(Condition::end_of_file)), 24);
  EXPECT_EQ(exit_status(severe(Condition::conversion_error)), 64);
}

}  // namespace
}  // namespace adasmooth
