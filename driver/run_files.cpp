// Whether a result file of a run is another file of the same run: by identity for files that exist, by the place of their making for new ones.
#include "driver/run_files.h"

#include "platform/files.h"

namespace adasmooth {

namespace {

// The most links an open follows before the system gives up (its own limit).
constexpr int link_hops = 40;

// A name that can reach a file: a path, or a standard stream's device word.
bool is_file_name(const ChannelName& name) {
  if (name.name.empty()) return false;
  return name.device == nullptr || name.device->stream >= 0;
}

FileIdentity identity_of(const platform::FileStatus& status) {
  return {status.device, status.inode, status.kind == platform::FileStatus::Kind::regular};
}

bool same_file(const ChannelName& a, const ChannelName& b, const TargetLookup& target_of) {
  if (!is_file_name(a) || !is_file_name(b)) return false;
  const NameTarget first = target_of(a);
  const NameTarget second = target_of(b);
  if (!first.by_path && !second.by_path) return false;
  if (first.file && second.file) return first.file->disk_file && *first.file == *second.file;
  if (first.file || second.file) return false;
  if (first.folder && second.folder)
    return *first.folder == *second.folder && first.leaf == second.leaf;
  return !first.folder && !second.folder && a.name == b.name;
}

// Where an open that creates the missing file `path` makes it: a dangling
// link is followed to its target, as the system follows it.
NameTarget new_file_target(std::string path) {
  for (int hop = 0;; ++hop) {
    std::optional<std::string> target = platform::link_target(path);
    if (!target) break;
    // A loop: the open fails, and creates nothing.
    if (hop == link_hops) return {};
    if (target->empty() || target->front() != '/')
      *target = path.substr(0, path.rfind('/') + 1) + *target;
    path = std::move(*target);
  }
  const std::size_t slash = path.rfind('/');
  NameTarget found;
  found.leaf = path.substr(slash + 1);
  // A name that ends in a slash is a folder's, and no open creates it.
  if (slash == std::string::npos || found.leaf.empty()) return {};
  const std::optional<platform::FileStatus> folder =
      platform::file_status(slash == 0 ? "/" : path.substr(0, slash));
  if (folder && folder->kind == platform::FileStatus::Kind::directory)
    found.folder = identity_of(*folder);
  return found;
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
    case RunFile::standard_output:
      return "the standard output";
    case RunFile::standard_error:
      return "the standard error";
  }
  return "the data file";
}

NameTarget system_name_target(const ChannelName& name) {
  NameTarget target;
  if (name.device != nullptr) {
    target.by_path = false;
    if (const auto status = platform::handle_status(name.device->stream))
      target.file = identity_of(*status);
    return target;
  }
  if (const auto status = platform::file_status(name.name)) {
    target.file = identity_of(*status);
    return target;
  }
  return new_file_target(name.name);
}

RunFileNames run_file_names(const RunParameters& parameters,
                            const std::optional<std::string>& working_directory) {
  return {resolve_channel_name("datos.dat", working_directory),
          resolve_channel_name(text_of(parameters.input_path), working_directory),
          resolve_channel_name(text_of(parameters.centred_output_path), working_directory),
          resolve_channel_name(text_of(parameters.adaptive_output_path), working_directory)};
}

std::array<std::optional<RunFile>, 2> result_run_files(const RunFileNames& names,
                                                       const TargetLookup& target_of) {
  static const ChannelName standard_output = resolve_channel_name("CON", std::nullopt);
  static const ChannelName standard_error = resolve_channel_name("ERR", std::nullopt);
  const ChannelName* const results[2] = {&names.centred, &names.adaptive};
  std::array<std::optional<RunFile>, 2> found;
  for (std::size_t k = 0; k < 2; ++k) {
    const ChannelName& result = *results[k];
    if (same_file(result, names.data, target_of)) {
      found[k] = RunFile::data_file;
    } else if (same_file(result, names.control, target_of)) {
      found[k] = RunFile::control_file;
    } else if (same_file(result, *results[1 - k], target_of)) {
      found[k] = RunFile::other_result;
    } else if (result.device == nullptr && same_file(result, standard_output, target_of)) {
      found[k] = RunFile::standard_output;
    } else if (result.device == nullptr && same_file(result, standard_error, target_of)) {
      found[k] = RunFile::standard_error;
    }
  }
  return found;
}

}  // namespace adasmooth
