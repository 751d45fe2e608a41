// The channel: names and devices as it opens them, the cut before the first write, held records, locks, a failure and the others written out.
#include "driver/channel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver/diagnostics.h"
#include "driver/failure.h"
#include "driver/run_files.h"
#include "platform/devices.h"
#include "platform/files.h"
#include "tests/scratch_folder.h"

namespace adasmooth {
namespace {

// One row of a resolution table. The link tests further down reuse it with an empty device and
// compare the name alone, so expected_device counts only in the first test.
struct NameCase {
  const char* label;
  std::string text;
  std::string expected_name;
  std::string_view expected_device;  // the device word matched, empty for a path
};

// The working directory is passed in as text, so the expected names do not depend on where the
// test is run.
TEST(ResolveChannelName, TrimsCutsResolvesAndRecognisesDeviceWords) {
  const std::optional<std::string> cwd = "/home/user/run";
  const std::string long_name(300, 'a');
  // The cut to 256 characters comes before the trimming: "/x" and 254 blanks fill the 256, "tail"
  // falls away, and the blanks then trim to "/x". The length is tested again after the folder is
  // put in front: "/home/user/run/" has 15 characters, so 250 letters make 265 and the bare name
  // is kept. A device keeps the caller's spelling in the name but loses its extension, as
  // "con.dat" gives "con"; some words match only without an extension.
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
    // A path has no device, and its null pointer becomes an empty view here, so one comparison
    // covers paths and devices alike.
    EXPECT_EQ(resolved.device != nullptr ? resolved.device->word : std::string_view{},
              c.expected_device);
  }
}

// Without a working directory nothing is put in front of the name, but the blanks around it are
// still trimmed.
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
  // NUL is checked by the path of its device file, where the words above are checked by the stream
  // they stand for.
  EXPECT_EQ(platform::device_path(resolve_channel_name("NUL", cwd).device->word), "/dev/null");
}

// A folder of the test's own, for links, by the path that the system reaches.
class LinkFolder : public ::testing::Test {
 protected:
  // Joins by text and resolves nothing, so an expected name may keep a ".." or a trailing slash,
  // as in at("gone/../c.txt/").
  std::string at(const std::string& name) const { return (root_ / name).string(); }

  testing::ScratchFolder folder_;
  // Built from folder_, which must therefore be declared first. The canonical form takes out links
  // in the scratch path itself; with one left in, a name resolved through a link could differ from
  // the expected one.
  const std::filesystem::path root_ = std::filesystem::canonical(folder_.path());
};

// A link is followed only where a ".." comes right after it. "link/../c.txt" goes to sub/inner, up
// to sub, and gives sub/c.txt, where dropping "link/.." by the text would give c.txt in the root.
// In "link/x/../c.txt" the ".." takes away x, so the link stays in the name. Where the link leads
// to no folder, the ".." stays too, though single dots and doubled slashes are still reduced.
TEST_F(LinkFolder, DotDotAfterALinkGoesWhereTheSystemGoes) {
  namespace fs = std::filesystem;
  fs::create_directories(root_ / "sub" / "inner");
  // A relative target counts from the folder that holds the link; the next link has an absolute
  // target, so the chain covers both kinds.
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
  // The path is at least 260 characters long by now, so the resolved deep/c.txt has at least 266.
  // It is built from parts of 40 because a single file name of that length would be refused by the
  // system.
  fs::create_directories(deep / "inner");
  fs::create_directory_symlink(deep / "inner", root_ / "link");
  const std::optional<std::string> cwd = root_.string();
  // The fallback is the name as given, without the working directory in front and with its
  // "link/.." still in place.
  EXPECT_EQ(resolve_channel_name("link/../c.txt", cwd).name, "link/../c.txt");
}

// Each block has a channel of its own, so what one open created cannot count for the next.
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
    // Shows that the open made the target through the link; without this, the check that it is
    // gone could pass with nothing ever created.
    ASSERT_TRUE(fs::exists(root_ / "target.txt"));
    result.remove_created_file();
    EXPECT_FALSE(fs::exists(root_ / "target.txt"));
    EXPECT_TRUE(fs::is_symlink(root_ / "dangling"));
  }
  {
    SCOPED_TRACE("a created file that another took the place of");
    Channel result(1);
    result.open(at("made.txt"), OpenStatus::unknown);
    // Empty, like the file the open created, so neither the size nor the content tells the two
    // apart.
    std::ofstream(root_ / "other.txt") << "";
    // The rename puts the other file under the name while the channel still has the first one
    // open. Removing by name alone would delete a file that the channel did not make.
    fs::rename(root_ / "other.txt", root_ / "made.txt");
    result.remove_created_file();
    EXPECT_TRUE(fs::exists(root_ / "made.txt"));
  }
}

