// Channel names and devices, the cut before the first write, locks, the order of the result writes, and the text of the condition reports.
#include "driver/channel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "driver/diagnostics.h"
#include "driver/failure.h"
#include "driver/result_blocks.h"
#include "driver/run_files.h"
#include "platform/devices.h"
#include "platform/files.h"
#include "tests/scratch_folder.h"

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

// A folder of the test's own, for links, by the path that the system reaches.
class LinkFolder : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return (root_ / name).string(); }

  testing::ScratchFolder folder_;
  const std::filesystem::path root_ = std::filesystem::canonical(folder_.path());
};

TEST_F(LinkFolder, DotDotAfterALinkGoesWhereTheSystemGoes) {
  namespace fs = std::filesystem;
  fs::create_directories(root_ / "sub" / "inner");
  fs::create_directory_symlink("sub/inner", root_ / "link");
  fs::create_directory_symlink(root_ / "link", root_ / "chain");
  std::ofstream(root_ / "file.txt") << "x";
  fs::create_symlink("file.txt", root_ / "to_file");
  fs::create_symlink("nowhere", root_ / "gone");
  const std::optional<std::string> cwd = root_.string();
  const NameCase cases[] = {
      {"a plain .. by the text", "sub/inner/../c.txt", at("sub/c.txt"), ""},
      {"after a link to a folder", "link/../c.txt", at("sub/c.txt"), ""},
      {"after a link to a link", "chain/../c.txt", at("sub/c.txt"), ""},
      {"two after a link", "link/../../c.txt", at("c.txt"), ""},
      {"inside the link's target, by the text", "link/x/../c.txt", at("link/c.txt"), ""},
      {"after a link to a file, as written", "to_file/../c.txt", at("to_file/../c.txt"), ""},
      {"after a dangling link, as written", "./gone/./../c.txt//", at("gone/../c.txt/"), ""},
      {"a trailing slash kept", "link/../", at("sub/"), ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(resolve_channel_name(c.text, cwd).name, c.expected_name);
  }
}

TEST_F(LinkFolder, TheLengthRuleHoldsForTheResolvedName) {
  namespace fs = std::filesystem;
  // The link's target lies so deep that the resolved name passes 256
  // characters, though the name as written is short.
  fs::path deep = root_;
  while (deep.string().size() < 260) deep /= std::string(40, 'd');
  fs::create_directories(deep / "inner");
  fs::create_directory_symlink(deep / "inner", root_ / "link");
  const std::optional<std::string> cwd = root_.string();
  EXPECT_EQ(resolve_channel_name("link/../c.txt", cwd).name, "link/../c.txt");
}

TEST_F(LinkFolder, ARefusedResultTakesAwayOnlyTheFileItsOpenCreated) {
  namespace fs = std::filesystem;
  std::ofstream(root_ / "old.txt") << "old";
  fs::create_symlink("target.txt", root_ / "dangling");
  {
    SCOPED_TRACE("a file the open created");
    Channel result(1);
    result.open(at("new.txt"), OpenStatus::unknown);
    result.remove_created_file();
    EXPECT_FALSE(result.is_open());
    EXPECT_FALSE(fs::exists(root_ / "new.txt"));
  }
  {
    SCOPED_TRACE("a file that was there");
    Channel result(1);
    result.open(at("old.txt"), OpenStatus::unknown);
    result.remove_created_file();
    EXPECT_TRUE(fs::exists(root_ / "old.txt"));
  }
  {
    SCOPED_TRACE("through a dangling link: the target goes, the link stays");
    Channel result(1);
    result.open(at("dangling"), OpenStatus::unknown);
    ASSERT_TRUE(fs::exists(root_ / "target.txt"));
    result.remove_created_file();
    EXPECT_FALSE(fs::exists(root_ / "target.txt"));
    EXPECT_TRUE(fs::is_symlink(root_ / "dangling"));
  }
  {
    SCOPED_TRACE("a created file that another took the place of");
    Channel result(1);
    result.open(at("made.txt"), OpenStatus::unknown);
    std::ofstream(root_ / "other.txt") << "";
    fs::rename(root_ / "other.txt", root_ / "made.txt");
    result.remove_created_file();
    EXPECT_TRUE(fs::exists(root_ / "made.txt"));
  }
}

TEST_F(LinkFolder, AResultRemovedWhileItIsWrittenIsReportedAtItsClosing) {
  Channel result(2);
  result.open(at("out.txt"), OpenStatus::unknown);
  result.write_record("record\r\n");
  std::filesystem::remove(root_ / "out.txt");
  try {
    result.close(false);
    FAIL() << "closing a result that no name leads to raised nothing";
  } catch (const RunFailure& raised) {
    EXPECT_EQ(raised.failure().condition, Condition::result_file_removed);
    EXPECT_EQ(raised.failure().channel_number, 2);
    EXPECT_EQ(raised.failure().file_name, at("out.txt"));
  }
  result.close(true);
}

// Names as result_run_files sees them, through a lookup of the test's own.
TEST(ResultRunFiles, StandardStreamsClashOnlyWithAFileOpenedByItsPath) {
  const FileIdentity log{7, 70, true};
  const ChannelName con = resolve_channel_name("CON", std::nullopt);
  const ChannelName user = resolve_channel_name("USER", std::nullopt);
  const ChannelName err = resolve_channel_name("ERR", std::nullopt);
  const ChannelName path{"/d/log.txt", nullptr};
  const ChannelName data{"/d/data.txt", nullptr};
  const ChannelName control{"/d/datos.dat", nullptr};
  // Standard output, standard error and /d/log.txt are one file.
  const TargetLookup lookup = [&](const ChannelName& name) {
    NameTarget target;
    target.by_path = name.device == nullptr;
    if (name.device != nullptr || name.name == "/d/log.txt") target.file = log;
    if (name.name == "/d/data.txt") target.file = FileIdentity{7, 71, true};
    if (name.name == "/d/datos.dat") target.file = FileIdentity{7, 72, true};
    return target;
  };
  struct Row {
    const char* label;
    ChannelName centred, adaptive;
    std::optional<RunFile> first, second;
  };
  const Row rows[] = {
      {"two stream words", con, user, std::nullopt, std::nullopt},
      {"a stream word and standard error's file", con, err, std::nullopt, std::nullopt},
      {"a stream word and a path to its file", con, path, RunFile::other_result,
       RunFile::other_result},
      {"a path to standard output's file", path, ChannelName{"/d/a.txt", nullptr},
       RunFile::standard_output, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const auto found = result_run_files({control, data, row.centred, row.adaptive}, lookup);
    EXPECT_EQ(found[0], row.first);
    EXPECT_EQ(found[1], row.second);
  }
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

TEST_F(ScratchFile, HeldRecordsAreWrittenFromTheCallersStorageIntoTheNewFile) {
  set_content(std::string(5000, 'z'));
  const std::string records = "one\r\ntwo\r\nthree\r\n";
  Channel output(1);
  output.open(path_.string(), OpenStatus::unknown);
  output.hold_records(std::string_view(records).substr(0, 10));
  output.hold_records(std::string_view(records).substr(10));
  output.write_out();
  EXPECT_EQ(content(), std::string(5000, 'z'));  // the old content whole until the closing
  output.hold_records(std::string_view(records).substr(0, 5));
  output.close(false);
  EXPECT_EQ(content(), records + "one\r\n");
}

TEST_F(ScratchFile, AResultThatAnotherHolderHasLockedIsRefusedWithTheSystemsText) {
  set_content("older\r\n");
  Channel holder(2);
  holder.open(path_.string(), OpenStatus::unknown);
  holder.lock(true);
  Channel second(1);
  second.open(path_.string(), OpenStatus::unknown);
  try {
    second.lock(true);
    FAIL() << "a file locked by another holder was taken";
  } catch (const RunFailure& raised) {
    EXPECT_EQ(raised.failure().condition, Condition::open_failure);
    EXPECT_EQ(raised.failure().channel_number, 1);
    EXPECT_EQ(raised.failure().system_error, EWOULDBLOCK);
  }
  second.close(true);
  // A shared lock of a reader goes with a shared lock, never with an exclusive one.
  holder.close(false);
  Channel reader(1);
  reader.open(path_.string(), OpenStatus::old);
  reader.lock(false);
  Channel other_reader(2);
  other_reader.open(path_.string(), OpenStatus::old);
  EXPECT_NO_THROW(other_reader.lock(false));
  other_reader.close(false);
  reader.close(false);
  EXPECT_EQ(content(), "older\r\n");
}

// The writes that the record-by-record loop makes: each sample's record taken
// by file 1 and then file 2, a channel writing its full block before a record
// that does not fit (or every record at once when it holds `per_write` 0),
// file 1 writing what it holds before file 2's first write, and the closing.
std::vector<ResultWrite> writes_of_the_loop(std::int64_t n, std::int64_t per1, std::int64_t per2) {
  const std::int64_t per[2] = {per1, per2};
  std::int64_t start[2] = {0, 0};
  std::int64_t held[2] = {0, 0};
  bool first_written = false;
  std::vector<ResultWrite> writes;
  const auto write_held = [&](int k, std::int64_t at) {
    writes.push_back({k + 1, start[k], held[k], at});
    start[k] += held[k];
    held[k] = 0;
    if (k == 0) first_written = true;
  };
  for (std::int64_t s = 0; s < n; ++s) {
    for (int k = 0; k < 2; ++k) {
      const bool writes_now = per[k] == 0 || held[k] == per[k];
      if (writes_now && k == 1 && !first_written && held[0] > 0) write_held(0, s);
      if (per[k] > 0 && held[k] == per[k]) write_held(k, s);
      ++held[k];
      if (per[k] == 0) write_held(k, s);
    }
  }
  for (int k = 0; k < 2; ++k) {
    if (held[k] > 0) write_held(k, n);
  }
  return writes;
}

TEST(ResultWrites, ComeInTheOrderOfTheRecordByRecordLoop) {
  for (std::int64_t n : {0, 1, 2, 3, 5, 6, 7, 12, 13, 30}) {
    for (std::int64_t per1 : {0, 1, 2, 5, 7}) {
      for (std::int64_t per2 : {0, 1, 3, 4, 5}) {
        SCOPED_TRACE(::testing::Message() << "n " << n << ", per write " << per1 << " and " << per2);
        const std::vector<ResultWrite> expected = writes_of_the_loop(n, per1, per2);
        ResultWrites writes(n, per1, per2);
        std::vector<ResultWrite> made;
        while (const std::optional<ResultWrite> write = writes.next()) made.push_back(*write);
        ASSERT_EQ(made.size(), expected.size());
        std::int64_t most_held = 0;
        for (std::size_t k = 0; k < made.size(); ++k) {
          SCOPED_TRACE(k);
          const ResultWrite& a = made[k];
          const ResultWrite& b = expected[k];
          EXPECT_EQ(std::tie(a.unit, a.first, a.count, a.at),
                    std::tie(b.unit, b.first, b.count, b.at));
          most_held = std::max(most_held, a.count);
        }
        EXPECT_LE(most_held, writes.most_held());
        if (n > 0) {
          EXPECT_EQ(made.front().unit, 1) << "file 2 is written before file 1";
        }
      }
    }
  }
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
      {EROFS, platform::OpenRefusal::read_only_medium},
      {EISDIR, platform::OpenRefusal::folder},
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
