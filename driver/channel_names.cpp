// Channel names: the text of a name to the path it opens, and the seventeen device words.
#include "driver/channel_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace adasmooth {

namespace {

// The seventeen device words.
constexpr std::array<DeviceWord, 17> device_words{{
    {"CON", platform::standard_output},
    {"USER", platform::standard_output},
    {"CONOUT$", platform::standard_output},
    {"ERR", platform::standard_error},
    {"CONIN$", platform::standard_input},
    {"PRN", -1},
    {"COM1", -1},
    {"COM2", -1},
    {"COM3", -1},
    {"COM4", -1},
    {"LPT1", -1},
    {"LPT2", -1},
    {"LPT3", -1},
    {"LPT4", -1},
    {"NUL", -1},
    {"AUX", -1},
    {"LINE", -1},
}};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The device word that `name` stands for, and the part of it that is kept.
std::pair<const DeviceWord*, std::string_view> match_device_word(std::string_view name) {
  std::size_t period = name.rfind('.');
  std::string_view stem = period == std::string_view::npos ? name : name.substr(0, period);
  bool has_extension = period != std::string_view::npos && period + 1 < name.size();
  const DeviceWord* match = nullptr;
  for (const DeviceWord& word : device_words) {
    if (equal_ignoring_case(stem, word.word)) match = &word;
  }
  if (match == nullptr) return {nullptr, {}};
  if (has_extension) {
    // With an extension, the words that begin with E, L or U (ERR, LINE,
    // LPT1 to LPT4, USER), like CONOUT$ and CONIN$, name ordinary files, so
    // that names such as err.log or user.txt stay files; of the seventeen
    // words, the first letter picks out exactly those seven.
    char first = static_cast<char>(std::toupper(static_cast<unsigned char>(stem.front())));
    if (first == 'E' || first == 'L' || first == 'U') return {nullptr, {}};
    if (match->word == "CONOUT$" || match->word == "CONIN$") return {nullptr, {}};
  }
  return {match, stem};
}

// The parts of `path` between its slashes, without the empty ones and ".".
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

std::string joined_path(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) {
    path += '/';
    path += part;
  }
  return path.empty() ? "/" : path;
}

// The folder that ".." after `link` (a symbolic link) leads to, as the system
// takes it: the folder above the link's target. Nothing when the system
// would refuse the ".." (a dangling link, a loop, a link to a file).
std::optional<std::vector<std::string>> parts_of_link_target(const std::string& link) {
  const std::optional<std::string> target = platform::real_path(link);
  if (!target) return std::nullopt;
  const std::optional<platform::FileStatus> status = platform::file_status(*target);
  if (!status || status->kind != platform::FileStatus::Kind::directory) return std::nullopt;
  std::vector<std::string> parts;
  for (std::string_view part : path_components(*target)) parts.emplace_back(part);
  return parts;
}

// An absolute path without "." components and repeated slashes, and with
// each ".." taken where the system takes it: it cancels the component before
// it, by the text alone, unless that component is a symbolic link; then it
// leads to the folder above the link's target, and the path goes on from
// there. Only a ".." after a link asks the file system anything, so that
// every other name stays as its text makes it. A ".." that the system would
// refuse stays with the rest of the path as written, for the open to give the
// system's own answer. ".." at the root stays at the root.
std::string resolve_path(std::string_view absolute) {
  const std::vector<std::string_view> components = path_components(absolute);
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (components[i] != "..") {
      parts.emplace_back(components[i]);
      continue;
    }
    if (parts.empty()) continue;
    const std::string before = joined_path(parts);
    if (platform::link_target(before)) {
      std::optional<std::vector<std::string>> target = parts_of_link_target(before);
      if (!target) {
        std::string path = before;
        for (std::size_t j = i; j < components.size(); ++j) {
          path += '/';
          path += components[j];
        }
        if (absolute.back() == '/') path += '/';
        return path;
      }
      parts = std::move(*target);
      if (parts.empty()) continue;
    }
    parts.pop_back();
  }
  std::string path = joined_path(parts);
  if (absolute.back() == '/' && path != "/") path += '/';
  return path;
}

}  // namespace

ChannelName resolve_channel_name(std::string_view text,
                                 const std::optional<std::string>& working_directory) {
  const std::string_view name = trim_name(text.substr(0, std::min(text.size(), channel_name_limit)));
  if (name.empty()) return {};

  auto [device, kept] = match_device_word(name);
  if (device != nullptr) return {std::string(kept), device};

  std::string absolute;
  if (name.front() == '/') {
    absolute = name;
  } else if (working_directory) {
    absolute = *working_directory + "/";
    absolute += name;
  } else {
    return {std::string(name), nullptr};
  }
  std::string path = resolve_path(absolute);
  if (path.size() > channel_name_limit) return {std::string(name), nullptr};
  return {std::move(path), nullptr};
}

std::string_view trim_name(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  text = first == std::string_view::npos ? std::string_view{} : text.substr(first);
  const std::size_t last = text.find_last_not_of(std::string_view(" \0", 2));
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

}  // namespace adasmooth
