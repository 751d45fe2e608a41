// System error codes on POSIX: the GNU text of a code, and EBADF.
#include "platform/errors.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace adasmooth::platform {

std::string error_text(int error) {
  char buffer[256];
  // The GNU strerror_r: returns the text, in `buffer` or in static storage.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  std::string_view view = text != nullptr ? text : "";
  if (view.empty() || view.starts_with("Unknown error")) return {};
  return std::string(view);
}

int closed_handle_error() { return EBADF; }

}  // namespace adasmooth::platform
