// The active calls through the C library's backtrace.
#include "platform/call_stack.h"

#include <execinfo.h>

#include <algorithm>
#include <cstdlib>

namespace adasmooth::platform {

std::string call_stack(int max_lines, int skip) {
  constexpr int max_frames = 64;
  void* frames[max_frames];
  int count = ::backtrace(frames, max_frames);
  if (count <= skip) return {};
  int first = skip;
  int last = std::min(count, skip + max_lines);
  char** names = ::backtrace_symbols(frames + first, last - first);
  std::string lines;
  for (int i = first; i < last; ++i) {
    lines += "  #";
    lines += std::to_string(i - first);
    lines += ' ';
    lines += names != nullptr ? names[i - first] : "?";
    lines += '\n';
  }
  std::free(names);
  return lines;
}

}  // namespace adasmooth::platform
