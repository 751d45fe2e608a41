// The command line as the real program takes it: --help, --version and refused arguments, none of which touches a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/end_to_end.h"

namespace adasmooth::end_to_end {
namespace {

// Starts the real program with arguments that must not lead to a run and compares its output, its
// exit status and the folder before and after. Requests for help or the version end with 0 and
// write to standard output; refused arguments end with 2 and one line on standard error. Each row
// is tried in a folder with run files and in an empty one.
const std::string plain_control = "data.txt\ncentred.txt\nadaptive.txt\n2\n1\n1\n";
const std::string plain_data = "x y\n1 10\n2 11\n3 12\n4 13\n5 14\n6 15\n7 16\n";

struct ArgumentCase {
  std::string name;
  std::vector<std::string> arguments;
  int status;
  std::string out_begins;  // the start of standard output
  std::string err;         // the whole of standard error
};

TEST(CommandLine, RequestsOtherThanARunChangeNoFile) {
  const ArgumentCase cases[] = {
      {"help", {"--help"}, 0, "usage: adasmooth ", ""},
      {"short help", {"-h"}, 0, "usage: adasmooth ", ""},
      {"version", {"--version"}, 0, std::string("adasmooth ") + ADASMOOTH_VERSION + "\n", ""},
      {"unknown",
       {"--bogus"},
       2,
       "",
       "adasmooth: unknown argument '--bogus'; try 'adasmooth --help'\n"},
      {"a file name",
       {"datos.dat"},
       2,
       "",
       "adasmooth: unknown argument 'datos.dat'; try 'adasmooth --help'\n"},
      {"two requests",
       {"--check", "--help"},
       2,
       "",
       "adasmooth: unknown argument '--help'; try 'adasmooth --help'\n"},
      {"an empty argument",
       {""},
       2,
       "",
       "adasmooth: unknown argument ''; try 'adasmooth --help'\n"},
  };
  for (const ArgumentCase& row : cases) {
    SCOPED_TRACE(row.name);
    // The empty folder shows that the answer needs no datos.dat and that no file is created.
    for (bool with_run_files : {true, false}) {
      WorkingDirectory directory;
      if (with_run_files) {
        write_whole(directory.at("datos.dat"), plain_control);
        write_whole(directory.at("data.txt"), plain_data);
        // An old result makes an unwanted run visible, since a run would replace this content.
        write_whole(directory.at("centred.txt"), "old results\r\n");
      }
      const auto before = snapshot(directory.path());
      const Outcome outcome = run_program(directory, {.arguments = row.arguments});
      EXPECT_EQ(snapshot(directory.path()), before);
      EXPECT_EQ(outcome.status, row.status);
      EXPECT_TRUE(outcome.out.starts_with(row.out_begins)) << outcome.out;
      // Every string starts with an empty one, so the test above proves nothing here and silence
      // needs its own comparison.
      if (row.out_begins.empty()) {
        EXPECT_EQ(outcome.out, "");
      }
      EXPECT_EQ(outcome.err, row.err);
    }
  }
}

TEST(CommandLine, HelpNamesTheSixValuesAndWhereToReadMore) {
  WorkingDirectory directory;
  const Outcome outcome = run_program(directory, {.arguments = {"--help"}});
  // Looks for words, not whole lines, so the help text can be reworded freely.
  for (const char* part : {"datos.dat", "half_width", "min_half_width", "pass_count", "result file",
                           "README.md", "man adasmooth"})
    EXPECT_NE(outcome.out.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace adasmooth::end_to_end
