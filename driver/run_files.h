// Whether a result file of a run is another file of the same run, which writing it would destroy.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "driver/channel.h"

namespace adasmooth {

// The files of a run besides the result being looked at.
enum class RunFile { data_file, control_file, other_result };

// How a report names that file: "the data file", "the control file datos.dat"
// or "the other result file".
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

// The identity of the file that a path names, or nothing when it names none.
using IdentityLookup = std::function<std::optional<FileIdentity>(const std::string& path)>;

// The identity lookup of the running system, through the file system.
std::optional<FileIdentity> system_file_identity(const std::string& path);

// The four names of a run as the channels resolve them (resolve_channel_name).
struct RunFileNames {
  ChannelName control;
  ChannelName data;
  ChannelName centred;
  ChannelName adaptive;
};

// For each result file (0 the first, 1 the second), the other file of the run
// that it is, looked for in the order data file, control file, other result
// file; nothing when it is none of them. Two names are one file when both name
// existing disk files of the same identity, or when neither names an existing
// file and their resolved paths are equal. A device word or a blank name is
// never another file: writing to a device destroys no file, and a blank name
// opens nothing.
std::array<std::optional<RunFile>, 2> result_run_files(const RunFileNames& names,
                                                       const IdentityLookup& identity_of);

}  // namespace adasmooth
