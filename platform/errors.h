// System error codes as the program meets them: their texts, and the code for a handle that is not open.
//
// Calls the system directly, not through the table of system_calls.h: an
// error's text is asked of the C library, which cannot fail for a code it got.
#pragma once

#include <string>

namespace adasmooth::platform {

// The system's own text for an error code; empty when it has none.
std::string error_text(int error);

// The system's error code for an operation on a handle that is not open, for a
// channel that refuses such an operation as the system would (and reports the
// system's text for it).
int closed_handle_error();

// The program's own code for a socket that an open was asked to take (a code
// that no system error has), whose text says that it is a socket.
int socket_error();

}  // namespace adasmooth::platform
