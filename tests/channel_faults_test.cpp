// Channels under faults that no device gives on demand, tried in-process through the table of system calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver/channel.h"
#include "driver/diagnostics.h"
#include "driver/failure.h"
#include "driver/result_writing.h"
#include "driver/run.h"
#include "tests/fake_system_calls.h"
#include "tests/scratch_folder.h"
#include "textio/free_form_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace adasmooth;
using adasmooth::testing::Call;
using adasmooth::testing::FakeSystemCalls;
using adasmooth::testing::Fault;
using adasmooth::testing::read_whole;
using adasmooth::testing::write_whole;
using adasmooth::testing::fail_with;
using adasmooth::testing::transfer_at_most;

// One result record of the first file's layout, numbered.
std::string record(int i) {
  std::string number = std::to_string(i);
  return std::string(8 - number.size(), ' ') + number + ". 0.10000E+01\r\n";
}

class ChannelFaults : public ::testing::Test {
 protected:
  void set_content(const std::string& content) const { write_whole(path_, content); }
  std::string content() const { return read_whole(path_); }

  adasmooth::testing::ScratchFolder scratch_;
  const fs::path folder_ = scratch_.path();
  const std::string path_ = scratch_.file("file.txt");
};

// Interrupts at every call and writes that take part of a block change
// nothing: the file holds the new records, and the older content was never
// cut, the new file taking its place whole.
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
    EXPECT_EQ(fake.count(Call::ftruncate), 0);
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

// The header statement and one pair statement on the file, under `fake`.
struct HeaderAndPair {
  ReadOutcome header;
  ReadOutcome pair;
  double x = 0;
  double y = 0;
};
HeaderAndPair read_header_and_pair(const std::string& path) {
  Channel input(1);
  input.open(path, OpenStatus::old);
  HeaderAndPair read;
  const ReadVariable pair[] = {ReadVariable::real(read.x), ReadVariable::real(read.y)};
  read.header = read_statement(input.reader(), {}, false);
  read.pair = read_statement(input.reader(), pair, true);
  input.close(false);
  return read;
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
    const HeaderAndPair read = read_header_and_pair(path_);
    EXPECT_EQ(read.header.status, ReadStatus::done);
    EXPECT_EQ(read.pair.status, ReadStatus::done);
    EXPECT_EQ(read.x, 1.0);
    EXPECT_EQ(read.y, 2.0);
    EXPECT_GE(fake.count(Call::read), 16);
  }
  FakeSystemCalls fake;
  fake.plan(Call::read, 6, transfer_at_most(1));  // "x y\n1 ", then the device fails
  fake.plan(Call::read, fail_with(EIO));
  const HeaderAndPair read = read_header_and_pair(path_);
  EXPECT_EQ(read.header.status, ReadStatus::done);
  EXPECT_EQ(read.pair.status, ReadStatus::failed);
  EXPECT_EQ(read.pair.condition, Condition::read_error);
  EXPECT_EQ(read.pair.system_error, EIO);
}

// --- the run's writing and loading, failing in-process --------------------------

// A small series of five arrays, positions 1 to `count`.
struct Series {
  explicit Series(std::int32_t count) : count(count) {
    for (auto* array : {&x, &centred, &adaptive, &dispersion}) array->resize(count + 1);
    for (std::int32_t i = 1; i <= count; ++i) {
      x[i] = i;
      centred[i] = 1.0 / i;
      adaptive[i] = 2.0 / i;
      dispersion[i] = 0.5 + i;
    }
  }
  std::int32_t count;
  std::vector<double> x, centred, adaptive, dispersion;
};

class RunFaults : public ChannelFaults {
 protected:
  fs::path centred_path() const { return folder_ / "c.txt"; }
  fs::path adaptive_path() const { return folder_ / "a.txt"; }

  // The writing phase as the run goes through it: both results opened, every
  // record written, both closed; after a failure, the other channels closed
  // as the run's end closes them. The failure, if one was raised.
  std::optional<Failure> write_phase(const Series& series) const {
    std::optional<Failure> failure;
    try {
      open_channel(1, centred_path().string(), OpenStatus::unknown);
      open_channel(2, adaptive_path().string(), OpenStatus::unknown);
      write_results(series.count, series.x.data(), series.centred.data(), series.adaptive.data(),
                    series.dispersion.data());
      channel(1).sync_output();
      channel(2).sync_output();
      close_channel(1);
      close_channel(2);
    } catch (const RunFailure& raised) {
      failure = raised.failure();
      for (int number : {1, 2}) channel(number).abandon_replacement();
      close_other_channels(failure->channel_number);
    }
    // The failed channel's file, which the process releases as it ends.
    for (int number : {1, 2}) channel(number).close(true);
    return failure;
  }
};

