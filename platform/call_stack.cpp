// The active calls through the C library's backtrace, named by the program's own functions.
#include "platform/call_stack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace adasmooth::platform {

namespace {

// The last component of a path: the module a nameless call lies in.
std::string_view base_name(const char* path) {
  std::string_view name(path != nullptr ? path : "");
  std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The function that holds `address`, demangled and without its parameter
// list, which only repeats what the name already tells a reader; or the module
// it lies in when the function has no exported name (a static function, a
// function of the C library).
std::string frame_name(void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0) return "??";
  if (info.dli_sname == nullptr) return "?? in " + std::string(base_name(info.dli_fname));
  int status = 0;
  char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
  std::free(demangled);
  // Cut at the parameter list, which opens at the first parenthesis outside
  // any template argument list ("f<g(int)>(...)").
  int depth = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    if (name[i] == '>') --depth;
    if (name[i] == '(' && depth == 0 && i > 0) {
      name.resize(i);
      break;
    }
  }
  return name;
}

}  // namespace

std::string call_stack(int max_lines, int skip) {
  constexpr int max_frames = 64;
  void* frames[max_frames];
  int count = ::backtrace(frames, max_frames);
  if (count <= skip) return {};
  int first = skip;
  int last = std::min(count, skip + max_lines);
  std::string lines;
  for (int i = first; i < last; ++i) {
    lines += "  #";
    lines += std::to_string(i - first);
    lines += ' ';
    // A return address points just past its call, which may be the first byte
    // of the next function: look up the byte before it.
    lines += frame_name(static_cast<char*>(frames[i]) - (i > 0 ? 1 : 0));
    lines += '\n';
  }
  return lines;
}

}  // namespace adasmooth::platform
