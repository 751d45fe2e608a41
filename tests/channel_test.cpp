// Channel names and devices, the cut after the first block, and the text of the condition reports.
#include "driver/channel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "driver/diagnostics.h"
#include "driver/failure.h"
#include "platform/devices.h"
#include "platform/files.h"

namespace adasmooth {
namespace {

struct NameCase {
  const char* label;
  std::string text;
  std::string expected_name;
  std::string_view expected_device;  // the device word matched, empty for a path
};

TEST(ResolveChannelName, TrimsCutsResolvesAndRecognisesDeviceWords) {
  const std::optional<std::string> cwd = "/home/user/run";
  const std::string long_name(300, 'a');
  const NameCase cases[] = {
      {"relative name", "datos.dat", "/home/user/run/datos.dat", ""},
      {"blanks around", "   data.txt    ", "/home/user/run/data.txt", ""},
      {"trailing NULs and blanks", std::string("data.txt \0\0 \0", 13), "/home/user/run/data.txt",
       ""},
      {"all blanks", std::string(1024, ' '), "", ""},
      {"never filled", std::string(1024, '\0'), "", ""},
      {"dot components", ".././x/./y//z", "/home/user/x/y/z", ""},
      {"absolute name normalised", "/abs//p/../q", "/abs/q", ""},
      {"dot-dot above the root", "/../..", "/", ""},
      {"trailing slash kept", "out/", "/home/user/run/out/", ""},
      {"inner blank kept", "my file.txt", "/home/user/run/my file.txt", ""},
      {"only the first 256 characters", long_name, std::string(256, 'a'), ""},
      {"blanks past the cut are dropped", "/x" + std::string(254, ' ') + "tail", "/x", ""},
      {"absolute path too long falls back to the name", std::string(250, 'b'),
       std::string(250, 'b'), ""},
      {"CON", "CON", "CON", "CON"},
      {"lower case with extension", "con.dat", "con", "CON"},
      {"period at the end", "CON.", "CON", "CON"},
      {"USER", "User", "User", "USER"},
      {"USER with extension is a file", "USER.txt", "/home/user/run/USER.txt", ""},
      {"ERR", "err", "err", "ERR"},
      {"ERR with extension is a file", "ERR.txt", "/home/user/run/ERR.txt", ""},
      {"CONOUT$", "CONOUT$", "CONOUT$", "CONOUT$"},
      {"CONOUT$ with extension is a file", "CONOUT$.txt", "/home/user/run/CONOUT$.txt", ""},
      {"CONIN$", "conin$", "conin$", "CONIN$"},
      {"NUL with extension", "NUL.txt", "NUL", "NUL"},
      {"PRN with extension", "prn.txt", "prn", "PRN"},
      {"COM1 with extension", "COM1.txt", "COM1", "COM1"},
      {"AUX with extension", "aux.log", "aux", "AUX"},
      {"LPT2", "LPT2", "LPT2", "LPT2"},
      {"LPT1 with extension is a file", "LPT1.txt", "/home/user/run/LPT1.txt", ""},
      {"LINE", "LINE", "LINE", "LINE"},
      {"LINE with extension is a file", "LINE.txt", "/home/user/run/LINE.txt", ""},
      {"only the part before the last period", "PRN.a.b", "/home/user/run/PRN.a.b", ""},
      {"a word inside a path is a file", "dir/CON", "/home/user/run/dir/CON", ""},
      {"word with blanks around", "  NUL  ", "NUL", "NUL"},
      {"longer than a word", "CONS", "/home/user/run/CONS", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    ChannelName resolved = resolve_channel_name(c.text, cwd);
    EXPECT_EQ(resolved.name, c.expected_name);
    EXPECT_EQ(resolved.device != nullptr ? resolved.device->word : std::string_view{},
              c.expected_device);
  }
}

TEST(ResolveChannelName, KeepsTheNameWhenTheWorkingDirectoryIsUnknown) {
  EXPECT_EQ(resolve_channel_name("  out.txt ", std::nullopt).name, "out.txt");
}

TEST(ResolveChannelName, ConnectsTheConsoleWordsToTheStandardStreams) {
  const std::optional<std::string> cwd = "/";
  EXPECT_EQ(resolve_channel_name("CON", cwd).device->stream, platform::standard_output);
  EXPECT_EQ(resolve_channel_name("USER", cwd).device->stream, platform::standard_output);
  EXPECT_EQ(resolve_channel_name("CONOUT$", cwd).device->stream, platform::standard_output);
  EXPECT_EQ(resolve_channel_name("ERR", cwd).device->stream, platform::standard_error);
  EXPECT_EQ(resolve_channel_name("CONIN$", cwd).device->stream, platform::standard_input);
  EXPECT_EQ(platform::device_path(resolve_channel_name("NUL", cwd).device->word), "/dev/null");
}

// A scratch file whose content the test sets and reads back.
class ScratchFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("adasmooth_channel_test_" +
             std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove(path_);
  }
  void TearDown() override { std::filesystem::remove(path_); }

  void set_content(const std::string& content) {
    std::ofstream(path_, std::ios::binary) << content;
  }
  std::string content() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path path_;
};

TEST_F(ScratchFile, OlderLongerContentIsCutAfterTheNewRecords) {
  set_content(std::string(5000, 'z'));
  Channel output(2);
  output.open(path_.string(), OpenStatus::unknown);
  output.write_record("first\r\n");
  output.write_record("second\r\n");
  output.close(false);
  EXPECT_EQ(content(), "first\r\nsecond\r\n");
}

TEST_F(ScratchFile, RecordsBeyondTheFirstBlockExtendTheFile) {
  set_content(std::string(100, 'z'));
  const std::string record = std::string(30, 'r') + "\r\n";
  std::string expected;
  Channel output(2);
  output.open(path_.string(), OpenStatus::unknown);
  for (int i = 0; i < 100000; ++i) {  // about three blocks
    output.write_record(record);
    expected += record;
  }
  output.close(false);
  EXPECT_EQ(content(), expected);
}

TEST_F(ScratchFile, AChannelWithoutRecordsLeavesTheFileAsItWas) {
  set_content("old content\r\n");
  Channel output(1);
  output.open(path_.string(), OpenStatus::unknown);
  output.close(false);
  EXPECT_EQ(content(), "old content\r\n");
}

TEST_F(ScratchFile, StatusUnknownCreatesAMissingFileEmpty) {
  Channel output(1);
  output.open(path_.string(), OpenStatus::unknown);
  EXPECT_EQ(output.name(), path_.string());
  output.close(false);
  ASSERT_TRUE(std::filesystem::exists(path_));
  EXPECT_EQ(content(), "");
}

TEST_F(ScratchFile, ReadsTheBytesOfTheFileInChunks) {
  set_content("abcdef");
  Channel input(1);
  input.open(path_.string(), OpenStatus::old);
  char buffer[4];
  ByteReadResult first = input.read_bytes(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, first.count), "abcd");
  ByteReadResult second = input.read_bytes(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, second.count), "ef");
  ByteReadResult end = input.read_bytes(buffer, sizeof buffer);
  EXPECT_EQ(end.count, 0u);
  EXPECT_EQ(end.error, 0);
  input.close(false);
}

