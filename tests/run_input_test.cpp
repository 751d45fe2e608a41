// The reading of the run's input that the run and the check share: the control values, their rule, the loading loop.
#include "driver/run_input.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace adasmooth {
namespace {

// A file in memory, read all at once; after its bytes, the end of the file or
// the error `error_after`.
class MemoryFile final : public ByteSource {
 public:
  explicit MemoryFile(std::string bytes, int error_after = 0)
      : bytes_(std::move(bytes)), error_after_(error_after) {}
  // A count of 0 ends the input, and the second member tells how: 0 for a plain end, an errno
  // value for a failed read. The failure therefore comes only after every byte has been handed
  // out, and asking again at that point gives the same answer.
  ByteReadResult read_bytes(char* buffer, std::size_t capacity) override {
    if (offset_ == bytes_.size()) return {0, error_after_};
    // The smaller of the two sizes keeps the copy inside both the caller's buffer and the bytes
    // left, so one text may arrive over several calls.
    const std::size_t n = std::min(capacity, bytes_.size() - offset_);
    std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    return {n, 0};
  }

 private:
  std::string bytes_;
  int error_after_;
  std::size_t offset_ = 0;
};

// Keeps what it is told.
class Watcher final : public InputWatcher {
 public:
  void control_value_read(const ControlField& field) override {
    labels.emplace_back(field.label);
  }
  void pair_loaded(std::int32_t i, double x, double y) override {
    // The index is widened to double so that a whole call fits in one vector and a list of calls
    // compares with a single equality.
    pairs.push_back({static_cast<double>(i), x, y});
  }
  std::vector<std::string> labels;
  std::vector<std::vector<double>> pairs;
};

TEST(ReadControlValues, EndsWithTheConditionAndThePlaceTheRunReports) {
  struct Row {
    const char* label;
    std::string file;
    Condition condition;
    std::string detail;
    std::string place;
    std::size_t values_read;
  };
  // Each value stands on a record of its own, so the counts can be followed: with "x" as the
  // fourth record, the three names before it have been reported and the fourth value has not. The
  // last row reports all six, because the rule compares values already read: 5 against 3.
  const Row rows[] = {
      {"six values", "d.txt\nr1\nr2\n3\n1\n2\n", Condition::none, "", "", 6},
      {"five values", "d.txt\nr1\nr2\n3\n1\n", Condition::end_of_file, "",
       "the file ended after record 5\n", 5},
      {"letters for an integer", "d.txt\nr1\nr2\nx\n1\n2\n", Condition::syntax_error, "",
       "at record 4, column 1\nrecord 4: \"x\"\n", 3},
      {"the rule after all six", "d.txt\nr1\nr2\n3\n5\n2\n", Condition::control_value_out_of_range,
       "min_half_width = 5 above half_width = 3", "", 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    MemoryFile file(row.file);
    RecordReader reader(file);
    RunParameters parameters{};
    Watcher watcher;
    const InputOutcome outcome = read_control_values(reader, parameters, watcher);
    EXPECT_EQ(outcome.condition, row.condition);
    EXPECT_EQ(outcome.detail, row.detail);
    EXPECT_EQ(outcome.place, row.place);
    EXPECT_EQ(watcher.labels.size(), row.values_read);
  }
}

TEST(LoadSeries, FillsTheArraysOrTheWatcherAlikeAndStopsAtTheEnd) {
  // The first record is skipped although it holds numbers. "3,4 extra" still gives the pair 3 and
  // 4, the rest of its record being passed over, and the lone 7 starts a pair that the end of the
  // file leaves without its y.
  const std::string data = "header 7 7\n1 2\n3,4 extra\n5 6\n7\n";
  std::vector<double> x(series_capacity, 0.0);
  std::vector<double> y(series_capacity, 0.0);
  for (bool by_blocks : {false, true}) {
    SCOPED_TRACE(by_blocks ? "by blocks" : "statement by statement");
    MemoryFile file(data);
    RecordReader reader(file);
    Watcher watcher;
    const LoadOutcome loaded = load_series(reader, {x.data(), y.data(), by_blocks}, watcher);
    // Running out of data between or inside pairs is the normal end of a series, not a failure.
    EXPECT_FALSE(loaded.outcome.failed());
    EXPECT_TRUE(loaded.first_record_skipped);
    ASSERT_EQ(loaded.record_count, 3);
    EXPECT_EQ(x[2], 5.0);
    EXPECT_EQ(y[2], 6.0);
    EXPECT_EQ(x[3], 7.0);  // the single number stays, uncounted
    // Each entry is the pair's number, counted from 1, then x and y; the unfinished pair is not
    // reported.
    EXPECT_EQ(watcher.pairs, (std::vector<std::vector<double>>{{1, 1, 2}, {2, 3, 4}, {3, 5, 6}}));
  }
  // The check's way: no arrays, the same count.
  MemoryFile file(data);
  RecordReader reader(file);
  Watcher watcher;
  EXPECT_EQ(load_series(reader, PairArrays{}, watcher).record_count, 3);
  EXPECT_EQ(watcher.pairs, (std::vector<std::vector<double>>{{1, 1, 2}, {2, 3, 4}, {3, 5, 6}}));
}

// The check's way of loading `bytes`: no arrays, every pair to the watcher.
LoadOutcome load_without_arrays(std::string bytes, int error_after = 0) {
  MemoryFile file(std::move(bytes), error_after);
  RecordReader reader(file);
  Watcher watcher;
  return load_series(reader, PairArrays{}, watcher);
}

TEST(LoadSeries, TellsAFailureInTheFirstRecordFromOneInThePairs) {
  const LoadOutcome empty = load_without_arrays("");
  EXPECT_EQ(empty.outcome.condition, Condition::end_of_file);
  EXPECT_EQ(empty.outcome.place, "the file ended before its first record\n");
  EXPECT_FALSE(empty.first_record_skipped);

  // Record numbers include the skipped header, so the bad record is the third while only one pair,
  // 1 and 2, has been counted. Columns start at 1, which puts the "x" of "3 x" at 3.
  const LoadOutcome syntax = load_without_arrays("h\n1 2\n3 x\n");
  EXPECT_EQ(syntax.outcome.condition, Condition::syntax_error);
  EXPECT_EQ(syntax.outcome.place, "at record 3, column 3\nrecord 3: \"3 x\"\n");
  EXPECT_TRUE(syntax.first_record_skipped);
  EXPECT_EQ(syntax.record_count, 1);

  // The last record has both its numbers but no line end before the read fails, so its pair stays
  // out of the count, which remains 1.
  const LoadOutcome refused = load_without_arrays("h\n1 2\n3 4", EIO);
  EXPECT_EQ(refused.outcome.condition, Condition::read_error);
  EXPECT_EQ(refused.outcome.system_error, EIO);
  EXPECT_EQ(refused.record_count, 1);
}

}  // namespace
}  // namespace adasmooth
