// The file operations under faults that no device gives on demand: interrupted calls, short transfers, errors.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_calls.h"
#include "tests/fake_system_calls.h"
#include "tests/scratch_folder.h"

namespace {

using namespace adasmooth;
using adasmooth::testing::Call;
using adasmooth::testing::FakeSystemCalls;
using adasmooth::testing::Fault;
using adasmooth::testing::fail_with;
using adasmooth::testing::transfer_at_most;

using adasmooth::testing::read_whole;
using adasmooth::testing::write_whole;

// A folder of its own for each test.
class Files : public ::testing::Test {
 protected:
  std::string file(const char* name) const { return folder_.file(name); }

 private:
  // Google Test builds a new fixture object for each TEST_F, so the name out.txt used by several
  // tests does not refer to one shared file.
  adasmooth::testing::ScratchFolder folder_;
};

// --- writing all of it ---------------------------------------------------------

TEST_F(Files, WriteAllRetriesInterruptsAndGoesOnAfterShortWrites) {
  // Two records of 22 bytes each, 44 in all, which is why the row that writes one byte at a time
  // expects 44 calls.
  const std::string data = "      1. 0.10000E+01\r\n      2. 0.20000E+01\r\n";
  struct Row {
    const char* label;
    // The faults are taken in order, one per write call. Once they are used up, the calls go
    // through unchanged, so a single short write of 7 is followed by one call for the other 37
    // bytes.
    std::vector<Fault> writes;
    // Interrupted calls count too. The last row makes 5: 3 bytes, two interrupts, 20 bytes, then
    // the remaining 21.
    int calls;
  };
  const Row rows[] = {
      {"no fault", {}, 1},
      {"interrupted first", {fail_with(EINTR)}, 2},
      {"a short write", {transfer_at_most(7)}, 2},
      {"one byte at a time", std::vector<Fault>(data.size(), transfer_at_most(1)), 44},
      {"short, interrupted, short",
       {transfer_at_most(3), fail_with(EINTR), fail_with(EINTR), transfer_at_most(20)},
       5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string path = file("out.txt");
    const platform::OpenResult opened = platform::open_read_write(path, true);
    // An ASSERT leaves the whole test at once, so no later step works on a handle of -1.
    ASSERT_GE(opened.handle, 0);
    std::size_t written = 0;
    int error = 0;
    int calls = 0;
    {
      // The fake lives just for this block. Closing the file and reading it back then run on the
      // real calls, and no planned fault can reach them.
      FakeSystemCalls fake;
      for (const Fault& fault : row.writes) fake.plan(Call::write, fault);
      error = platform::write_file(opened.handle, data.data(), data.size(), written);
      // The count has to be taken here, because the fake and its counters are gone after the
      // closing brace.
      calls = fake.count(Call::write);
    }
    EXPECT_EQ(platform::close_file(opened.handle), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(written, data.size());
    EXPECT_EQ(calls, row.calls);
    // The byte count alone would miss a retry that starts from the wrong offset; comparing the
    // content shows bytes repeated or skipped.
    EXPECT_EQ(read_whole(path), data);
    std::filesystem::remove(path);
  }
}

TEST_F(Files, WriteErrorsComeBackWithTheBytesThatReachedTheFile) {
  const std::string data = "0123456789";
  struct Row {
    const char* label;
    std::vector<Fault> writes;
    int error;
    // How many leading bytes of the data must be in the file, and also what write_file must report
    // through its last argument.
    std::size_t written;
  };
  const Row rows[] = {
      {"a full disk at once", {fail_with(ENOSPC)}, ENOSPC, 0},
      {"a full disk after part of it", {transfer_at_most(4), fail_with(ENOSPC)}, ENOSPC, 4},
      {"a device error after an interrupt", {fail_with(EINTR), fail_with(EIO)}, EIO, 0},
      // A device that takes nothing and gives no error must not hold the run forever.
      {"nothing taken", {transfer_at_most(0)}, EIO, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string path = file("out.txt");
    const platform::OpenResult opened = platform::open_read_write(path, true);
    ASSERT_GE(opened.handle, 0);
    // A start value that no row expects. A row that expects 0 thereby proves that write_file sets
    // the count itself, even when the first call fails.
    std::size_t written = 99;
    int error = 0;
    {
      FakeSystemCalls fake;
      for (const Fault& fault : row.writes) fake.plan(Call::write, fault);
      error = platform::write_file(opened.handle, data.data(), data.size(), written);
    }
    EXPECT_EQ(platform::close_file(opened.handle), 0);
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(written, row.written);
    // With a disk that fills after 4 bytes the file must hold 0123, so the reported count and the
    // real content are held to each other.
    EXPECT_EQ(read_whole(path), data.substr(0, row.written));
    // The third row expects an empty file, so the 0123 written by the second must not be there
    // when it begins.
    std::filesystem::remove(path);
  }
}

// --- reading -------------------------------------------------------------------

TEST_F(Files, ReadRetriesInterruptsAndReportsErrorsAsValues) {
  const std::string path = file("in.txt");
  write_whole(path, "x y\n1 2\n");
  const platform::OpenResult opened = platform::open_read_only(path, false);
  ASSERT_GE(opened.handle, 0);
  char buffer[64];
  {
    FakeSystemCalls fake;
    // Three interrupts, then a transfer of 2 bytes, then an error. The first read_file uses up
    // four of these calls and the second gets the error.
    fake.plan(Call::read, 3, fail_with(EINTR));
    fake.plan(Call::read, transfer_at_most(2));
    fake.plan(Call::read, fail_with(EIO));
    // read_file repeats a call after an interrupt but not after a short transfer: it hands back
    // the 2 bytes instead of filling the buffer of 64.
    const platform::IoResult first = platform::read_file(opened.handle, buffer, sizeof buffer);
    EXPECT_EQ(first.error, 0);
    EXPECT_EQ(std::string(buffer, first.count), "x ");
    EXPECT_EQ(fake.count(Call::read), 4);
    const platform::IoResult failed = platform::read_file(opened.handle, buffer, sizeof buffer);
    EXPECT_EQ(failed.error, EIO);
    EXPECT_EQ(failed.count, 0u);
    // The error is the call's alone: the next read goes on where the file stands.
    const platform::IoResult rest = platform::read_file(opened.handle, buffer, sizeof buffer);
    EXPECT_EQ(rest.error, 0);
    EXPECT_EQ(std::string(buffer, rest.count), "y\n1 2\n");
  }
  EXPECT_EQ(platform::close_file(opened.handle), 0);
}

// --- every call interrupted ------------------------------------------------------

TEST_F(Files, EveryOperationGoesThroughAnInterruptAtEachOfItsCalls) {
  const std::string path = file("out.txt");
  write_whole(path, "older content, longer than the new");
  FakeSystemCalls fake;
  fake.interrupt_every_call();

  ASSERT_TRUE(platform::working_directory().has_value());
  const std::optional<platform::FileStatus> status = platform::file_status(path);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->kind, platform::FileStatus::Kind::regular);
  EXPECT_FALSE(platform::names_pipe(path));

  // Opened with false, the file keeps its older content, which the read below depends on.
  const platform::OpenResult opened = platform::open_read_write(path, false);
  ASSERT_GE(opened.handle, 0) << opened.error;
  // An interrupted fstat must not make a disk file look like a device, which
  // would leave the older content after the new records.
  EXPECT_TRUE(platform::is_disk_file(opened.handle));
  char buffer[8];
  const platform::IoResult got = platform::read_file(opened.handle, buffer, 5);
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(std::string(buffer, got.count), "older");
  // Truncating does not move the file position, which stands at 5 after the read. Without the
  // lseek that follows, the new data would begin after five zero bytes.
  EXPECT_EQ(platform::truncate_file(opened.handle, 0), 0);
  const std::string data = "new\r\n";
  EXPECT_EQ(::lseek(opened.handle, 0, SEEK_SET), 0);
  EXPECT_EQ(platform::write_file(opened.handle, data.data(), data.size()), 0);

  // Every call above was made twice: once interrupted, once through.
  for (Call call : {Call::getcwd, Call::open, Call::fstat, Call::read, Call::ftruncate, Call::write})
    EXPECT_EQ(fake.count(call), 2) << static_cast<int>(call);
  // Two operations that each ask stat, each interrupted once and then let through: 2 times 2.
  EXPECT_EQ(fake.count(Call::stat), 4);  // file_status and names_pipe

  // An interrupted close is not made again: the handle is gone all the same,
  // and a second close could release a handle that another open has reused.
  fake.plan(Call::close, fail_with(EINTR));
  EXPECT_EQ(platform::close_file(opened.handle), EINTR);
  EXPECT_EQ(fake.count(Call::close), 1);
  // fcntl gives -1 for a descriptor that is not open, which shows that the handle was released
  // although close_file returned EINTR.
  EXPECT_EQ(::fcntl(opened.handle, F_GETFD), -1);
  EXPECT_EQ(read_whole(path), data);
}

TEST_F(Files, TheCallsOfNamesAndPipesGoThroughAnInterruptAtEachOfTheirCalls) {
  namespace fs = std::filesystem;
  const std::string target = file("target.txt");
  write_whole(target, "x");
  // The link holds a relative name. link_target must return that text as it stands, not a path
  // resolved against the folder.
  fs::create_symlink("target.txt", file("link"));
  const std::string pipe = file("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
  // The reader must come first: opening a pipe for writing without blocking fails with ENXIO while
  // nobody reads. O_NONBLOCK keeps this open from waiting for a writer.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  FakeSystemCalls fake;
  fake.interrupt_every_call();

  EXPECT_EQ(platform::link_target(file("link")), "target.txt");
  // A regular file has no target. The readlink count of 2 below belongs to the link alone, so
  // lstat has already ruled this file out.
  EXPECT_FALSE(platform::link_target(target).has_value());
  const platform::OpenResult opened = platform::open_pipe_for_writing(pipe);
  ASSERT_GE(opened.handle, 0) << opened.error;
  // Made blocking again: a write waits for the reader instead of failing.
  EXPECT_EQ(::fcntl(opened.handle, F_GETFL) & O_NONBLOCK, 0);
  const std::optional<platform::FileStatus> status = platform::handle_status(opened.handle);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->kind, platform::FileStatus::Kind::pipe);
  EXPECT_EQ(platform::remove_file(target), 0);
  EXPECT_FALSE(fs::exists(target));

  EXPECT_EQ(fake.count(Call::lstat), 4);  // the link and the plain file
  EXPECT_EQ(fake.count(Call::readlink), 2);
  // The open of the reader above is not in this count: it was made directly and before the fake
  // existed.
  EXPECT_EQ(fake.count(Call::open), 2);
  EXPECT_EQ(fake.count(Call::fcntl_flags), 4);  // the flags read, then set
  EXPECT_EQ(fake.count(Call::fstat), 2);
  EXPECT_EQ(fake.count(Call::unlink), 2);
  EXPECT_EQ(platform::close_file(opened.handle), 0);
  ::close(reader);
}

TEST_F(Files, APipeThatCannotBeMadeBlockingIsClosedAndRefused) {
  const std::string pipe = file("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  FakeSystemCalls fake;
  // The open itself succeeds and the failure comes in the step after it, when a handle already
  // exists that must not be lost.
  fake.plan(Call::fcntl_flags, fail_with(EIO));
  const platform::OpenResult refused = platform::open_pipe_for_writing(pipe);
  EXPECT_EQ(refused.handle, -1);
  EXPECT_EQ(refused.error, EIO);
  // The caller gets -1 and could not close anything, so open_pipe_for_writing has to close the
  // handle it had opened. This count shows that it does.
  EXPECT_EQ(fake.count(Call::close), 1);
  // With no reader, the open itself is refused at once.
  ::close(reader);
  EXPECT_EQ(platform::open_pipe_for_writing(pipe).error, ENXIO);
}

// --- errors as values --------------------------------------------------------------

TEST_F(Files, EveryRefusalComesBackAsTheSystemsError) {
  const std::string path = file("out.txt");
  write_whole(path, "old\r\n");
  // One fake serves the whole test. A planned fault is used up by the next call of its kind, so
  // the later open_read_write of the same path succeeds.
  FakeSystemCalls fake;

  fake.plan(Call::open, fail_with(EACCES));
  const platform::OpenResult refused = platform::open_read_write(path, false);
  EXPECT_EQ(refused.handle, -1);
  EXPECT_EQ(refused.error, EACCES);

  fake.plan(Call::stat, fail_with(EIO));
  EXPECT_FALSE(platform::file_status(path).has_value());
  fake.plan(Call::getcwd, fail_with(ENOENT));
  EXPECT_FALSE(platform::working_directory().has_value());

  const platform::OpenResult opened = platform::open_read_write(path, false);
  ASSERT_GE(opened.handle, 0);
  fake.plan(Call::fstat, fail_with(EIO));
  // When fstat fails for a reason other than an interrupt, the answer is no: a handle of unknown
  // kind is not taken for a disk file.
  EXPECT_FALSE(platform::is_disk_file(opened.handle));
  fake.plan(Call::ftruncate, fail_with(EFBIG));
  EXPECT_EQ(platform::truncate_file(opened.handle, 0), EFBIG);
  // The refused truncation must leave the old record in place.
  EXPECT_EQ(read_whole(path), "old\r\n");
  fake.plan(Call::close, fail_with(EIO));
  EXPECT_EQ(platform::close_file(opened.handle), EIO);
  // An error from close is passed on and the close is not tried again, just as with EINTR.
  EXPECT_EQ(fake.count(Call::close), 1);
}

TEST(SystemCalls, ATestsTableIsPutBackWhenTheTestEnds) {
  // The reference table that the shared platform::system_calls is compared with, inside the fake's
  // block and after it.
  const platform::SystemCalls& real = platform::real_system_calls();
  {
    FakeSystemCalls fake;
    EXPECT_NE(platform::system_calls.write, real.write);
  }
  EXPECT_EQ(platform::system_calls.open, real.open);
  EXPECT_EQ(platform::system_calls.read, real.read);
  EXPECT_EQ(platform::system_calls.write, real.write);
  EXPECT_EQ(platform::system_calls.close, real.close);
}

TEST(OpenRefusals, MapTheSystemsAnswersByMeaning) {
  struct Row {
    int error;
    platform::OpenRefusal refusal;
  };
  // Codes with the same meaning for the user share one refusal, such as ENOENT and ENOTDIR. EBUSY
  // and ELOOP stand for codes without a meaning of their own, which must end as other.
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

}  // namespace
