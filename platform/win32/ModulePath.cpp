#include "platform/ModulePath.h"

#include <windows.h>

#include "platform/Files.h"

namespace platform {

namespace {

HMODULE ThisModule() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&ThisModule), &module)) {
    return nullptr;
  }
  return module;
}

std::string ReadModuleFileName(Module which) {
  HMODULE module = which == Module::HostExecutable ? nullptr : ThisModule();
  if (which == Module::ThisLibrary && module == nullptr) return std::string();
  // MAX_PATH + 1 is the classic size; a longer path (long-path aware
  // folders) is read with a larger buffer instead of being cut.
  std::string buffer(MAX_PATH + 1, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    if (buffer.size() >= 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return ResolveFileName(buffer);
}

}  // namespace

std::string ModuleFileName(Module which) {
  if (which == Module::ThisLibrary) {
    // A loaded library stays where it was loaded from; the filter asks for its
    // path on every settings load.
    static const std::string library = ReadModuleFileName(Module::ThisLibrary);
    return library;
  }
  return ReadModuleFileName(which);
}

}  // namespace platform
