// System error codes on POSIX: the GNU text of a code, EBADF, and the program's code for a socket.
#include "platform/errors.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace adasmooth::platform {

namespace {

// Below every system error code, which are all positive.
constexpr int socket_code = -1;

}  // namespace

std::string error_text(int error) {
  if (error == socket_code) return "Is a socket";
  char buffer[256];
  // The GNU strerror_r: returns the text, in `buffer` or in static storage.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  std::string_view view = text != nullptr ? text : "";
  if (view.empty() || view.starts_with("Unknown error")) return {};
  return std::string(view);
}

int closed_handle_error() { return EBADF; }

int socket_error() { return socket_code; }

}  // namespace adasmooth::platform
