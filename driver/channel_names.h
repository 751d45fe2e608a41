// Channel names: from the text of a name to the path that a channel opens, or the device word that it stands for.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace adasmooth {

// At most this many characters of a name are used, and a resolved path longer
// than this falls back to the name itself.
inline constexpr std::size_t channel_name_limit = 256;

// What a device word connects a channel to: one of the standard streams, or
// (when `stream` is -1) the system's device of that word, opened by its path
// (platform::device_path).
struct DeviceWord {
  std::string_view word;
  int stream;  // a standard stream's handle, or -1
};

// A name as a channel opens it: the text that the channel stores and that
// reports show, and the device word it matched, if any.
struct ChannelName {
  std::string name;
  const DeviceWord* device = nullptr;
};

// From the text of a name to what is opened: the first 256 characters, leading
// blanks dropped, then trailing blanks and NULs; a device word is cut at its
// period and kept as it stands; any other name is made absolute against
// `working_directory`, without its "." components and repeated slashes. A
// ".." cancels the component before it by the text alone, except after a
// symbolic link, where it goes where the system takes it: to the folder above
// the link's target (the file system is asked only then); a ".." that the
// system would refuse there is kept, with the rest of the name as written.
// The name stays as trimmed when the resolved path would be longer than 256
// characters or the working directory is unknown. An empty name stays empty.
ChannelName resolve_channel_name(std::string_view text,
                                 const std::optional<std::string>& working_directory);

// A name without its leading blanks and its trailing blanks and NULs, as
// resolve_channel_name trims it (but not cut to 256 characters).
std::string_view trim_name(std::string_view text);

}  // namespace adasmooth
