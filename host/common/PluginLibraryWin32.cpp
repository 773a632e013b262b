// Windows loading of the plug-in.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "host/common/PluginLibrary.h"
#include "host/common/SystemErrorWin32.h"

namespace hostcommon {

PluginLibrary::~PluginLibrary() { Unload(); }

std::string PluginLibrary::FileName() { return "Sconce.dll"; }

char PluginLibrary::PathSeparator() { return '\\'; }

bool PluginLibrary::Load(const std::string& path, std::string& error) {
  Unload();
  // The flag makes Windows look for the plug-in's own dependencies in the folder of path rather
  // than in the host program's.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    // Taken at once, because a later system call could overwrite the thread's last error.
    const DWORD code = GetLastError();
    const std::string message = SystemErrorText(code);
    error = "LoadLibrary failed (error " + std::to_string(code) + ")" + (message.empty() ? "" : ": " + message);
    return false;
  }
  handle_ = module;
  // A module handle from this call is the address the image is loaded at, which Contains relies
  // on.
  base_ = module;
  return true;
}

void* PluginLibrary::Symbol(const char* name) const {
  if (!handle_) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

bool PluginLibrary::Contains(const void* address) const {
  if (!handle_ || !address) return false;
  MEMORY_BASIC_INFORMATION info{};
  if (!VirtualQuery(address, &info, sizeof info)) return false;
  // Pages of one image share its load address as their allocation base, wherever in the image the
  // address lies.
  return info.AllocationBase == base_;
}

void PluginLibrary::Unload() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
  base_ = nullptr;
}

// In text mode the C runtime would write each "\n" as "\r\n".
void UseBinaryOutput() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace hostcommon