// A failing channel raises its failure, which the test catches in place of the
// run; the run's end (failure_report, then the other channels closed) still
// writes out what the other channels hold.
TEST_F(ScratchFile, AFailingChannelRaisesItsFailureAndTheOthersAreWrittenOut) {
  Channel kept(2);
  kept.open(path_.string(), OpenStatus::unknown);
  kept.write_record("kept\r\n");
  Channel full(1);
  full.open("/dev/full", OpenStatus::unknown);
  full.write_record("lost\r\n");
  try {
    full.close(false);
    FAIL() << "closing on a full device raised nothing";
  } catch (const RunFailure& raised) {
    const Failure& failure = raised.failure();
    EXPECT_EQ(failure.condition, Condition::write_error);
    EXPECT_EQ(failure.channel_number, 1);
    EXPECT_EQ(failure.file_name, "/dev/full");
    EXPECT_EQ(failure.system_error, ENOSPC);
    const std::string report = failure_report(failure);
    EXPECT_EQ(report.substr(0, report.find("active calls")),
              "adasmooth: No space left on device\n"
              "adasmooth: severe (38): error during write, unit 1, file /dev/full\n"
              "adasmooth: ");
  }
  kept.close(true);
  EXPECT_EQ(content(), "kept\r\n");
}

TEST(FailureReport, PutsThePlaceUnderTheLineAndEndsWithTheCheck) {
  const std::string pointer =
      "adasmooth: run 'adasmooth --check' in this folder to see what the run reads and where it "
      "stops\n";
  Failure failure;
  failure.condition = Condition::syntax_error;
  failure.channel_number = 1;
  failure.file_name = "/d/data.txt";
  failure.place = "at record 3, column 3\nrecord 3: \"1 x\"\n";
  for (int k = 0; k < 25; ++k) failure.calls += "  #" + std::to_string(k) + " f\n";
  std::string expected =
      "adasmooth: severe (59): list-directed I/O syntax error, unit 1, file /d/data.txt\n"
      "adasmooth:  at record 3, column 3\n"
      "adasmooth:  record 3: \"1 x\"\n"
      "adasmooth: active calls, innermost first:\n";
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

  failure = {};
  failure.condition = Condition::file_not_found;
  failure.channel_number = 1;
  EXPECT_EQ(failure_report(failure),
            "adasmooth: severe (29): file not found, unit 1, file \n"
            "adasmooth:  the name read from datos.dat is blank\n" +
                pointer);
}