TEST_F(LinkFolder, AResultRemovedWhileItIsWrittenIsReportedAtItsClosing) {
  Channel result(2);
  result.open(at("out.txt"), OpenStatus::unknown);
  result.write_record("record\r\n");
  // The name goes after the record is accepted and before the closing, which is the step that has
  // to notice it.
  std::filesystem::remove(root_ / "out.txt");
  try {
    result.close(false);
    // Reached only if the closing raises nothing; FAIL() then also leaves the test body.
    FAIL() << "closing a result that no name leads to raised nothing";
  } catch (const RunFailure& raised) {
    EXPECT_EQ(raised.failure().condition, Condition::result_file_removed);
    EXPECT_EQ(raised.failure().channel_number, 2);
    EXPECT_EQ(raised.failure().file_name, at("out.txt"));
  }
  // The closing of a run that is already ending on a failure. It stands outside the try, so a
  // second raise here would fail the test.
  result.close(true);
}

// A file of the test's own, missing at the start, in a scratch folder.
class ScratchFile : public ::testing::Test {
 protected:
  void set_content(const std::string& content) { testing::write_whole(path_, content); }
  std::string content() const { return testing::read_whole(path_); }

  testing::ScratchFolder folder_;
  // Made from folder_, so it must stay declared after it.
  std::filesystem::path path_ = folder_.path() / "file.txt";
};

// The new records take 7 + 8 = 15 bytes; without the cut, 4,985 bytes of the older content would
// follow them.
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
  // 32 bytes with its line end, so the 100,000 records below come to 3,200,000 bytes. Comparing
  // the whole content shows a block that is lost, repeated or out of order.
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

// Opening must not cut the file by itself: the older content gives way only once there are records
// to replace it.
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
  // Asserted apart from the content, since an empty string alone would be weak evidence that the
  // file exists.
  ASSERT_TRUE(std::filesystem::exists(path_));
  EXPECT_EQ(content(), "");
}

TEST_F(ScratchFile, ReadsTheBytesOfTheFileInChunks) {
  set_content("abcdef");
  Channel input(1);
  input.open(path_.string(), OpenStatus::old);
  char buffer[4];
  ByteReadResult first = input.read_bytes(buffer, sizeof buffer);
  // The buffer gets no closing NUL, so the string is built from the count. Six bytes through a
  // buffer of four arrive as 4, then 2, then 0.
  EXPECT_EQ(std::string(buffer, first.count), "abcd");
  ByteReadResult second = input.read_bytes(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, second.count), "ef");
  ByteReadResult end = input.read_bytes(buffer, sizeof buffer);
  EXPECT_EQ(end.count, 0u);
  // A count of 0 means the end of the file only together with error 0; the error is what sets a
  // failed read apart.
  EXPECT_EQ(end.error, 0);
  input.close(false);
}

// A failing channel raises its failure, which the test catches in place of the
// run; the run's end (failure_report, then the other channels closed) still
// writes out what the other channels hold.
TEST_F(ScratchFile, AFailingChannelRaisesItsFailureAndTheOthersAreWrittenOut) {
  Channel kept(2);
  kept.open(path_.string(), OpenStatus::unknown);
  // Held before the other channel fails, so there is something unwritten for the closing at the
  // end of the test to save.
  kept.write_record("kept\r\n");
  Channel full(1);
  // This Linux device opens normally and refuses each write with ENOSPC. The record below is
  // accepted, being held in memory, and the failure comes at the closing.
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
    // Compared up to "active calls", so the rest of that line and what follows it are left out.
    // The first line is the system's own text for ENOSPC.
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
  // The first 10 bytes are "one" and "two" with their line ends, the other 7 are "three". Both
  // pieces are views into records, which must outlive the writing.
  output.hold_records(std::string_view(records).substr(0, 10));
  output.hold_records(std::string_view(records).substr(10));
  output.write_out();
  EXPECT_EQ(content(), std::string(5000, 'z'));  // the old content whole until the closing
  // More records may follow a write_out: these 5 bytes go after the 17 already written, giving 22
  // in all.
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
  // Opening a locked file succeeds, as the lock is advisory; the refusal comes from the lock call.
  // It must come at once, since waiting for a holder in this same thread would never end.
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
  // Works only because the holder was closed just before, which gave up its exclusive lock.
  reader.lock(false);
  Channel other_reader(2);
  other_reader.open(path_.string(), OpenStatus::old);
  EXPECT_NO_THROW(other_reader.lock(false));
  other_reader.close(false);
  reader.close(false);
  // The holder had the file open as a result and locked it but wrote no record, so the content is
  // still the older one.
  EXPECT_EQ(content(), "older\r\n");
}

}  // namespace
}  // namespace adasmooth
