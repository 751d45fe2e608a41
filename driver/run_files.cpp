// Whether a result file of a run is another file of the same run: by identity for files that exist, by path for new ones.
#include "driver/run_files.h"

#include "platform/files.h"

namespace adasmooth {

namespace {

bool is_file_name(const ChannelName& name) { return name.device == nullptr && !name.name.empty(); }

bool same_file(const ChannelName& a, const ChannelName& b, const IdentityLookup& identity_of) {
  if (!is_file_name(a) || !is_file_name(b)) return false;
  const std::optional<FileIdentity> first = identity_of(a.name);
  const std::optional<FileIdentity> second = identity_of(b.name);
  if (first && second) return first->disk_file && *first == *second;
  if (first || second) return false;
  return a.name == b.name;
}

}  // namespace

std::string_view run_file_phrase(RunFile file) {
  switch (file) {
    case RunFile::data_file:
      return "the data file";
    case RunFile::control_file:
      return "the control file datos.dat";
    case RunFile::other_result:
      return "the other result file";
  }
  return "the data file";
}

std::optional<FileIdentity> system_file_identity(const std::string& path) {
  const std::optional<platform::FileStatus> status = platform::file_status(path);
  if (!status) return std::nullopt;
  return FileIdentity{status->device, status->inode,
                      status->kind == platform::FileStatus::Kind::regular};
}

std::array<std::optional<RunFile>, 2> result_run_files(const RunFileNames& names,
                                                       const IdentityLookup& identity_of) {
  const ChannelName* const results[2] = {&names.centred, &names.adaptive};
  std::array<std::optional<RunFile>, 2> found;
  for (std::size_t k = 0; k < 2; ++k) {
    const ChannelName& result = *results[k];
    if (same_file(result, names.data, identity_of)) {
      found[k] = RunFile::data_file;
    } else if (same_file(result, names.control, identity_of)) {
      found[k] = RunFile::control_file;
    } else if (same_file(result, *results[1 - k], identity_of)) {
      found[k] = RunFile::other_result;
    }
  }
  return found;
}

}  // namespace adasmooth