// Each fault of the writing phase ends with its condition on its channel (or
// with none), and leaves each result file whole: its older content, or every
// new record. A new file takes each result's records and is renamed over it
// only once both are written and synced, so a failed write leaves both old
// files as they were; a close that fails after a rename leaves that result new.
TEST_F(RunFaults, EachFaultOfTheWritingEndsWithItsConditionAndWholeRecords) {
  // Both results fit in one block: each file is written whole at its closing,
  // channel 1 before channel 2.
  const Series series(1000);
  std::string older;
  for (int i = 0; i < 10'000; ++i) older += "older\r\n";
  write_whole(centred_path(), older);
  write_whole(adaptive_path(), older);
  ASSERT_FALSE(write_phase(series).has_value());
  const std::string centred = read_whole(centred_path());
  const std::string adaptive = read_whole(adaptive_path());
  ASSERT_EQ(centred.size(), 1000u * 22u);

  enum class Left { all, older };
  struct Row {
    const char* label;
    std::function<void(FakeSystemCalls&)> plan;
    Condition condition;  // none: the phase ends normally
    int channel;
    int error;
    Left centred;
    Left adaptive;
  };
  const Row rows[] = {
      {"short writes",
       [](FakeSystemCalls& fake) { fake.plan(Call::write, 4, transfer_at_most(999)); },
       Condition::none, 0, 0, Left::all, Left::all},
      {"an interrupt at every call", [](FakeSystemCalls& fake) { fake.interrupt_every_call(); },
       Condition::none, 0, 0, Left::all, Left::all},
      // The room was there when the run looked (another program took it
      // since): neither result is replaced.
      {"ENOSPC on the second result after the first is complete",
       [](FakeSystemCalls& fake) {
         fake.plan(Call::write, Fault{});
         fake.plan(Call::write, fail_with(ENOSPC));
       },
       Condition::write_error, 2, ENOSPC, Left::older, Left::older},
      {"ENOSPC on the first result's first write",
       [](FakeSystemCalls& fake) { fake.plan(Call::write, fail_with(ENOSPC)); },
       Condition::write_error, 1, ENOSPC, Left::older, Left::older},
      {"ENOSPC part way into the first result's first write",
       [](FakeSystemCalls& fake) {
         fake.plan(Call::write, transfer_at_most(100));
         fake.plan(Call::write, fail_with(ENOSPC));
       },
       Condition::write_error, 1, ENOSPC, Left::older, Left::older},
      {"ENOSPC part way into the second result",
       [](FakeSystemCalls& fake) {
         fake.plan(Call::write, Fault{});
         fake.plan(Call::write, transfer_at_most(100));
         fake.plan(Call::write, fail_with(ENOSPC));
       },
       Condition::write_error, 2, ENOSPC, Left::older, Left::older},
      {"a failing sync of the second result",
       [](FakeSystemCalls& fake) {
         fake.plan(Call::fdatasync, Fault{});
         fake.plan(Call::fdatasync, fail_with(EIO));
       },
       Condition::write_error, 2, EIO, Left::older, Left::older},
      {"a failing rename of the first result",
       [](FakeSystemCalls& fake) { fake.plan(Call::renameat, fail_with(EIO)); },
       Condition::write_error, 1, EIO, Left::older, Left::older},
      // The first result's closes: its new file, its old file, its folder.
      {"a failing close of the first result",
       [](FakeSystemCalls& fake) { fake.plan(Call::close, fail_with(EIO)); },
       Condition::close_error, 1, EIO, Left::all, Left::older},
      {"a failing close of the second result",
       [](FakeSystemCalls& fake) {
         fake.plan(Call::close, 3, Fault{});
         fake.plan(Call::close, fail_with(EIO));
       },
       Condition::close_error, 2, EIO, Left::all, Left::all},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    write_whole(centred_path(), older);
    write_whole(adaptive_path(), older);
    std::optional<Failure> failure;
    {
      FakeSystemCalls fake;
      row.plan(fake);
      failure = write_phase(series);
    }
    if (row.condition == Condition::none) {
      EXPECT_FALSE(failure.has_value());
    } else {
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->condition, row.condition);
      EXPECT_EQ(failure->channel_number, row.channel);
      EXPECT_EQ(failure->file_name,
                (row.channel == 1 ? centred_path() : adaptive_path()).string());
      EXPECT_EQ(failure->system_error, row.error);
    }
    const auto expect_left = [&](const fs::path& path, const std::string& normal, Left left) {
      const std::string content = read_whole(path);
      switch (left) {
        case Left::all:
          EXPECT_EQ(content, normal);
          break;
        case Left::older:
          EXPECT_EQ(content, older);
          break;
      }
    };
    expect_left(centred_path(), centred, row.centred);
    expect_left(adaptive_path(), adaptive, row.adaptive);
    // A failed run takes its new files away.
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) entries += entry.exists() ? 1 : 0;
    EXPECT_EQ(entries, 2u);
  }
}

