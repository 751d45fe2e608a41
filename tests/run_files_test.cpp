// The other files of a run that a result file may be: result_run_files through a lookup of the test's own.
#include "driver/run_files.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace adasmooth {
namespace {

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

}  // namespace
}  // namespace adasmooth
