// Channels under faults that no device gives on demand, tried in-process through the table of system calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "driver/channel.h"
#include "tests/fake_system_calls.h"
#include "textio/free_form_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace adasmooth;
using adasmooth::testing::Call;
using adasmooth::testing::FakeSystemCalls;
using adasmooth::testing::fail_with;
using adasmooth::testing::transfer_at_most;

// One result record of the first file's layout, numbered.
std::string record(int i) {
  std::string number = std::to_string(i);
  return std::string(8 - number.size(), ' ') + number + ". 0.10000E+01\r\n";
}

class ChannelFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "adasmooth-channel-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = (folder_ / "file.txt").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  void set_content(const std::string& content) const {
    std::ofstream(path_, std::ios::binary) << content;
  }
  std::string content() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path folder_;
  std::string path_;
};

// Interrupts at every call and writes that take part of a block change
// nothing: the file holds the new records, the older content cut after them.
TEST_F(ChannelFaults, InterruptsAndShortWritesLeaveExactlyTheRecords) {
  set_content(std::string(4'000'000, 'z'));
  std::string expected;
  {
    FakeSystemCalls fake;
    fake.interrupt_every_call();
    fake.plan(Call::write, transfer_at_most(1000));  // part of the first block
    fake.plan(Call::write, transfer_at_most(7));     // not on a record boundary
    Channel output(1);
    output.open(path_, OpenStatus::unknown);
    for (int i = 1; i <= 100'000; ++i) {  // three blocks and more
      output.write_record(record(i));
      expected += record(i);
    }
    output.close(false);
    EXPECT_GT(fake.count(Call::write), 8);
    EXPECT_EQ(fake.count(Call::ftruncate), 2);  // the cut after the first block, interrupted once
  }
  EXPECT_EQ(content(), expected);
}

// When the run is ending for another reason, a channel's last block may meet a
// full disk part way: the file keeps the whole records that reached it, and
// neither the torn start of the next record nor the older content after them.
TEST_F(ChannelFaults, AFullDiskAtTheClosingKeepsWholeRecordsOnly) {
  std::string older;
  for (int i = 0; i < 1000; ++i) older += "older\r\n";
  set_content(older);
  FakeSystemCalls fake;
  Channel output(2);
  output.open(path_, OpenStatus::unknown);
  for (int i = 1; i <= 100; ++i) output.write_record(record(i));
  fake.plan(Call::write, transfer_at_most(50));
  fake.plan(Call::write, fail_with(ENOSPC));
  output.close(true);
  EXPECT_EQ(content(), record(1) + record(2));
}

// Interrupted and one-byte reads deliver the file as it is; a refused read
// fails the statement that needs the bytes beyond it with the system's error,
// never as the end of the file.
TEST_F(ChannelFaults, ReadsThroughInterruptsAndShortReadsAndFailsOnARefusedRead) {
  set_content("x y\n1 2\n3 4\n");
  {
    FakeSystemCalls fake;
    fake.interrupt_every_call();
    fake.plan(Call::read, 8, transfer_at_most(1));  // "x y\n1 2\n", a byte at a time
    Channel input(1);
    input.open(path_, OpenStatus::old);
    double x = 0;
    double y = 0;
    const ReadVariable pair[] = {ReadVariable::real(x), ReadVariable::real(y)};
    EXPECT_EQ(read_statement(input.reader(), {}, false).status, ReadStatus::done);
    EXPECT_EQ(read_statement(input.reader(), pair, true).status, ReadStatus::done);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 2.0);
    EXPECT_GE(fake.count(Call::read), 16);
    input.close(false);
  }
  FakeSystemCalls fake;
  fake.plan(Call::read, 6, transfer_at_most(1));  // "x y\n1 ", then the device fails
  fake.plan(Call::read, fail_with(EIO));
  Channel input(1);
  input.open(path_, OpenStatus::old);
  double x = 0;
  double y = 0;
  const ReadVariable pair[] = {ReadVariable::real(x), ReadVariable::real(y)};
  EXPECT_EQ(read_statement(input.reader(), {}, false).status, ReadStatus::done);
  const ReadOutcome refused = read_statement(input.reader(), pair, true);
  EXPECT_EQ(refused.status, ReadStatus::failed);
  EXPECT_EQ(refused.condition, Condition::read_error);
  EXPECT_EQ(refused.system_error, EIO);
  input.close(false);
}

}  // namespace