// A file system that tells of 10 blocks of 4096 bytes left, whatever it holds.
int ten_blocks_left(int handle, struct statvfs* room) {
  const int result = platform::real_system_calls().fstatvfs(handle, room);
  room->f_frsize = 4096;
  room->f_bavail = room->f_bfree = 10;
  return result;
}

// A file system that keeps no locks and reserves no room.
int no_locks(int, int) {
  errno = EINVAL;
  return -1;
}
int no_reservation(int, int, off_t, off_t) {
  errno = EOPNOTSUPP;
  return -1;
}

// The room is looked at before anything is written: with 40,960 bytes left,
// the first result (22,000 bytes, 6 blocks) fits and the second (34,000 more,
// 9 blocks) does not, since each new file takes its room beside its old one;
// only the cut of a result written in place (one with another hard link)
// gives its room back.
TEST_F(RunFaults, TheRoomOfTheResultsIsCountedBeforeAnythingIsWritten) {
  const Series series(1000);
  platform::SystemCalls tight = platform::real_system_calls();
  tight.fstatvfs = ten_blocks_left;
  for (const std::string& older : {std::string("older\r\n"), std::string(100'000, 'o')}) {
    write_whole(centred_path(), older);
    write_whole(adaptive_path(), older);
    platform::ReplacedSystemCalls replaced(tight);
    const std::optional<Failure> failure = write_phase(series);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->condition, Condition::write_error);
    EXPECT_EQ(failure->channel_number, 2);
    EXPECT_EQ(failure->system_error, ENOSPC);
    EXPECT_EQ(read_whole(centred_path()), older);
    EXPECT_EQ(read_whole(adaptive_path()), older);
  }

  // 100,000 bytes of older content in the first result, written in place:
  // its cut makes room. On the disk first, so that the file system counts
  // its blocks.
  const fs::path other_name = folder_ / "c-link.txt";
  fs::create_hard_link(centred_path(), other_name);
  const int written = ::open(centred_path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(written, 0);
  ::fsync(written);
  ::close(written);
  {
    platform::ReplacedSystemCalls replaced(tight);
    EXPECT_FALSE(write_phase(series).has_value());
  }
  EXPECT_EQ(read_whole(centred_path()).size(), 22'000u);
  EXPECT_EQ(read_whole(other_name).size(), 22'000u);
  EXPECT_EQ(read_whole(adaptive_path()).size(), 34'000u);
  fs::remove(other_name);
}

// Another program took the room after the run looked: the reservation of
// the new files is refused, and the run stops before anything is replaced.
int no_room_to_reserve(int, int, off_t, off_t) {
  errno = ENOSPC;
  return -1;
}

TEST_F(RunFaults, ARefusedReservationStopsTheRunBeforeAnythingIsReplaced) {
  const Series series(1000);
  const std::string older = "older\r\n";
  write_whole(centred_path(), older);
  write_whole(adaptive_path(), older);
  platform::SystemCalls taken = platform::real_system_calls();
  taken.fallocate = no_room_to_reserve;
  std::optional<Failure> failure;
  {
    platform::ReplacedSystemCalls replaced(taken);
    failure = write_phase(series);
  }
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->condition, Condition::write_error);
  EXPECT_EQ(failure->channel_number, 1);
  EXPECT_EQ(failure->system_error, ENOSPC);
  EXPECT_EQ(read_whole(centred_path()), older);
  EXPECT_EQ(read_whole(adaptive_path()), older);
}

// A file system without locks or reservations writes the results all the same.
TEST_F(RunFaults, NoLocksAndNoReservationChangeNothing) {
  const Series series(1000);
  ASSERT_FALSE(write_phase(series).has_value());
  const std::string centred = read_whole(centred_path());
  const std::string adaptive = read_whole(adaptive_path());
  platform::SystemCalls bare = platform::real_system_calls();
  bare.flock = no_locks;
  bare.fallocate = no_reservation;
  write_whole(centred_path(), std::string(100'000, 'o'));
  {
    platform::ReplacedSystemCalls replaced(bare);
    for (int number : {1, 2}) {
      channel(number).open((number == 1 ? centred_path() : adaptive_path()).string(),
                           OpenStatus::unknown);
      channel(number).lock(true);
    }
    write_results(series.count, series.x.data(), series.centred.data(), series.adaptive.data(),
                  series.dispersion.data());
    close_channel(1);
    close_channel(2);
  }
  EXPECT_EQ(read_whole(centred_path()), centred);
  EXPECT_EQ(read_whole(adaptive_path()), adaptive);
}

// What another program does to the data file while the run reads it: done
// right after the run's first read of it.
std::function<void()> change_during_loading;
ssize_t read_then_change(int handle, void* buffer, std::size_t count) {
  const ssize_t got = platform::real_system_calls().read(handle, buffer, count);
  if (change_during_loading) {
    change_during_loading();
    change_during_loading = nullptr;
  }
  return got;
}

// The loaded pairs may mix two contents or end in a record cut short: the
// loading ends with condition 73, before any result is opened.
TEST_F(RunFaults, ADataFileThatChangesWhileItLoadsEndsTheLoading) {
  const fs::path data = folder_ / "data.txt";
  const std::string content = "x y\n1 2\n3 4\n5 6\n";
  struct Row {
    const char* label;
    std::function<void()> change;
    bool fails;
  };
  const Row rows[] = {
      {"left alone", [] {}, false},
      {"appended to", [&] { std::ofstream(data, std::ios::app) << "7 8\n"; }, true},
      {"cut short", [&] { fs::resize_file(data, 10); }, true},
      {"rewritten in place, same size",
       [&] { std::ofstream(data, std::ios::in | std::ios::out) << "x y\n9 9"; }, true},
  };
  platform::SystemCalls changing = platform::real_system_calls();
  changing.read = read_then_change;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    write_whole(data, content);
    // A change within the same clock tick would not show in the time.
    fs::last_write_time(data, fs::last_write_time(data) - std::chrono::seconds(10));
    std::vector<double> x(series_capacity + 1), y(series_capacity + 1);
    std::optional<Failure> failure;
    {
      platform::ReplacedSystemCalls replaced(changing);
      change_during_loading = row.change;
      try {
        open_channel(1, data.string(), OpenStatus::old);
        (void)load_series(channel(1), x.data(), y.data());
      } catch (const RunFailure& raised) {
        failure = raised.failure();
      }
      channel(1).close(true);
    }
    ASSERT_EQ(failure.has_value(), row.fails);
    if (!row.fails) continue;
    EXPECT_EQ(failure->condition, Condition::data_file_changed);
    EXPECT_EQ(failure->channel_number, 1);
    EXPECT_EQ(failure_report(*failure).substr(0, failure_report(*failure).find('\n')),
              "adasmooth: severe (73): the data file changed while it was read, unit 1, file " +
                  data.string());
  }
}

TEST_F(RunFaults, ARefusedReadOfTheDataFileEndsTheLoadingWithTheSystemsError) {
  const fs::path data = folder_ / "data.txt";
  write_whole(data, "x y\n1 2\n3 4\n5 6\n");
  std::vector<double> x(series_capacity + 1), y(series_capacity + 1);
  std::optional<Failure> failure;
  {
    FakeSystemCalls fake;
    fake.plan(Call::read, transfer_at_most(10));  // "x y\n1 2\n3 "
    fake.plan(Call::read, fail_with(EIO));
    try {
      open_channel(1, data.string(), OpenStatus::old);
      (void)load_series(channel(1), x.data(), y.data());
    } catch (const RunFailure& raised) {
      failure = raised.failure();
    }
    channel(1).close(true);
  }
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->condition, Condition::read_error);
  EXPECT_EQ(failure->channel_number, 1);
  EXPECT_EQ(failure->file_name, data.string());
  EXPECT_EQ(failure->system_error, EIO);
}

}  // namespace
