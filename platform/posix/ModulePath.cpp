// The host's executable from /proc/self/exe, this library from the dynamic
// loader's record of the object that holds this function.
#include "platform/ModulePath.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/Files.h"

namespace platform {

namespace {

std::string ExecutablePath() {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string LibraryPath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&LibraryPath), &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0') {
    return ExecutablePath();  // linked into the program itself
  }
  char* full = ::realpath(info.dli_fname, nullptr);
  if (full == nullptr) return info.dli_fname;
  std::string path(full);
  ::free(full);
  return path;
}

}  // namespace

std::string ModuleFileName(Module which) {
  if (which == Module::ThisLibrary) {
    // A loaded library stays where it was loaded from; the filter asks for its
    // path on every settings load, and resolving it walks every link of it.
    static const std::string library = [] {
      const std::string path = LibraryPath();
      return path.empty() ? path : ResolveFileName(path);
    }();
    return library;
  }
  const std::string path = ExecutablePath();
  return path.empty() ? path : ResolveFileName(path);
}

}  // namespace platform
