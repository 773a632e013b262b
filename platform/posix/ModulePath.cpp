// The host's executable from /proc/self/exe, this library from the dynamic
// loader's record of the object that holds this function (the path it was
// loaded by, not the target of a symbolic link).
#include "platform/ModulePath.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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

// The folder the process runs in, empty when it cannot be read.
std::string CurrentFolder() {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

// The path the library was loaded by, made absolute but not resolved: a
// symbolic link in a plugins folder keeps its files beside the link, not
// beside its target.
std::string LibraryPath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&LibraryPath), &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0') {
    return ExecutablePath();  // linked into the program itself
  }
  std::string path(info.dli_fname);
  if (path[0] == '/') return path;
  while (path.rfind("./", 0) == 0) path.erase(0, 2);
  const std::string folder = CurrentFolder();
  if (folder.empty()) return path;
  return folder.back() == '/' ? folder + path : folder + "/" + path;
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
