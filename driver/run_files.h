// Whether a result file of a run is another file of the same run, which writing it would destroy.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "driver/channel.h"
#include "driver/run_input.h"

namespace adasmooth {

// The files of a run besides the result being looked at: the files it reads,
// the other result, and the files behind the standard output and standard
// error, where its console lines and reports go.
enum class RunFile { data_file, control_file, other_result, standard_output, standard_error };

// How a report names that file: "the data file", "the control file
// datos.dat", "the other result file", "the standard output" or "the
// standard error".
std::string_view run_file_phrase(RunFile file);

// A file's identity on the system: two names of one file (hard links, symbolic
// links, different spellings of one path) give the same identity. Only a disk
// file can be lost by writing it: a device or a pipe (say /dev/null named
// twice) is never another file of the run, as a device word is not.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool disk_file = true;
  bool operator==(const FileIdentity&) const = default;
};

// Where a name leads on the system. `file`: the file it reaches. For a name
// that reaches none yet: the folder where opening it would create the file
// (`folder`, after any dangling links) and the file's name there (`leaf`);
// no folder when there is none to create it in. `by_path`: the name is
// opened on a handle of its own; a device word of a standard stream is not,
// it writes through the stream's handle (and `file` is the stream's file).
struct NameTarget {
  std::optional<FileIdentity> file;
  std::optional<FileIdentity> folder;
  std::string leaf;
  bool by_path = true;
};

// Where a name (a file's path, or a standard stream's device word) leads.
using TargetLookup = std::function<NameTarget(const ChannelName& name)>;

// The lookup of the running system, through the file system and the process's
// own standard streams.
NameTarget system_name_target(const ChannelName& name);

// The four names of a run as the channels resolve them (resolve_channel_name).
struct RunFileNames {
  ChannelName control;
  ChannelName data;
  ChannelName centred;
  ChannelName adaptive;
};

// The four names of the run whose control values are `parameters`, resolved
// against `working_directory` as the channels resolve them: for the run and
// for the check alike.
RunFileNames run_file_names(const RunParameters& parameters,
                            const std::optional<std::string>& working_directory);

// For each result file (0 the first, 1 the second), the other file of the run
// that it is, looked for in the order data file, control file, other result
// file, standard output, standard error; nothing when it is none of them.
// Two names are one file when both reach disk files of the same identity;
// when neither reaches a file yet, when an open of each would create the same
// name in the same folder, or, with no such folder, when their resolved paths
// are equal. Names that are both standard streams are never one file, since
// their records follow each other through the streams' handles; the standard
// output and standard error are files of the run only for a result opened by
// its path. Any other device word, or a blank name, is never another file:
// writing to a device destroys no file, and a blank name opens nothing.
std::array<std::optional<RunFile>, 2> result_run_files(const RunFileNames& names,
                                                       const TargetLookup& target_of);

}  // namespace adasmooth