TEST(OpenRefusals, MapTheSystemsAnswersByMeaning) {
  struct Row {
    int error;
    platform::OpenRefusal refusal;
  };
  const Row rows[] = {
      {ENOENT, platform::OpenRefusal::not_found},
      {ENOTDIR, platform::OpenRefusal::not_found},
      {EMFILE, platform::OpenRefusal::too_many_files},
      {ENFILE, platform::OpenRefusal::too_many_files},
      {EACCES, platform::OpenRefusal::write_refused},
      {EPERM, platform::OpenRefusal::write_refused},
      {EROFS, platform::OpenRefusal::write_refused},
      {EISDIR, platform::OpenRefusal::access_denied},
      {ENXIO, platform::OpenRefusal::no_device},
      {ENODEV, platform::OpenRefusal::no_device},
      {ENAMETOOLONG, platform::OpenRefusal::bad_name},
      {EBUSY, platform::OpenRefusal::other},
      {ELOOP, platform::OpenRefusal::other},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    EXPECT_EQ(platform::classify_open_error(row.error), row.refusal);
  }
}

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
  EXPECT_EQ(diagnostic_line(condition_code(Severity::error, Condition::interrupt),
                            message_body(Condition::interrupt, 0, "control-C")),
            "adasmooth: error (200): program aborting due to control-C event");
}

TEST(ConditionReport, CodesAndExitStatuses) {
  EXPECT_EQ(severe(Condition::file_not_found), 0xC000001Du);
  EXPECT_EQ(condition_code(Severity::error, Condition::interrupt), 0x800000C8u);
  EXPECT_EQ(exit_status(severe(Condition::file_not_found)), 29);
  EXPECT_EQ(exit_status(severe(Condition::end_of_file)), 24);
  EXPECT_EQ(exit_status(severe(Condition::conversion_error)), 64);
}

}  // namespace
}  // namespace adasmooth
