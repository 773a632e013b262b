// POSIX loading of the plug-in (native builds).
#include <dlfcn.h>

#include "host/common/PluginLibrary.h"

namespace hostcommon {

// Load also starts with Unload, so a failed load leaves the object empty instead of holding the
// previous plug-in.
PluginLibrary::~PluginLibrary() { Unload(); }

std::string PluginLibrary::FileName() { return "Sconce.so"; }

char PluginLibrary::PathSeparator() { return '/'; }

bool PluginLibrary::Load(const std::string& path, std::string& error) {
  Unload();
  // RTLD_NOW makes an unresolved symbol fail here, with a text from dlerror, rather than at its
  // first call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* text = dlerror();
    error = text ? text : "dlopen failed";
    return false;
  }
  // The base address of the image, found through any of its exports.
  if (void* any = dlsym(handle_, "GetSpamCheckPluginInfo")) {
    Dl_info info{};
    if (dladdr(any, &info)) base_ = info.dli_fbase;
  }
  return true;
}

void* PluginLibrary::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

bool PluginLibrary::Contains(const void* address) const {
  if (!handle_ || !address || !base_) return false;
  Dl_info info{};
  // dladdr succeeds for an address in any loaded image, so only the equal base ties it to this
  // one.
  return dladdr(address, &info) && info.dli_fbase == base_;
}

void PluginLibrary::Unload() {
  if (handle_) dlclose(handle_);
  // Cleared so that a second Unload does nothing.
  handle_ = nullptr;
  base_ = nullptr;
}

void UseBinaryOutput() {}

}  // namespace hostcommon
