// The device words' devices: printers, serial lines and the null device by their paths.
#include "platform/devices.h"

#include <array>
#include <utility>

namespace adasmooth::platform {

namespace {

// AUX is the first serial line and LINE the first printer, as PRN is.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> devices{{
    {"PRN", "/dev/lp0"},
    {"COM1", "/dev/ttyS0"},
    {"COM2", "/dev/ttyS1"},
    {"COM3", "/dev/ttyS2"},
    {"COM4", "/dev/ttyS3"},
    {"LPT1", "/dev/lp0"},
    {"LPT2", "/dev/lp1"},
    {"LPT3", "/dev/lp2"},
    {"LPT4", "/dev/lp3"},
    {"NUL", "/dev/null"},
    {"AUX", "/dev/ttyS0"},
    {"LINE", "/dev/lp0"},
}};

}  // namespace

std::string_view device_path(std::string_view word) {
  for (const auto& [name, path] : devices) {
    if (name == word) return path;
  }
  return {};
}

}  // namespace adasmooth::platform
