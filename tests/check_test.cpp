// adasmooth --check, end to end: what it prints of a run's input, its exit status, and that no file changes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/end_to_end.h"

namespace adasmooth::end_to_end {
namespace {

// Runs the real program with --check over tables of prepared folders and compares its standard
// output, exit status and effect on the folder with what a row expects. A CheckCase goes to
// check_case, which writes the two input files, lets the row change the folder, takes a snapshot,
// runs the program and then compares. The builders further down make longer data files whose x
// values are rounded or dated as real recordings are. The later tests start the program without
// arguments, to hold the check's statements against what a run loads and to test the failure
// report that a run prints.
std::vector<std::string> lines_of(const std::string& text) { return split(text, "\n"); }

// Keeps the "note: " prefix and the order of the report. check_case looks for its expected text
// anywhere within a line, so the prefix does no harm there.
std::vector<std::string> notes_of(const std::string& report) {
  std::vector<std::string> notes;
  for (const std::string& line : lines_of(report))
    if (line.starts_with("note: ")) notes.push_back(line);
  // A report without notes gives an empty list, which is what a row with no expected notes is
  // compared with.
  return notes;
}

// Six records: the data file, the two result files, then half_width 2, min_half_width 1 and
// pass_count 1. These values raise no note with plain_data: the window is 2 * 2 + 1 = 5 samples,
// fewer than the 7 pairs, and min_half_width is below half_width. Changing them would add notes to
// rows that rely on the defaults.
const std::string plain_control = "data.txt\ncentred.txt\nadaptive.txt\n2\n1\n1\n";
// Shared by the two rows whose data has a header but no pair: one with bare carriage returns,
// which make the whole file a single record, and one with a header line alone. Both must give the
// same text.
const std::string no_pair_note =
    "the data file holds no pair after its first record (a file whose lines end in a bare "
    "carriage return is a single record): the run writes no record, so a result file that exists "
    "keeps its old content, from an earlier run, and a missing one is created empty";
// A header and seven pairs, with x rising evenly by 1. The header is record 1, so the pairs are
// records 2 to 8, and a record number in an expected note is one more than the place of its pair
// as long as each pair fills one record.
const std::string plain_data = "x y\n1 10\n2 11\n3 12\n4 13\n5 14\n6 15\n7 16\n";

// Stays an aggregate so that the rows can use designated initializers: a row names only what
// differs from a clean input, and the rest comes from the defaults. The initializers must follow
// the order of the fields here, so moving a field means reordering the rows too.
struct CheckCase {
  std::string name;
  // The defaults of control and data together make a check that ends with status 0. A row that
  // replaces one of them therefore tests that one change, not a mixture.
  std::string control = plain_control;
  std::string data = plain_data;
  // Further setup in the folder (links, files), after the two files are written.
  void (*prepare)(const WorkingDirectory&) = nullptr;
  // The default suits the larger group of rows: those that expect a note, or a line saying that a
  // run would fail. A row whose report only tells of things, such as a result file that already
  // exists, has to set 0 itself.
  int status = 1;
  // Each note expected, as a part of its line, in the report's order; no other note.
  std::vector<std::string> notes = {};
  // Further lines expected in the report, whole.
  std::vector<std::string> lines = {};
};

// Runs one row in a folder of its own. It returns void because ASSERT_EQ below leaves the function
// by a plain return; that ends this row only, and the caller's loop goes on to the next one.
void check_case(const CheckCase& row) {
  // The rows share the same source lines, so without this trace a failure message would not tell
  // which row it belongs to.
  SCOPED_TRACE(row.name);
  WorkingDirectory directory;
  // Both files are written even for rows that go on to remove or replace one, so prepare can count
  // on finding them: it can link to data.txt or delete datos.dat without creating it first.
  write_whole(directory.at("datos.dat"), row.control);
  write_whole(directory.at("data.txt"), row.data);
  if (row.prepare != nullptr) row.prepare(directory);
  // Taken after prepare, so that the links, pipes and folders a row sets up count as the starting
  // state. Taken earlier, it would blame the program for changes made by the test.
  const auto before = snapshot(directory.path());
  const Outcome outcome = run_program(directory, {.arguments = {"--check"}});
  // Compared before the other expectations, and without stopping on a difference, so a changed
  // folder is reported even when the notes are wrong as well.
  EXPECT_EQ(snapshot(directory.path()), before);
  EXPECT_EQ(outcome.status, row.status) << outcome.out;
  // Holds for failing rows too: with --check, lines such as "adasmooth: severe (29)" are part of
  // the report on standard output. A plain run prints its failure on standard error instead, as
  // the last test in this file expects.
  EXPECT_EQ(outcome.err, "");
  const std::vector<std::string> notes = notes_of(outcome.out);
  // Must stop here on a difference, since the loop below uses one index for both lists. With 3
  // notes printed and 2 expected, i = 2 would read past the end of row.notes. Comparing the counts
  // also catches an extra note that no row text mentions.
  ASSERT_EQ(notes.size(), row.notes.size()) << outcome.out;
  // Compares by position, so notes in the wrong order fail even if the texts are right. An
  // expected note may be just a part, such as "half_width is 0". The texts write the folder as D,
  // because its real path is known only once the folder exists; resolve fills it in.
  for (std::size_t i = 0; i < notes.size(); ++i)
    EXPECT_NE(notes[i].find(directory.resolve(row.notes[i])), std::string::npos)
        << notes[i] << "\n"
        << outcome.out;
  // Split again from the full output, because the further lines are ordinary report lines, which
  // notes_of leaves out.
  std::vector<std::string> report = lines_of(outcome.out);
  // These are looked up one by one: their order and the lines between them are not tested, so a
  // row can name just the lines that matter to it.
  for (const std::string& expected : row.lines) {
    const std::string line = directory.resolve(expected);
    // A whole line must match, including its leading blanks. An expected "  7 pairs, records 2 to
    // 8" is not satisfied by a line that goes on after the 8, nor by one that ends in a carriage
    // return.
    EXPECT_NE(std::find(report.begin(), report.end(), line), report.end()) << line << "\n"
                                                                           << outcome.out;
  }
}

// Goes from a clean input through oddities in the data, the parameters and the file names to
// inputs on which a run fails. Long record lists are cut after five numbers, so six records appear
// as "(records 2, 3, 4, 5, 6, ...)".
TEST(Check, ReportsWhatARunWouldRead) {
  // In the row with empty fields, record 3 is "2," and takes its second value from record 4,
  // "3,12": the pair is 2 and 3, and 12 is left over. Record 6 does the same with record 7. The x
  // values are then 1, 2, 4, 5, 7, 8, with steps 1, 2, 1, 2, 1, so 1 is the most common step and
  // the steps into records 5 and 8 differ. An x that does not increase gets its own note and is
  // not counted again as a differing step, which is why the falling x values in records 5 and 8 of
  // another row are missing from its step note.
  const CheckCase cases[] = {
      {.name = "clean files",
       .status = 0,
       .lines = {"Control file D/datos.dat", "  record 1  data file           data.txt",
                 "  record 4  half_width          2", "  record 6  pass_count          1",
                 "  first result file D/centred.txt: new, the run will create it",
                 "Data file D/data.txt", "  7 pairs, records 2 to 8",
                 "  x from 1 to 7, evenly spaced by 1", "Nothing to note."}},
      {.name = "existing results are only told of",
       .prepare = [](const WorkingDirectory& d) { write_whole(d.at("centred.txt"), "old\r\n"); },
       .status = 0,
       .lines = {"  first result file D/centred.txt: exists (5 bytes), the run will replace "
                 "its content whole, by a new file renamed over it (a run that loads no pair "
                 "leaves it as it is)"}},
      {.name = "a result with another hard link is written in place",
       .prepare =
           [](const WorkingDirectory& d) {
             // The file has to exist before a hard link to it can be made. Its content, "old" with
             // a carriage return and a line feed, is the 5 bytes named in the expected line.
             write_whole(d.at("centred.txt"), "old\r\n");
             // Renaming a new file over centred.txt would leave centred-copy.txt with the old
             // content and part the two names. This second name is the only difference from the
             // row before, so it alone must turn the announced replacement into one made in place.
             fs::create_hard_link(d.at("centred.txt"), d.at("centred-copy.txt"));
           },
       .status = 0,
       .lines = {"  first result file D/centred.txt: exists (5 bytes), the run will replace "
                 "its content in place, since it has other hard links (a run that loads no pair "
                 "leaves it as it is)"}},
      {.name = "a name longer than 256 characters is refused, not cut",
       .control = std::string(300, 'd') + "\ncentred.txt\nadaptive.txt\n2\n1\n1\n",
       .lines = {"adasmooth: severe (43): file name specification error, unit 1, file " +
                     std::string(300, 'd'),
                 "  the name is longer than 256 characters", "The run would fail."}},
      {.name = "a named pipe as datos.dat is not opened",
       .prepare =
           [](const WorkingDirectory& d) {
             // check_case has already written a regular datos.dat, and mkfifo fails when the name
             // exists, so the file must go first.
             fs::remove(d.at("datos.dat"));
             // No program writes to this pipe, so an ordinary blocking open for reading would wait
             // and the test would hang instead of failing. The ASSERT leaves only this lambda;
             // check_case carries on after it.
             ASSERT_EQ(::mkfifo(d.at("datos.dat").c_str(), 0666), 0);
           },
       .notes = {"datos.dat is a named pipe: its values would be taken from the program that "
                 "writes it, so the check does not read it"}},
      {.name = "comments after the values",
       .control = "data.txt   the data\ncentred.txt\tfirst\nadaptive.txt  second\n2 half\n1\n1\n",
       .status = 0},
      {.name = "empty fields run a pair on to the next record",
       .data = "date,flow\n1,10\n2,\n3,12\n4,13\n5,\n6,15\n7,16\n8,17\n",
       .notes = {"2 pairs take their second value from a later record (records 3, 6)",
                 "2 records hold more than two values (records 4, 7)",
                 "2 x steps differ from the most common step, 1 (records 5, 8)"},
       .lines = {"  6 pairs, records 2 to 9"}},
      {.name = "three columns",
       .data = "id,x,y\n1,10,5\n2,20,6\n3,30,7\n4,40,8\n5,50,9\n6,60,1\n",
       .notes = {"6 records hold more than two values (records 2, 3, 4, 5, 6, ...)"}},
      {.name = "null values and a slash",
       .data = "x y\n1 10\n2,,7\n,11\n4 13\n5 /\n6 15\n7 16\n",
       .notes = {"1 records hold more than two values (record 3)",
                 "2 pairs have a null value (records 3, 4)",
                 "1 pairs end early at a slash (record 6)", "x values do not increase (record 4)",
                 "1 x steps differ from the most common step, 1 (record 5)"}},
      {.name = "a single number on the last record",
       .data = plain_data + "8\n",
       .notes = {"the last record (9) holds a single number; it is not counted as a pair"},
       .lines = {"  7 pairs, records 2 to 8"}},
      {.name = "x not whole, x beyond the columns, x falling",
       .data = "t v\n1.5 1\n2.5 2\n9999999.5 3\n-999999.5 4\n-999998.5 5\n9999998.5 6\n7 7\n",
       .notes = {"6 x values are not whole numbers (records 2, 3, 4, 5, 6, ...)",
                 "2 x values do not fit in the 8 columns of x (records 4, 5)",
                 "2 x values do not increase (records 5, 8)",
                 "2 x steps differ from the most common step, 1, by more than 0.1, the last "
                 "decimal place of x (records 4, 7)"}},
      {.name = "parameters at their edges",
       .control = "data.txt\ncentred.txt\nadaptive.txt\n0\n0\n1\n",
       .notes = {"half_width is 0: the noise scale will not be a finite number (infinite, or NaN "
                 "when every residual is 0), and every local dispersion will be NaN",
                 "min_half_width equals half_width: the adaptive average is the centred one"}},
      {.name = "a window over the whole series",
       .control = "data.txt\ncentred.txt\nadaptive.txt\n3\n1\n1\n",
       .notes = {"the window, 2 * half_width + 1 = 7 samples, reaches over all 7 pairs"}},
      {.name = "no pair: bare carriage returns, and the old results stay",
       .data = "x y\r1 2\r3 4\r",
       .prepare = [](const WorkingDirectory& d) { write_whole(d.at("centred.txt"), "old\r\n"); },
       .notes = {no_pair_note},
       .lines = {"  no pair"}},
      {.name = "no pair: a header alone",
       .data = "x y\n",
       .notes = {no_pair_note},
       .lines = {"  no pair"}},
      {.name = "names cut at a slash, a blank and a comma",
       .control = "data/in.txt\nmy file.txt\nout,2.txt\n2\n1\n1\n",
       .notes = {"the data file name is read as 'data': it stops at the slash in record 1 "
                 "\"data/in.txt\"",
                 "the first result file name is read as 'my': it stops at the blank in record 2",
                 "the second result file name is read as 'out': it stops at the comma in record 3"},
       .lines = {"adasmooth: severe (29): file not found, unit 1, file D/data",
                 "The run would fail."}},
      {.name = "a blank name and a device word with a period",
       .control = "data.txt\n''\nnul.txt\n2\n1\n1\n",
       .notes = {"the first result file name in record 2 is blank",
                 "the second result file name 'nul.txt' is not a file: it stands for the device "
                 "NUL, /dev/null"},
       .lines = {"  first result file: (blank), the run stops when it opens it, with \"adasmooth: "
                 "severe (29): file not found, unit 1, file \"",
                 "The run would fail."}},
      {.name = "a bare device word is only told of",
       .control = "data.txt\nCON\nNUL\n2\n1\n1\n",
       .status = 0,
       .lines = {"  first result file CON: a device word, standard output",
                 "  second result file NUL: a device word, /dev/null"}},
      {.name = "a result that is the data file: the run's own line",
       .control = "data.txt\n'./data.txt'\nadaptive.txt\n2\n1\n1\n",
       .notes = {"the first result file is the data file, D/data.txt: the run stops before it "
                 "opens either result file, with \"adasmooth: severe (68): result file is the "
                 "data file, unit 1, file D/data.txt\""},
       .lines = {"The run would fail."}},
      {.name = "results that are one file",
       .control = "data.txt\nsame.txt\nsame.txt\n2\n1\n1\n",
       .notes = {"the first result file is the other result file, D/same.txt: the run stops before "
                 "it opens either result file, with \"adasmooth: severe (68): result file is the "
                 "other result file, unit 1, file D/same.txt\"",
                 "the second result file is the other result file, D/same.txt: the run would "
                 "refuse it too (68)"},
       .lines = {"The run would fail."}},
      {.name = "two unquoted results in a missing folder, both cut to its name",
       .control = "data.txt\nout/centred.txt\nout/adaptive.txt\n2\n1\n1\n",
       .notes = {"the first result file name is read as 'out': it stops at the slash in record 2",
                 "the second result file name is read as 'out': it stops at the slash in record 3",
                 "the first result file is the other result file, D/out: the run stops before it "
                 "opens either result file, with \"adasmooth: severe (68): result file is the "
                 "other result file, unit 1, file D/out\"",
                 "the second result file is the other result file, D/out"},
       .lines = {"The run would fail."}},
      {.name = "a second result that is the first through a linked folder",
       .control = "data.txt\n'sub/c.txt'\n'alias/c.txt'\n2\n1\n1\n",
       .prepare =
           [](const WorkingDirectory& d) {
             // The folder must exist for the first name, sub/c.txt, to have a place. Both names
             // stand in apostrophes in the control file, since an unquoted name stops at the
             // slash, as the row on names cut at a slash shows.
             fs::create_directory(d.at("sub"));
             // The target is relative to the folder that holds the link, so alias leads to sub
             // beside it. Neither c.txt exists yet and the two names differ as text, so the match
             // has to be found through the folders they lie in.
             fs::create_directory_symlink("sub", d.at("alias"));
           },
       .notes = {"the first result file is the other result file, D/sub/c.txt: the run stops",
                 "the second result file is the other result file, D/alias/c.txt"}},
      {.name = "names with .. after a link go where the system goes",
       .control = "'link/../in.txt'\n'link/../c.txt'\nadaptive.txt\n2\n1\n1\n",
       .prepare =
           [](const WorkingDirectory& d) {
             // Creates sub and inner in one call; both must exist, as the link goes to the inner
             // one and the files belong in the outer one.
             fs::create_directories(d.at("sub/inner"));
             // The system follows the link before it applies "..", so link/.. is sub, the parent
             // of inner. Shortening link/../c.txt as text would give c.txt in the working folder,
             // and the expected D/sub/c.txt would not appear.
             fs::create_directory_symlink("sub/inner", d.at("link"));
             // Placed only in sub: shortening the data file name as text would lead to D/in.txt,
             // which does not exist, and the row would fail instead of reporting 7 pairs.
             write_whole(d.at("sub/in.txt"), plain_data);
           },
       .status = 0,
       .lines = {"  first result file D/sub/c.txt: new, the run will create it",
                 "Data file D/sub/in.txt", "  7 pairs, records 2 to 8"}},
      {.name = "a named pipe as a result",
       .prepare =
           [](const WorkingDirectory& d) {
             // Nothing has to be removed first, because the default setup writes no result file.
             // With no reader on the pipe, a check that opened it for writing in the ordinary way
             // would block.
             ASSERT_EQ(::mkfifo(d.at("centred.txt").c_str(), 0666), 0);
           },
       .notes =
           {"the first result file D/centred.txt is a named pipe: the run writes to it only if "
            "a program reads it when the run opens it, and otherwise stops with \"adasmooth: "
            "severe (71): no program reads the named pipe, unit 1, file D/centred.txt\""}},
      {.name = "a device as the data file is not read",
       .control = "'/dev/zero'\ncentred.txt\nadaptive.txt\n2\n1\n1\n",
       .notes = {"the data file is a device: its data would come from the device, which may never "
                 "end, so the check does not read it"},
       .lines = {"Data file /dev/zero"}},
      {.name = "a result name that ends in a slash",
       .control = "data.txt\n'out/'\nadaptive.txt\n2\n1\n1\n",
       .notes = {"the first result file D/out/ ends in a slash, so it names a folder: the run will "
                 "stop when it opens it, with \"adasmooth: severe (9): permission to access file "
                 "denied, unit 1, file D/out/\""},
       .lines = {"The run would fail."}},
      {.name = "a folder as the data file",
       .control = "'out/'\ncentred.txt\nadaptive.txt\n2\n1\n1\n",
       .prepare = [](const WorkingDirectory& d) { fs::create_directory(d.at("out")); },
       .lines = {"adasmooth: Is a directory",
                 "adasmooth: severe (9): permission to access file denied, unit 1, file D/out/"}},
      {.name = "a hard link to the data file",
       .control = "data.txt\nlink.txt\nadaptive.txt\n2\n1\n1\n",
       .prepare =
           [](const WorkingDirectory& d) {
             // data.txt is already written, so it can be given a second name. The two names differ
             // and neither is a symbolic link, so only the identity of the file itself shows that
             // the result would fall on the data. The note names the result by its own name,
             // D/link.txt.
             fs::create_hard_link(d.at("data.txt"), d.at("link.txt"));
           },
       .notes = {"the first result file is the data file, D/link.txt"}},
      {.name = "a symbolic link to the control file",
       .control = "data.txt\ncentred.txt\nlink.txt\n2\n1\n1\n",
       .prepare =
           [](const WorkingDirectory& d) { fs::create_symlink("datos.dat", d.at("link.txt")); },
       .notes = {"the second result file is the control file datos.dat, D/link.txt"}},
      {.name = "a failing data record",
       .data = "x y\n1 10\n2 11\n3\t1;2\n",
       .notes = {"record 4 \"3\\t1;2\" separates its values with a semicolon"},
       .lines = {"The run would stop here, with:",
                 "adasmooth: severe (59): list-directed I/O syntax error, unit 1, file D/data.txt",
                 "  at record 4, column 3", "  record 4: \"3\\t1;2\"", "The run would fail."}},
      {.name = "a control file that ends early",
       .control = "data.txt\ncentred.txt\nadaptive.txt\n2\n1\n",
       .lines = {"adasmooth: severe (24): end-of-file during read, unit 1, file D/datos.dat",
                 "  the file ended after record 5"}},
      {.name = "a control value out of range",
       .control = "data.txt\ncentred.txt\nadaptive.txt\n2\n3\n1\n",
       .lines = {"adasmooth: severe (66): control value out of range, min_half_width = 3 above "
                 "half_width = 2, unit 1, file D/datos.dat"}},
      {.name = "no data file",
       .data = "",
       .prepare = [](const WorkingDirectory& d) { fs::remove(d.at("data.txt")); },
       .lines = {"adasmooth: severe (29): file not found, unit 1, file D/data.txt"}},
      {.name = "an empty data file",
       .data = "",
       .lines = {"adasmooth: severe (24): end-of-file during read, unit 1, file D/data.txt",
                 "  the file ended before its first record"}},
  };
  // Each row gets a new folder inside check_case, so rows do not depend on their order and one
  // that fails leaves nothing behind for the next.
  for (const CheckCase& row : cases) check_case(row);
}

// `units` of the d-th decimal place as decimal text, with all d decimals.
std::string fixed_text(std::int64_t units, int d) {
  // Expects units of zero or more: a negative remainder would make scale + units % scale lose its
  // leading 1, and with it a digit. The power is built in integers, so the text has no
  // floating-point rounding; d can be at most 18 before the scale overflows 64 bits.
  std::int64_t scale = 1;
  for (int k = 0; k < d; ++k) scale *= 10;
  // Adding scale puts a 1 in front of the decimals and so keeps their leading zeros. For units =
  // 2778 and d = 6 this is 1002778, and dropping the first character leaves "002778", which gives
  // "0.002778". Without it the result would be "0.2778".
  const std::string fraction = std::to_string(scale + units % scale);
  return std::to_string(units / scale) + "." + fraction.substr(1);
}

// A header, then one pair a line: each x of `xs`, and a y.
std::string pairs_of(const std::vector<std::string>& xs) {
  // The header takes record 1, so xs[i] lands in record i + 2. An empty list gives the header
  // alone.
  std::string text = "x y\n";
  // The y values only need to be valid numbers, as the rows built from this look at x; they repeat
  // 0 to 6.
  for (std::size_t i = 0; i < xs.size(); ++i) text += xs[i] + " " + std::to_string(i % 7) + "\n";
  return text;
}

// Times of a signal sampled at 360 Hz, written to 6 decimals as a recorder
// writes them (0.002778, 0.005556, 0.008333: steps of 0.002778 and 0.002777),
// leaving out the samples of `missing`.
std::string ecg_like(int samples, std::vector<int> missing = {}) {
  // Kept as text, not as numbers, so that the file holds exactly the rounded decimals the check
  // has to judge.
  std::vector<std::string> xs;
  for (int i = 0; i < samples; ++i) {
    // A left-out sample does not shift the later ones, so the gap shows as one double step. With
    // sample 500 missing, samples 0 to 499 fill records 2 to 501, and sample 501, which comes
    // after the gap, is record 502, the one the expected note names.
    if (std::find(missing.begin(), missing.end(), i) != missing.end()) continue;
    // Adding 180, half of 360, rounds to the nearest microsecond: i = 2 gives 2000180 / 360 = 5556
    // and i = 3 gives 3000180 / 360 = 8333, a step of 2777 after one of 2778. The product is taken
    // in 64 bits, as a 32-bit one would overflow from i = 2148 on. Samples 0, 360 and 720 fall on
    // whole seconds, hence 997 values of 1000 that are not whole.
    xs.push_back(fixed_text((std::int64_t{i} * 1'000'000 + 180) / 360, 6));
  }
  return pairs_of(xs);
}

// Weekly dates YYYYMMDD from 1958-12-06, over the turn of two months and a
// year; the weeks of `missing` left out.
std::string weekly_dates(std::vector<int> missing = {}) {
  // Written out, not calculated, so the test does not lean on date arithmetic of its own. Taken as
  // plain numbers, most steps are 7, but 19581227 to 19590103 is 8876 and 19590131 to 19590207 is
  // 76. Only a reading as dates makes them all 7 days.
  const char* const weeks[] = {"19581206", "19581213", "19581220", "19581227", "19590103",
                               "19590110", "19590117", "19590124", "19590131", "19590207"};
  std::vector<std::string> xs;
  // The bound must stay equal to the length of the table. Leaving out weeks 4, 7 and 8 keeps seven
  // dates in records 2 to 8, with a step of 14 days into record 6 and one of 21 days into record
  // 8.
  for (int k = 0; k < 10; ++k)
    if (std::find(missing.begin(), missing.end(), k) == missing.end()) xs.push_back(weeks[k]);
  return pairs_of(xs);
}

// Weekly decimal years to 4 decimals: steps of 0.0192 and 0.0191.
std::string weekly_decimal_years() {
  // Counts in units of 0.0001: a step is 191.6496 units, held as 1916496 ten-thousandths of a unit
  // to stay in integers. Adding 5000 before the division rounds to the nearest unit, so k = 1
  // gives 192 and k = 2 gives 383, which are steps of 192 and 191. The last, k = 39, adds 7474 and
  // yields 1958.9501, the end of the expected range. The largest product is about 75 million and
  // fits an int.
  std::vector<std::string> xs;
  for (int k = 0; k < 40; ++k)
    xs.push_back(fixed_text(19'582'027 + (k * 1'916'496 + 5'000) / 10'000, 4));
  return pairs_of(xs);
}

// The notes that a newcomer's real files raised falsely, or never: each row
// with its exit status and record numbers, and every file unchanged.
TEST(Check, NotesWhatTheRunReallyReads) {
  // In the first row a comma inside a number splits it: record 2 gives x = 1871 and y = 1120, and
  // the 5 is left over. Record 6, "1,5 2,3", gives x = 1 and y = 5, so x falls there and the step
  // to 1876 in record 7 is the odd one. In the row with control values as a word and reals, five
  // becomes 0, .5 becomes 0 and 1.9 becomes 1; the two zeros then raise the notes on half_width
  // and on equal widths as well, five notes in all.
  const CheckCase cases[] = {
      {.name = "decimal commas in a file separated by tabs and blanks",
       .data = "yr flow\n1871\t1120,5\n1872\t1160,25\n1873\t963\n1874 1210,0 high\n1,5 2,3\n"
               "1876\t1000\n",
       .notes = {"4 records hold a number with a comma inside, such as \"1120,5\" (records 2, 3, "
                 "5, 6): a likely decimal comma, which the run reads as two values, 1120 and 5; "
                 "write a decimal point in its place (1120.5)",
                 "1 x values do not increase (record 6)",
                 "1 x steps differ from the most common step, 1 (record 7)"},
       .lines = {"  6 pairs, records 2 to 7"}},
      {.name = "values separated by commas are no decimal commas",
       .data = "x,y\n1,10\n2,11\n3,12,5\n4, 13\n5,14\n6,15\n",
       .notes = {"1 records hold more than two values (record 4)"}},
      {.name = "weekly dates over the turn of months and of a year",
       .data = weekly_dates(),
       .notes = {"10 x values do not fit in the 8 columns of x"},
       .lines = {"  x from 19581206 to 19590207, evenly spaced by 7 days, with x read as dates "
                 "YYYYMMDD"}},
      {.name = "weekly dates with two gaps",
       .data = weekly_dates({4, 7, 8}),
       .notes = {"7 x values do not fit in the 8 columns of x",
                 "2 x steps differ from the most common step, 7 days, with x read as dates "
                 "YYYYMMDD (records 6, 8)"},
       .lines = {"  x from 19581206 to 19590207"}},
      {.name = "weekly decimal years written to 4 decimals",
       .data = weekly_decimal_years(),
       .notes = {"40 x values are not whole numbers"},
       .lines = {"  x from 1958.2027 to 1958.9501, evenly spaced by 0.0192, give or take 0.0001, "
                 "the last decimal place of x"}},
      {.name = "times written to 6 decimals",
       .data = ecg_like(1000),
       .notes = {"997 x values are not whole numbers"},
       .lines = {"  1000 pairs, records 2 to 1001",
                 "  x from 0 to 2.775, evenly spaced by 0.002778, give or take 0.000001, the last "
                 "decimal place of x"}},
      {.name = "times written to 6 decimals, one sample missing",
       .data = ecg_like(1000, {500}),
       .notes = {"996 x values are not whole numbers",
                 "1 x steps differ from the most common step, 0.002778, by more than 0.000001, "
                 "the last decimal place of x (record 502)"}},
      {.name = "whole x one step off is a gap",
       .data = "x y\n1 1\n2 2\n4 4\n5 5\n6 6\n7 7\n",
       .notes = {"1 x steps differ from the most common step, 1 (record 4)"}},
      {.name = "comments after one blank, as after several",
       .control = "data.txt data file\ncentred.txt first result\nadaptive.txt  second\n2 half\n"
                  "1\n1\n",
       .status = 0},
      {.name = "one blank in a name that exists whole",
       .control = "my data.txt\ncentred.txt\nadaptive.txt\n2\n1\n1\n",
       .prepare = [](const WorkingDirectory& d) { write_whole(d.at("my data.txt"), plain_data); },
       .notes = {"the data file name is read as 'my': it stops at the blank in record 1 \"my "
                 "data.txt\", and a file 'my data.txt' exists; if the name goes on, put it in "
                 "apostrophes"},
       .lines = {"adasmooth: severe (29): file not found, unit 1, file D/my"}},
      {.name = "one blank after a data file name that does not exist",
       .control = "flows data\ncentred.txt\nadaptive.txt\n2\n1\n1\n",
       .notes = {"the data file name is read as 'flows': it stops at the blank in record 1 "
                 "\"flows data\", and no file 'flows' exists"},
       .lines = {"adasmooth: severe (29): file not found, unit 1, file D/flows"}},
      {.name = "control values written as a word and as reals",
       .control = "data.txt\ncentred.txt\nadaptive.txt\nfive\n.5\n1.9\n",
       .notes =
           {"record 4 gives half_width as 'five', a word that the run reads as a logical, "
            "false, as its first letter is f: half_width is 0; write the whole number you mean",
            "record 5 gives min_half_width as '.5', a real number, which the run cuts toward "
            "zero to a whole number: min_half_width is 0",
            "record 6 gives pass_count as '1.9', a real number, which the run cuts toward "
            "zero to a whole number: pass_count is 1",
            "half_width is 0", "min_half_width equals half_width"},
       .lines = {"  record 4  half_width          0"}},
      {.name = "control values that say their whole number",
       .control = "data.txt\ncentred.txt\nadaptive.txt\n+2 half\n1.0\n1*1\n",
       .status = 0,
       .lines = {"  record 4  half_width          2"}},
      {.name = "a spreadsheet's export with semicolons and decimal commas",
       .data = "date;value\n1;23,11\n2;23,5\n",
       .notes = {"record 2 \"1;23,11\" separates its values with a semicolon, which the run does "
                 "not take for a separator, and writes numbers with a decimal comma, which the "
                 "run takes for one: convert the file first, as with sed "
                 "'s/\\([0-9]\\),\\([0-9]\\)/\\1.\\2/g; s/;/ /g' data.txt > "
                 "data-converted.txt, or in pandas with read_csv(sep=\";\", decimal=\",\") and "
                 "to_csv(sep=\" \", index=False)"},
       .lines = {"  record 2: \"1;23,11\"",
                 "  the record holds a semicolon, which separates no values: 'adasmooth --check' "
                 "says how to convert the file",
                 "The run would fail."}},
      {.name = "semicolons after dates, a data file name to quote",
       .control = "'my data.csv'\ncentred.txt\nadaptive.txt\n2\n1\n1\n",
       .prepare =
           [](const WorkingDirectory& d) {
             // The default data.txt stays in the folder but is not named by this control file.
             // Record 2 has semicolons but no decimal comma, so the suggested sed command needs
             // only its semicolon step, and the blank in the file name must put both names in
             // apostrophes. The expected note ends early, at "and", because a part of the line is
             // enough.
             write_whole(d.at("my data.csv"), "date;value\n01.01.1950;23.11\n");
           },
       .notes = {"record 2 \"01.01.1950;23.11\" separates its values with a semicolon, which the "
                 "run does not take for a separator: convert the file first, as with sed "
                 "'s/;/ /g' 'my data.csv' > 'my data-converted.txt', or in pandas with "
                 "read_csv(sep=\";\") and"}},
      {.name = "a quoted result in a missing folder: the run's own line",
       .control = "data.txt\n'out/centred.txt'\n'out/adaptive.txt'\n2\n1\n1\n",
       .notes = {"the folder of the first result file D/out/centred.txt does not exist: the run "
                 "will stop when it opens it, with \"adasmooth: severe (29): file not found, unit "
                 "1, file D/out/centred.txt\"",
                 "the folder of the second result file D/out/adaptive.txt does not exist: the run "
                 "would fail to open it too (29)"},
       .lines = {"The run would fail."}},
      {.name = "a folder as the second result: unit 2",
       .prepare = [](const WorkingDirectory& d) { fs::create_directory(d.at("adaptive.txt")); },
       .notes = {"the second result file D/adaptive.txt is a folder: the run will stop when it "
                 "opens it, with \"adasmooth: severe (9): permission to access file denied, unit "
                 "2, file D/adaptive.txt\""},
       .lines = {"The run would fail."}},
      {.name = "a refused result comes before a missing folder",
       .control = "data.txt\n'out/c.txt'\n'./data.txt'\n2\n1\n1\n",
       .notes = {"the folder of the first result file D/out/c.txt does not exist: the run would "
                 "fail to open it too (29)",
                 "the second result file is the data file, D/data.txt: the run stops before it "
                 "opens either result file, with \"adasmooth: severe (68)"},
       .lines = {"The run would fail."}},
      {.name = "a logical control value that the run refuses",
       .control = "data.txt\ncentred.txt\nadaptive.txt\n2\n1\n.true.\n",
       .notes = {"record 6 gives pass_count as '.true.', a word that the run reads as a logical, "
                 "true, as its first letter is t: pass_count is -1"},
       .lines = {"adasmooth: severe (66): control value out of range, pass_count = -1, unit 1, "
                 "file D/datos.dat"}},
  };
  // As in the first table, the snapshot comparison in check_case applies to these rows too,
  // including those whose note proposes a conversion: the check prints the command and leaves the
  // data as it is.
  for (const CheckCase& row : cases) check_case(row);
}

// A run reads a decimal comma as the check says: two values, so that y is
// the whole part (a window of one sample shows y itself).
TEST(Check, ARunReadsADecimalCommaAsTwoValues) {
  WorkingDirectory directory;
  // With half_width 0 the window is 2 * 0 + 1 = 1 sample, so the centred average of a point is its
  // own y, and the result file shows directly which value was read.
  write_whole(directory.at("datos.dat"), "data.txt\ncentred.txt\nadaptive.txt\n0\n0\n1\n");
  // The last record has no comma and serves as a control: its 963 must come through in the same
  // way as the whole parts of the other two.
  write_whole(directory.at("data.txt"), "yr flow\n1871\t1120,5\n1872\t1160,25\n1873\t963\n");
  const Outcome run = run_program(directory);
  EXPECT_EQ(run.status, 0) << run.err;
  // Three pairs from three records: the digits after the commas are dropped with the rest of their
  // records and do not begin pairs of their own.
  EXPECT_TRUE(run.out.starts_with(" Numero de datos=           3\r\n")) << run.out;
  // Compared byte for byte, with x in 8 columns and a carriage return before each line feed.
  // 1120,5 must appear as 0.11200E+04, that is 1120; read as 1120.5 it would show other digits.
  EXPECT_EQ(read_whole(directory.at("centred.txt")),
            "   1871. 0.11200E+04\r\n   1872. 0.11600E+04\r\n   1873. 0.96300E+03\r\n");
}

// The notes of a real-looking file sit beside what a run makes of it: the
// same pairs, and the same failure line.
TEST(Check, ReadsThePairsThatARunLoads) {
  WorkingDirectory directory;
  write_whole(directory.at("datos.dat"), plain_control);
  // Record 3, "2,", takes the 3 from record 4, and the 12 there is dropped; record 6 drops its 7;
  // the lone 8 in record 7 forms no pair. That leaves (1, 10), (2, 3), (4, 13) and (5, 6): 4
  // pairs, of which the last ends in record 6.
  write_whole(directory.at("data.txt"), "date,flow\n1,10\n2,\n3,12\n4,13\n5 6 7\n8\n");
  // The check goes first and in the same folder, so the run after it reads the very same files,
  // and both counts are for one input.
  const Outcome check = run_program(directory, {.arguments = {"--check"}});
  EXPECT_NE(check.out.find("  4 pairs, records 2 to 6"), std::string::npos) << check.out;
  const Outcome run = run_program(directory);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with(" Numero de datos=           4\r\n")) << run.out;
}

// A report on a bad record shows the place right under its diagnostic line,
// before the call listing, and ends with a pointer to the check.
TEST(ReadFailureReport, ThePlaceComesRightUnderTheLine) {
  // Has no defaults, unlike CheckCase: the control file, the data and the exit status vary from
  // row to row and are written out.
  struct Row {
    std::string name, control, data;
    std::vector<std::string> report;
    // For these failures the exit status is the number in "severe (..)": 59, 24 or 29. The check,
    // by contrast, ends with 1 for a failure it foresees.
    int status;
  };
  // The lines after the first repeat what --check prints, but with "adasmooth: " in front. The
  // column is where the value starts, not the bad character: "3 4x" fails at column 3, where 4x
  // begins. The literal with \xBF is split before the 2 because a hex escape takes in every hex
  // digit that follows, so "\xBF2" would be read as one escape too large for a char.
  const Row rows[] = {
      {"syntax error in the data",
       plain_control,
       "x y\n1 2\n3 4x\n",
       {"adasmooth: severe (59): list-directed I/O syntax error, unit 1, file D/data.txt",
        "adasmooth:  at record 3, column 3", "adasmooth:  record 3: \"3 4x\""},
       59},
      {"semicolons between the values of a pair",
       plain_control,
       "x;y\n1;2\n",
       {"adasmooth: severe (59): list-directed I/O syntax error, unit 1, file D/data.txt",
        "adasmooth:  at record 2, column 1", "adasmooth:  record 2: \"1;2\"",
        "adasmooth:  the record holds a semicolon, which separates no values: 'adasmooth "
        "--check' says how to convert the file"},
       59},
      {"conversion error in the control file, invisible bytes escaped",
       "data.txt\nc.txt\na.txt\n\xEF\xBB\xBF"
       "2\r\n1\n1\n",
       plain_data,
       {"adasmooth: severe (59): list-directed I/O syntax error, unit 1, file D/datos.dat",
        "adasmooth:  at record 4, column 1", "adasmooth:  record 4: \"\\xEF\\xBB\\xBF2\""},
       59},
      {"end of the control file",
       "data.txt\nc.txt\n",
       plain_data,
       {"adasmooth: severe (24): end-of-file during read, unit 1, file D/datos.dat",
        "adasmooth:  the file ended after record 2"},
       24},
      {"a blank data file name",
       "''\nc.txt\na.txt\n2\n1\n1\n",
       plain_data,
       {"adasmooth: severe (29): file not found, unit 1, file ",
        "adasmooth:  the name read from datos.dat is blank"},
       29},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WorkingDirectory directory;
    write_whole(directory.at("datos.dat"), row.control);
    // Written for each row, even where the control file fails first, so that a missing data file
    // cannot be the cause of the failure under test.
    write_whole(directory.at("data.txt"), row.data);
    // No arguments, so this is a real run; its report is taken from standard error, not from
    // standard output.
    const Outcome outcome = run_program(directory);
    std::vector<std::string> expected;
    // The rows write the folder as D, and the real path must be filled in before the lines are
    // compared.
    for (const std::string& line : row.report) expected.push_back(directory.resolve(line));
    expect_report(outcome.err, expected);
    EXPECT_EQ(outcome.status, row.status);
  }
}

}  // namespace
}  // namespace adasmooth::end_to_end
