// The whole program, run in fresh working directories: console, diagnostics, exit status and result files.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/end_to_end.h"

namespace {

using namespace adasmooth::end_to_end;

// --- the fixture series: 8 zeros, 8 tens, 8 zeros at x = 1..24 -------------
// With half width 2, lower bound 0 and one pass, the centred average is
// 0 x6, 2 4 6 8, 10 x4, 8 6 4 2, 0 x6 (whole numbers, exactly); the adaptive
// average equals the signal, every residual is 0, so the noise scale is 0 and
// every local dispersion is 0 x (1/0), a NaN.

std::string step_data() {
  // The first record is a header that the load skips, so the 24 pairs begin on the second record.
  // Without it the sample at x = 1 would be lost.
  std::string data = "    x        y\n";
  // Here x counts from 1, so the tens at zero-based positions 8 to 15 have x = 9 to 16.
  for (int i = 1; i <= 24; ++i)
    data += std::to_string(i) + " " + (i >= 9 && i <= 16 ? "10.0" : "0") + "\n";
  return data;
}

// Spells a whole number as the results print it: a mantissa below one with five decimals and a
// two-digit exponent, so 8 becomes 0.80000E+01 and 10 becomes 0.10000E+02. The texts are written
// out by hand, so the expected files do not depend on a formatter that could share a mistake with
// the program.
std::string exponent_of(int whole) {
  switch (whole) {
    case 0:
      return "0.00000E+00";
    case 2:
      return "0.20000E+01";
    case 4:
      return "0.40000E+01";
    case 6:
      return "0.60000E+01";
    case 8:
      return "0.80000E+01";
    // Stands for 10, the one other value in the fixture. Any number without a case of its own gets
    // this text too, so a new fixture value needs a new case.
    default:
      return "0.10000E+02";
  }
}

// Gives x as a whole number with a trailing period, right-justified in 8 columns: 24 becomes five
// blanks and "24.".
std::string fixed_of(int whole) {
  std::string text = std::to_string(whole) + ".";
  // The number with its period must fit in 8 characters, which allows seven digits. A longer text
  // would make the unsigned difference wrap to a huge count, and building the blanks would throw.
  return std::string(8 - text.size(), ' ') + text;
}

// Builds the whole expected file of the centred average. Each record is 8 columns of x, a blank,
// 11 columns of value and CR LF, 22 bytes in all.
std::string step_centred_records() {
  // Each entry is ten times the number of tens in a window of five samples, divided by five. At x
  // = 7 the window is 5 to 9 and holds one ten, giving 2; at x = 9 it is 7 to 11 with three tens,
  // giving 6; from x = 11 to 14 all five are tens. The values are listed, not computed, so that
  // they check the program independently.
  const int centred[24] = {0,  0,  0, 0, 0, 0, 2, 4, 6, 8, 10, 10,
                           10, 10, 8, 6, 4, 2, 0, 0, 0, 0, 0,  0};
  std::string records;
  // The table counts from 0 and x from 1, hence the index i - 1.
  for (int i = 1; i <= 24; ++i) records += fixed_of(i) + " " + exponent_of(centred[i - 1]) + "\r\n";
  return records;
}

// Builds the whole expected file of the adaptive average: the signal itself, since no adaptive
// window crosses a step, followed by a dispersion field that is NaN in every record because the
// noise scale is 0.
std::string step_adaptive_records() {
  std::string records;
  // The NaN is padded with blanks to the full 12 columns of its field, which keeps each record at
  // 34 bytes. The comparison is of bytes, so the trailing blanks before CR LF count.
  for (int i = 1; i <= 24; ++i)
    records += fixed_of(i) + " " + exponent_of(i >= 9 && i <= 16 ? 10 : 0) + "  NaN       \r\n";
  return records;
}

// The count is right-justified in 12 columns, here ten blanks and two digits. The lines expected
// for 2 and for 2000000 pairs follow the same width.
const std::string count_24 = " Numero de datos=          24";

// Makes the named file read-only for everyone.
std::function<void(const fs::path&)> read_only(std::string name) {
  // The name is captured by value because the returned function is called after the parameter is
  // gone.
  return [name](const fs::path& d) {
    // With no option given, the permissions replace the old mode, so every write bit is cleared.
    // Root may write regardless of these bits, which is why the cases using this also launch the
    // program unprivileged.
    fs::permissions(d / name,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  };
}

// Goes through ordinary runs, unusual names, and failures of the control file, the data, the
// control values, the console and the results. The expectations also fix the order of a run:
// trouble with the control file or the data leaves the console empty, while trouble with a result
// file comes after the three console lines.
TEST(Run, EndsAsEachSituationDemands) {
  const std::string data = step_data();
  const std::string c_records = step_centred_records();
  const std::string a_records = step_adaptive_records();
  // The lines a finished smoothing of the fixture prints, in order. Failures that arise only at
  // the result files expect them too.
  const std::vector<std::string> normal_console = {count_24, zero_line, time_line};
  const std::map<std::string, FileState> normal_results = {{"c.txt", holding(c_records)},
                                                           {"a.txt", holding(a_records)}};
  // For runs that must end before either result is opened. An empty file left behind would already
  // be a failure, which is why absent differs from holding an empty text.
  const std::map<std::string, FileState> no_results = {{"c.txt", absent}, {"a.txt", absent}};
  // The fixture under its usual names. The expected records hold only for half width 2, lower
  // bound 0 and one pass, so a change to the standard control values invalidates them.
  const std::map<std::string, std::string> standard = {{"datos.dat", standard_control},
                                                       {"data.txt", data}};
  // For runs whose first result is the console: the centred records come after the three ordinary
  // lines, not among them.
  std::vector<std::string> console_with_centred = normal_console;
  for (const std::string& record : split(c_records, "\r\n")) console_with_centred.push_back(record);

  // A field that a row leaves out keeps its default, so successful rows name neither report nor
  // status. Where a report carries a severe number, the exit status is that same number. In the
  // last row the first record is skipped, "1 2 99" gives (1, 2), "3 4 5 6" gives (3, 4), and the
  // lone 7 finds no partner before the end of the file. Its half width of 0 makes each average the
  // sample itself, hence 2 and 4.
  const Case cases[] = {
      {.label = "a normal run",
       .files = standard,
       .console = normal_console,
       .results = normal_results},
      {.label =
           "a header-only data file: a missing result file is created empty, an existing one kept",
       .files = {{"datos.dat", standard_control},
                 {"data.txt", "1.0 2.0\n"},
                 {"c.txt", "older\r\n"}},
       .console = {count_0, zero_line, time_line},
       .results = {{"c.txt", holding("older\r\n")}, {"a.txt", holding("")}}},
      {.label = "a zero-length data file",
       .files = {{"datos.dat", standard_control}, {"data.txt", ""}},
       .report = {"adasmooth: severe (24): end-of-file during read, unit 1, file D/data.txt",
                  "adasmooth:  the file ended before its first record"},
       .status = 24,
       .results = no_results},
      {.label = "no datos.dat",
       .files = {{"data.txt", data}},
       .report = {"adasmooth: severe (29): file not found, unit 1, file D/datos.dat"},
       .status = 29,
       .results = no_results},
      {.label = "a missing data file",
       .files = {{"datos.dat", "missing.txt\nc.txt\na.txt\n2\n0\n1\n"}},
       .report = {"adasmooth: severe (29): file not found, unit 1, file D/missing.txt"},
       .status = 29,
       .results = no_results},
      {.label = "a data file in a missing directory",
       .files = {{"datos.dat", "'nodir/data.txt'\nc.txt\na.txt\n2\n0\n1\n"}},
       .report = {"adasmooth: severe (29): file not found, unit 1, file D/nodir/data.txt"},
       .status = 29,
       .results = no_results},
      {.label = "a control file of five values",
       .files = {{"datos.dat", "data.txt\nc.txt\na.txt\n2\n0\n"}, {"data.txt", data}},
       .report = {"adasmooth: severe (24): end-of-file during read, unit 1, file D/datos.dat",
                  "adasmooth:  the file ended after record 5"},
       .status = 24,
       .results = no_results},
      {.label = "a control value the reader rejects",
       .files = {{"datos.dat", "data.txt\nc.txt\na.txt\n2x\n0\n1\n"}},
       .report =
           {"adasmooth: severe (59): list-directed I/O syntax error, unit 1, file D/datos.dat",
            "adasmooth:  at record 4, column 1", "adasmooth:  record 4: \"2x\""},
       .status = 59,
       .results = no_results},
      {.label = "comments after the control values",
       .files = {{"datos.dat",
                  "data.txt   the data file\nc.txt centred\na.txt adaptive\n2 half width\n0 lower "
                  "bound\n"
                  "1 passes\nthis record is never read\n"},
                 {"data.txt", data}},
       .console = normal_console,
       .results = normal_results},
      {.label = "result files longer than the new output",
       .files = {{"datos.dat", standard_control},
                 {"data.txt", data},
                 {"c.txt", std::string(5000, 'z')},
                 {"a.txt", std::string(3000, 'z') + "\r\n"}},
       .console = normal_console,
       .results = normal_results},
      {.label = "a read-only result file that receives records",
       .files = {{"datos.dat", standard_control}, {"data.txt", data}, {"c.txt", "keep\r\n"}},
       .arrange = read_only("c.txt"),
       .launch = {.unprivileged = true},
       .console = normal_console,
       .report = {"adasmooth: severe (47): write to READONLY file, unit 1, file D/c.txt"},
       .status = 47,
       .results = {{"c.txt", holding("keep\r\n")}, {"a.txt", holding("")}}},
      {.label = "a read-only result file that receives no record",
       .files = {{"datos.dat", standard_control}, {"data.txt", "header\n"}, {"c.txt", "keep\r\n"}},
       .arrange = read_only("c.txt"),
       .launch = {.unprivileged = true},
       .console = {count_0, zero_line, time_line},
       .results = {{"c.txt", holding("keep\r\n")}, {"a.txt", holding("")}}},
      {.label = "a directory as the second result file: the first stays, empty",
       .files = {{"datos.dat", standard_control}, {"data.txt", data}, {"a.txt", directory_mark}},
       .console = normal_console,
       .report = {"adasmooth: Is a directory",
                  "adasmooth: severe (9): permission to access file denied, unit 2, file D/a.txt"},
       .status = 9,
       .results = {{"c.txt", holding("")}}},
      {.label = "a directory as the data file",
       .files = {{"datos.dat", standard_control}, {"data.txt", directory_mark}},
       .report =
           {"adasmooth: Is a directory",
            "adasmooth: severe (9): permission to access file denied, unit 1, file D/data.txt"},
       .status = 9,
       .results = no_results},
      {.label = "CON and NUL as result names",
       .files = {{"datos.dat", "data.txt\nCON\nNUL\n2\n0\n1\n"}, {"data.txt", data}},
       .console = console_with_centred,
       .results = {{"CON", absent}, {"NUL", absent}}},
      {.label = "device words with extensions",
       .files = {{"datos.dat", "data.txt\ncon.dat\nnul.txt\n2\n0\n1\n"}, {"data.txt", data}},
       .console = console_with_centred,
       .results = {{"con.dat", absent}, {"nul.txt", absent}, {"con", absent}}},
      {.label = "names with blanks around them",
       .files = {{"datos.dat", "'  data.txt  '\n\"  c.txt\"\n'a.txt   '\n2\n0\n1\n"},
                 {"data.txt", data}},
       .console = normal_console,
       .results = normal_results},
      {.label = "an empty name, which no file system accepts",
       .files = {{"datos.dat", "data.txt\nc.txt\n''\n2\n0\n1\n"}, {"data.txt", data}},
       .console = normal_console,
       .report = {"adasmooth: severe (29): file not found, unit 2, file ",
                  "adasmooth:  the name read from datos.dat is blank"},
       .status = 29,
       .results = {{"c.txt", holding("")}}},
      // The first result is not replaced by a run that fails: a new one
      // stays as its open made it, an old one as it was.
      {.label = "a write that fails",
       .files = {{"datos.dat", "data.txt\nc.txt\n'/dev/full'\n2\n0\n1\n"}, {"data.txt", data}},
       .console = normal_console,
       .report = {"adasmooth: No space left on device",
                  "adasmooth: severe (38): error during write, unit 2, file /dev/full"},
       .status = 38,
       .results = {{"c.txt", holding("")}}},
      {.label = "a write that fails keeps the first result's old content",
       .files = {{"datos.dat", "data.txt\nc.txt\n'/dev/full'\n2\n0\n1\n"},
                 {"data.txt", data},
                 {"c.txt", "older\r\n"}},
       .console = normal_console,
       .report = {"adasmooth: No space left on device",
                  "adasmooth: severe (38): error during write, unit 2, file /dev/full"},
       .status = 38,
       .results = {{"c.txt", unchanged}}},
      {.label = "a closed standard output fails and leaves the data file alone",
       .files = standard,
       .launch = {.console = Console::closed},
       .report = {"adasmooth: Bad file descriptor",
                  "adasmooth: severe (38): error during write, unit 6, file CON"},
       .status = 38,
       .results = {{"data.txt", holding(data)}}},
      {.label = "a negative half width",
       .files = {{"datos.dat", "data.txt\nc.txt\na.txt\n-1\n0\n1\n"}, {"data.txt", data}},
       .report = {"adasmooth: severe (66): control value out of range, half_width = -1, unit 1, "
                  "file D/datos.dat"},
       .status = 66,
       .results = no_results},
      {.label = "a negative lower bound",
       .files = {{"datos.dat", "data.txt\nc.txt\na.txt\n2\n-1\n1\n"}, {"data.txt", data}},
       .report =
           {"adasmooth: severe (66): control value out of range, min_half_width = -1, unit 1, "
            "file D/datos.dat"},
       .status = 66,
       .results = no_results},
      {.label = "a lower bound above the half width",
       .files = {{"datos.dat", "data.txt\nc.txt\na.txt\n2\n3\n1\n"}, {"data.txt", data}},
       .report = {"adasmooth: severe (66): control value out of range, min_half_width = 3 above "
                  "half_width = 2, "
                  "unit 1, file D/datos.dat"},
       .status = 66,
       .results = no_results},
      {.label = "no pass",
       .files = {{"datos.dat", "data.txt\nc.txt\na.txt\n2\n0\n0\n"}, {"data.txt", data}},
       .report = {"adasmooth: severe (66): control value out of range, pass_count = 0, unit 1, "
                  "file D/datos.dat"},
       .status = 66,
       .results = no_results},
      {.label = "only the first two numbers of a record; a lone last number is not a pair",
       .files = {{"datos.dat", "data.txt\nc.txt\na.txt\n0\n0\n1\n"},
                 {"data.txt", "1 2\n1 2 99\n3 4 5 6\n7\n"}},
       .console = {" Numero de datos=           2", " NaN" + std::string(20, ' '), time_line},
       .results =
           {{"c.txt", holding("      1. 0.20000E+01\r\n      3. 0.40000E+01\r\n")},
            {"a.txt",
             holding("      1. 0.20000E+01  NaN       \r\n      3. 0.40000E+01  NaN       \r\n")}}},
  };
  for (const Case& c : cases) check_case(c);
}

// The upper edge of what is accepted: 2,000,000 pairs must load and finish normally. The next test
// adds one pair to show that the limit lies exactly here.
TEST(Run, LoadsExactlyTheCapacity) {
  WorkingDirectory directory;
  // Both results go to the null device, which may be named twice, so the run leaves no files of
  // two million records. Half width 1, lower bound 1 and one pass keep the smoothing short.
  write_whole(directory.path() / "datos.dat", "big.txt\nNUL\nNUL\n1\n1\n1\n");
  write_pairs(directory.path() / "big.txt", 2'000'000);
  Outcome outcome = run_program(directory);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  // Only the beginning is compared, because the time line further down differs from run to run.
  // The full count in it proves that no pair was dropped at the limit.
  EXPECT_TRUE(outcome.out.starts_with(" Numero de datos=     2000000\r\n")) << outcome.out;
}

// One pair too many ends the run with a report instead of smoothing the first 2,000,000 and
// ignoring the rest.
TEST(Run, EndsAtOnePairMoreThanTheCapacity) {
  WorkingDirectory directory;
  write_whole(directory.path() / "datos.dat", standard_control);
  write_pairs(directory.path() / "data.txt", 2'000'001);
  Outcome outcome = run_program(directory);
  EXPECT_EQ(outcome.status, 67);
  // The console stays empty, without even the count line, since the surplus pair shows up while
  // the data are still being loaded.
  EXPECT_EQ(outcome.out, "");
  expect_report(outcome.err,
                {"adasmooth: severe (67): more than 2000000 data pairs, unit 1, file " +
                 directory.at("data.txt")});
  // Neither result existed before the run, so finding one here would mean that the results were
  // opened before the load had succeeded.
  EXPECT_FALSE(fs::exists(directory.path() / "c.txt"));
  EXPECT_FALSE(fs::exists(directory.path() / "a.txt"));
}

}  // namespace

namespace {

// Two old result files that a run must leave alone unless it writes them.
const std::string old_centred = "older centred\r\n";
// The text differs from that of old_centred, so content that ended up in the wrong one of the two
// files would show.
const std::string old_adaptive = "older adaptive\r\n";

// Writes a control file with the fixture's half width 2, lower bound 0 and one pass, so the step
// records remain the expected results whatever the names. The names go in as given: one that
// contains a slash must bring its own quotes, because an unquoted name ends at the slash.
std::string control_naming(const std::string& data, const std::string& centred,
                           const std::string& adaptive) {
  return data + "\n" + centred + "\n" + adaptive + "\n2\n0\n1\n";
}

// The report of a result file that is another file of the run.
std::vector<std::string> clash(int unit, const std::string& which, const std::string& file) {
  // Unit 1 is the first result and unit 2 the second, while the text in which tells what the file
  // already is to the run. When the two results are the same file, the report is on unit 1.
  return {"adasmooth: severe (68): result file is " + which + ", unit " + std::to_string(unit) +
          ", file " + file};
}

// The same file can be reached by an equal name, another spelling, a hard link, a symbolic link or
// a link whose target does not exist yet, so comparing the names as text would not be enough. The
// null device is the exception: it keeps nothing, so both results may go there.
TEST(Run, NoResultFileIsAnotherFileOfTheRun) {
  const std::string data = step_data();
  // Every row expects these or similar lines even when it ends in a clash: the results are checked
  // after the smoothing but before either is opened for writing.
  const std::vector<std::string> normal_console = {count_24, zero_line, time_line};

  // The row that loads datos.dat as data uses its six records twice. As control values they name
  // the results "1" and "2" and set half width 0, lower bound 0 and one pass. As data the first
  // record is skipped, the reading of a pair runs on over the line end to give (1, 2) and (0, 0),
  // and the last 1 has no partner. With half width 0 the averages are 2 and 0.
  const Case cases[] = {
      {.label = "the data file as the first result",
       .files = {{"datos.dat", control_naming("data.txt", "data.txt", "a.txt")},
                 {"data.txt", data}},
       .console = normal_console,
       .report = clash(1, "the data file", "D/data.txt"),
       .status = 68,
       .results = {{"a.txt", absent}}},
      {.label = "a hard link to the data file as the second result",
       .files = {{"datos.dat", standard_control}, {"data.txt", data}, {"c.txt", old_centred}},
       .arrange = [](const fs::path& d) { fs::create_hard_link(d / "data.txt", d / "a.txt"); },
       .console = normal_console,
       .report = clash(2, "the data file", "D/a.txt"),
       .status = 68},
      {.label = "a symbolic link to the data file as the first result",
       .files = {{"datos.dat", standard_control}, {"data.txt", data}},
       .arrange = [](const fs::path& d) { fs::create_symlink("data.txt", d / "c.txt"); },
       .console = normal_console,
       .report = clash(1, "the data file", "D/c.txt"),
       .status = 68,
       .results = {{"a.txt", absent}}},
      {.label = "datos.dat as the second result",
       .files = {{"datos.dat", control_naming("data.txt", "c.txt", "datos.dat")},
                 {"data.txt", data}},
       .console = normal_console,
       .report = clash(2, "the control file datos.dat", "D/datos.dat"),
       .status = 68,
       .results = {{"c.txt", absent}}},
      {.label = "one missing name twice: nothing is created",
       .files = {{"datos.dat", control_naming("data.txt", "same.txt", "same.txt")},
                 {"data.txt", data}},
       .console = normal_console,
       .report = clash(1, "the other result file", "D/same.txt"),
       .status = 68,
       .results = {{"same.txt", absent}}},
      {.label = "one existing name twice: it keeps its content",
       .files = {{"datos.dat", control_naming("data.txt", "same.txt", "'./same.txt'")},
                 {"data.txt", data},
                 {"same.txt", old_centred}},
       .console = normal_console,
       .report = clash(1, "the other result file", "D/same.txt"),
       .status = 68},
      {.label = "two unquoted names cut at the slash to one",
       .files = {{"datos.dat",
                  control_naming("data.txt", "results/centred.txt", "results/adaptive.txt")},
                 {"data.txt", data}},
       .console = normal_console,
       .report = clash(1, "the other result file", "D/results"),
       .status = 68,
       .results = {{"results", absent}}},
      {.label = "a dangling link to the first result as the second: found before either is made",
       .files = {{"datos.dat", standard_control}, {"data.txt", data}},
       .arrange = [](const fs::path& d) { fs::create_symlink("c.txt", d / "a.txt"); },
       .console = normal_console,
       .report = clash(1, "the other result file", "D/c.txt"),
       .status = 68,
       .results = {{"c.txt", absent}}},
      {.label = "the data file may be datos.dat itself, which is only read",
       // Loaded as data: its first record skipped, then the pairs (1, 2) and (0, 0).
       .files = {{"datos.dat", "datos.dat\n1\n2\n0\n0\n1\n"}},
       .console = {" Numero de datos=           2", " NaN" + std::string(20, ' '), time_line},
       .results =
           {{"1", holding("      1. 0.20000E+01\r\n      0. 0.00000E+00\r\n")},
            {"2",
             holding("      1. 0.20000E+01  NaN       \r\n      0. 0.00000E+00  NaN       \r\n")}}},
      {.label = "NUL under two spellings",
       .files = {{"datos.dat", control_naming("data.txt", "NUL", "nul.txt")}, {"data.txt", data}},
       .console = normal_console},
      {.label = "the null device by its path twice",
       .files = {{"datos.dat", control_naming("data.txt", "'/dev/null'", "'/dev/null'")},
                 {"data.txt", data}},
       .console = normal_console},
  };
  for (const Case& c : cases) check_case(c);
}

// A standard stream that a device word or a /dev name stands for is the file
// behind it: one file keeps one role through the console too.
TEST(Run, TheFilesBehindTheStandardStreamsAreFilesOfTheRun) {
  // The same fixture is fed through a file or through standard input, so one set of expected
  // records serves both ways.
  const std::string data = step_data();
  const std::vector<std::string> normal_console = {count_24, zero_line, time_line};
  // When the console is a result and goes to a file, that file holds the three lines first and
  // then the centred records.
  std::vector<std::string> console_with_centred = normal_console;
  for (const std::string& record : split(step_centred_records(), "\r\n"))
    console_with_centred.push_back(record);
  // Rows that clash stand beside rows that only look alike. Reading CONIN$ from a file is accepted
  // unless that file is also a result, and CON may be a result while standard output goes to a
  // log, but not while it goes into the other result. In the row that appends, the log's earlier
  // line must survive in front of the new ones.
  const Case cases[] = {
      {.label = "data through CONIN$ from a file that is also a result",
       .files = {{"datos.dat", control_naming("CONIN$", "c.txt", "in.txt")}, {"in.txt", data}},
       .launch = {.input_file = "in.txt"},
       .console = normal_console,
       .report = clash(2, "the data file", "D/in.txt"),
       .status = 68,
       .results = {{"c.txt", absent}}},
      {.label = "data through CONIN$ from a file of its own",
       .files = {{"datos.dat", control_naming("CONIN$", "c.txt", "a.txt")}, {"in.txt", data}},
       .launch = {.input_file = "in.txt"},
       .console = normal_console,
       .results = {{"c.txt", holding(step_centred_records())},
                   {"a.txt", holding(step_adaptive_records())}}},
      {.label = "/dev/stdout as a result while standard output is appended to a log",
       .files = {{"datos.dat", control_naming("data.txt", "'/dev/stdout'", "a.txt")},
                 {"data.txt", data},
                 {"log.txt", "earlier\r\n"}},
       .launch = {.output_file = "log.txt", .output_appends = true},
       .console = {"earlier", count_24, zero_line, time_line},
       .report = clash(1, "the standard output", "/dev/stdout"),
       .status = 68,
       .results = {{"log.txt", console_output}, {"a.txt", absent}}},
      {.label = "/dev/fd/2 as a result while standard error goes to a file",
       .files = {{"datos.dat", control_naming("data.txt", "c.txt", "'/dev/fd/2'")},
                 {"data.txt", data}},
       .console = normal_console,
       .report = clash(2, "the standard error", "/dev/fd/2"),
       .status = 68,
       .results = {{"c.txt", absent}}},
      {.label = "CON as a result while standard output goes into the other result file",
       .files = {{"datos.dat", control_naming("data.txt", "CON", "a.txt")},
                 {"data.txt", data},
                 {"a.txt", old_adaptive}},
       .launch = {.output_file = "a.txt"},
       .console = normal_console,
       .report = clash(1, "the other result file", "CON"),
       .status = 68,
       .results = {{"a.txt", console_output}}},
      {.label = "CON as a result while standard output goes to a log: the records follow the lines",
       .files = {{"datos.dat", control_naming("data.txt", "CON", "a.txt")}, {"data.txt", data}},
       .launch = {.output_file = "log.txt"},
       .console = console_with_centred,
       .results = {{"log.txt", console_output}, {"a.txt", holding(step_adaptive_records())}}},
      {.label = "a result that is the file behind standard output",
       .files = {{"datos.dat", standard_control}, {"data.txt", data}},
       .launch = {.output_file = "c.txt"},
       .console = normal_console,
       .report = clash(1, "the standard output", "D/c.txt"),
       .status = 68,
       .results = {{"c.txt", console_output}, {"a.txt", absent}}},
  };
  for (const Case& c : cases) check_case(c);
}

// A ".." after a symbolic link goes where the system goes; a clash that
// only the file system shows is found before either result is opened.
TEST(Run, NamesResolveAsTheSystemResolvesThem) {
  const std::string data = step_data();
  const std::vector<std::string> normal_console = {count_24, zero_line, time_line};
  // sub/inner is a folder, and `link` a link to it: link/.. is sub.
  const auto linked_folder = [](const fs::path& d) {
    // Both levels must exist before the link is made, and sub is also the folder where the first
    // two rows expect their file.
    fs::create_directories(d / "sub" / "inner");
    // A relative target is resolved from the folder that holds the link, so the link works
    // wherever the temporary directory lies.
    fs::create_directory_symlink("sub/inner", d / "link");
  };
  // Removing "link/.." from the text would leave a name in the top folder, so the first two rows
  // put a decoy there: an old c.txt that must not be overwritten, and an in.txt with the single
  // pair (1, 5) that would give a different count. In the last two rows the result does not exist
  // yet, so the clash can only be found through the folder it would be created in.
  const Case cases[] = {
      {.label = "link/../c.txt as a result is written in the folder above the link's target",
       .files = {{"datos.dat", control_naming("data.txt", "'link/../c.txt'", "a.txt")},
                 {"data.txt", data},
                 {"c.txt", old_centred}},
       .arrange = linked_folder,
       .console = normal_console,
       .results = {{"sub/c.txt", holding(step_centred_records())},
                   {"a.txt", holding(step_adaptive_records())}}},
      {.label = "link/../in.txt as the data file is the file that the system finds",
       .files = {{"datos.dat", control_naming("'link/../in.txt'", "c.txt", "a.txt")},
                 {"in.txt", "x y\n1 5\n"}},
       .arrange =
           [&](const fs::path& d) {
             // Must come first, because it creates the folder sub into which the next line writes.
             // The captures by reference hold because the table is used up within this test.
             linked_folder(d);
             write_whole(d / "sub" / "in.txt", data);
           },
       .console = normal_console,
       .results = {{"c.txt", holding(step_centred_records())},
                   {"a.txt", holding(step_adaptive_records())}}},
      {.label = "a .. after a dangling link is refused as the system refuses it",
       .files = {{"datos.dat", control_naming("data.txt", "'gone/../c.txt'", "a.txt")},
                 {"data.txt", data},
                 {"c.txt", old_centred}},
       .arrange = [](const fs::path& d) { fs::create_symlink("nowhere", d / "gone"); },
       .console = normal_console,
       .report = {"adasmooth: severe (29): file not found, unit 1, file D/gone/../c.txt"},
       .status = 29,
       .results = {{"a.txt", absent}}},
      {.label = "two new results in one folder, one named through a link to it",
       .files = {{"datos.dat", control_naming("data.txt", "'sub/c.txt'", "'alias/c.txt'")},
                 {"data.txt", data},
                 {"sub", directory_mark}},
       .arrange = [](const fs::path& d) { fs::create_directory_symlink("sub", d / "alias"); },
       .console = normal_console,
       .report = clash(1, "the other result file", "D/sub/c.txt"),
       .status = 68,
       .results = {{"sub/c.txt", absent}}},
      {.label = "a new result named through /proc/self/cwd and by its plain name",
       .files = {{"datos.dat", control_naming("data.txt", "'/proc/self/cwd/c.txt'", "c.txt")},
                 {"data.txt", data}},
       .console = normal_console,
       .report = clash(1, "the other result file", "/proc/self/cwd/c.txt"),
       .status = 68,
       .results = {{"c.txt", absent}}},
  };
  for (const Case& c : cases) check_case(c);
}

// A result file is emptied only once nothing foreseeable stands in the way of both. Opening and
// cutting them one after the other would destroy the first before the second is refused.
TEST(Run, NothingIsCutBeforeACertainFailure) {
  const std::string data = step_data();
  // The second row puts the three bytes of a UTF-8 byte-order mark before the first name. Taken as
  // part of the name, they would make the run look for a data file that does not exist, so a
  // normal result shows that they were skipped.
  const Case cases[] = {
      {.label = "a read-only second result: the first keeps its old content",
       .files = {{"datos.dat", standard_control},
                 {"data.txt", data},
                 {"c.txt", old_centred},
                 {"a.txt", old_adaptive}},
       .arrange =
           [](const fs::path& d) {
             // The unprivileged user must be able to write the first result; otherwise the run
             // could stop there, and the row would say nothing about the second.
             fs::permissions(d / "c.txt", fs::perms::all);
             // The helper returns a function, which is called at once on this directory.
             read_only("a.txt")(d);
           },
       .launch = {.unprivileged = true},
       .console = {count_24, zero_line, time_line},
       .report = {"adasmooth: severe (47): write to READONLY file, unit 2, file D/a.txt"},
       .status = 47},
      {.label = "a control file that opens with a byte-order mark",
       .files = {{"datos.dat", "\xEF\xBB\xBF" + standard_control}, {"data.txt", data}},
       .console = {count_24, zero_line, time_line},
       .results = {{"c.txt", holding(step_centred_records())},
                   {"a.txt", holding(step_adaptive_records())}}},
  };
  for (const Case& c : cases) check_case(c);
}

TEST(Run, MissingDeviceIsNeverCreated) {
  // PRN stands for the first parallel printer, which this machine must lack.
  if (fs::exists(fs::symlink_status("/dev/lp0"))) GTEST_SKIP() << "/dev/lp0 exists here";
  // The extension does not hide the device word: prn.dat means the device, and the report names it
  // as prn. The second result must not appear either, although nothing is wrong with its own name.
  check_case({.label = "a device word whose device is missing, as an ordinary user",
              .files = {{"datos.dat", control_naming("data.txt", "prn.dat", "a.txt")},
                        {"data.txt", step_data()}},
              .launch = {.unprivileged = true},
              .console = {count_24, zero_line, time_line},
              .report = {"adasmooth: severe (42): no such device, unit 1, file prn"},
              .status = 42,
              .results = {{"a.txt", absent}}});
  // Opening a missing path for writing with permission to create it could leave an ordinary file
  // under /dev, so the path is looked at again after the run.
  EXPECT_FALSE(fs::exists(fs::symlink_status("/dev/lp0")));
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, clang through __has_feature. The latter is used in an
// inner condition of its own because a preprocessor that lacks it could not parse the call.
constexpr bool address_space_is_reserved = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_space_is_reserved = true;
#else
constexpr bool address_space_is_reserved = false;
#endif
#else
constexpr bool address_space_is_reserved = false;
#endif

// Memory can run out at two points, and each has its own wording under the same status 69. The
// first comes before anything is printed, the second after the data have been loaded and counted.
TEST(Run, StorageThatCannotBeHadEndsTheRunWithItsReport) {
  if (address_space_is_reserved)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than these limits allow";
  // Both results start with old content, so a run that fails for lack of memory has something to
  // lose if it opens them too early.
  const std::map<std::string, std::string> files = {{"datos.dat", standard_control},
                                                    {"data.txt", step_data()},
                                                    {"c.txt", old_centred},
                                                    {"a.txt", old_adaptive}};
  // The first limit is 41,943,040 bytes, well below the 80,000,000 of the series arrays, which is
  // 40 bytes for each of 2,000,000 pairs. The second is 104,857,600: the arrays fit, but with
  // 16,000,000 more they come to 96,000,000, and the program itself does not fit in the remainder.
  // Changing the capacity or the arrays means working out both limits again.
  const Case cases[] = {
      {.label = "40 MiB of address space: not even the series arrays",
       .files = files,
       .launch = {.address_space_limit = 40 << 20},
       .report = {"adasmooth: severe (69): not enough memory for the series arrays (80,000,000 "
                  "bytes), unit 6, "
                  "file CON"},
       .status = 69},
      // The smoothing's working storage is sized by the series: a full one
      // needs 16 MB more than the series arrays.
      {.label = "100 MiB of address space: the series arrays, but not the smoothing's storage",
       .files = files,
       .arrange = [](const fs::path& directory) { write_pairs(directory / "data.txt", 2'000'000); },
       .launch = {.address_space_limit = 100 << 20},
       .console = {" Numero de datos=     2000000"},
       .report = {"adasmooth: severe (69): not enough memory for the working storage of the "
                  "smoothing, unit 6, "
                  "file CON"},
       .status = 69},
  };
  for (const Case& c : cases) check_case(c);
}

// A limit that leaves room for the run but not for a thread per CPU: the run
// takes fewer threads and completes, with the results that an unlimited run
// writes, instead of ending when a thread cannot be started.
TEST(Run, AnAddressSpaceLimitLeavesFewerThreadsAndTheSameResults) {
  if (address_space_is_reserved)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than these limits allow";
  std::map<std::string, std::string> results;
  // The unlimited run must stay first, because its files become the reference for the others. The
  // limits are built as rlim_t so that the braced list has a single element type.
  for (const rlim_t limit : {RLIM_INFINITY, rlim_t{400} << 20, rlim_t{160} << 20}) {
    SCOPED_TRACE(limit == RLIM_INFINITY ? std::string("no limit")
                                        : std::to_string(limit >> 20) + " MiB");
    WorkingDirectory directory;
    // Half width 50, lower bound 5 and three passes give the threads real windows to work on,
    // unlike the small step fixture.
    write_whole(directory.at("datos.dat"), "data.txt\nc.txt\na.txt\n50\n5\n3\n");
    write_pairs(directory.at("data.txt"), 200000);
    // Asking for 64 threads makes the limits bite on a machine with few processors too, where the
    // default number might fit.
    const Outcome outcome = run_program(
        directory, {.address_space_limit = limit, .environment = {"ADASMOOTH_THREADS=64"}});
    // Getting fewer threads than asked for is not an error: the status is 0 and nothing is
    // reported.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const std::string written = read_whole(directory.at("c.txt")) + read_whole(directory.at("a.txt"));
    // Filled on the first pass only, which therefore compares the text with itself; the later
    // passes are the real checks.
    if (results.empty()) results["unlimited"] = written;
    // Compared inside EXPECT_TRUE so that a mismatch prints one sentence. At 22 and 34 bytes a
    // record, 200,000 samples make about 11 MB, which EXPECT_EQ would try to print.
    EXPECT_TRUE(written == results["unlimited"])
        << "the result files differ from an unlimited run's";
  }
}

// A uid that no other test and no service runs as: a process-count limit
// counts every process and thread of the user across the machine.
constexpr uid_t thread_limit_user = 65533;

// Thread starts that the system refuses (a process-count limit) leave the run
// fewer threads, down to one, and the same console and results as a run
// without limits, never an early end; another runtime's settings change
// nothing.
TEST(Run, RefusedThreadStartsLeaveFewerThreadsAndTheSameOutput) {
  // The launch is held by value because the loop adds a variable to its environment before each
  // run.
  struct Row {
    const char* label;
    Launch launch;
  };
  // The row without limits comes first, as it supplies the console and files that the rest are
  // compared with. The limited rows run unprivileged because Linux does not hold root to a
  // process-count limit. The stack setting would have an OpenMP runtime ask for 100 GB per thread,
  // so a run that obeyed it could hardly start its threads.
  const Row rows[] = {
      {"no limit", {}},
      {"another parallel runtime's stack setting", {.environment = {"OMP_STACKSIZE=100G"}}},
      // The process itself and the interrupt thread: no worker.
      {"2 processes",
       {.unprivileged = true, .unprivileged_user = thread_limit_user, .process_count_limit = 2}},
      // And three starts more: two threads, each with a formatting team.
      {"5 processes",
       {.unprivileged = true, .unprivileged_user = thread_limit_user, .process_count_limit = 5}},
  };
  // An optional tells "no reference yet" apart from a reference run that printed nothing.
  std::optional<std::vector<std::string>> unlimited_console;
  std::string unlimited_results;
  // Each row is copied, since the table is constant and the environment is extended below.
  for (Row row : rows) {
    SCOPED_TRACE(row.label);
    WorkingDirectory directory;
    write_whole(directory.at("datos.dat"), "data.txt\nc.txt\na.txt\n50\n5\n3\n");
    write_pairs(directory.at("data.txt"), 200000);
    // Added to what the row already sets, so the OpenMP setting of the second row stays in place.
    row.launch.environment.push_back("ADASMOOTH_THREADS=64");
    const Outcome outcome = run_program(directory, row.launch);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    std::vector<std::string> console = split(outcome.out, "\r\n");
    // The time line changes from run to run, so it is taken out before the consoles are compared.
    std::erase_if(console, is_time_line);
    const std::string results = read_whole(directory.at("c.txt")) + read_whole(directory.at("a.txt"));
    if (!unlimited_console) {
      unlimited_console = console;
      unlimited_results = results;
      // The reference row has nothing to be compared with.
      continue;
    }
    // The console must match line for line, so the count and the noise line may not depend on how
    // many threads could be started.
    EXPECT_EQ(console, *unlimited_console);
    EXPECT_TRUE(results == unlimited_results) << "the result files differ from an unlimited run's";
  }
}

// A process-count limit of 1 leaves the process no thread at all, not even
// the one that waits for the console interrupts: the run ends with its
// report before it touches any file, rather than run on where no interrupt
// could end it.
TEST(Run, NoThreadForTheInterruptsEndsTheRunBeforeAnyFile) {
  // The limit counts the process itself, so the first thread it tries to start is refused, and the
  // report opens with the system's own text for that refusal. No console line is expected, since
  // the data have not been read at that point. The old results are there so that any touch of them
  // would show.
  check_case({.label = "a process-count limit of 1",
              .files = {{"datos.dat", standard_control},
                        {"data.txt", step_data()},
                        {"c.txt", old_centred},
                        {"a.txt", old_adaptive}},
              // Certain for any user, so not thread_limit_user: a child of this
              // row alive beside one of the rows above would take their start.
              .launch = {.unprivileged = true, .process_count_limit = 1},
              .report = {"adasmooth: Resource temporarily unavailable",
                         "adasmooth: severe (70): cannot start the thread of the console "
                         "interrupts, unit 6, file CON"},
              .status = 70});
}

}  // namespace
