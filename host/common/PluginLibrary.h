#pragma once
// Loads the plug-in library from a plugins folder and finds its exports, as
// the mail filter does (LoadLibrary on Windows, dlopen elsewhere).
#include <string>

namespace hostcommon {

class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // The plug-in's file name in a plugins folder: "Sconce.dll" or "Sconce.so".
  static std::string FileName();
  static char PathSeparator();

  // False with a readable error text when the library cannot be loaded.
  bool Load(const std::string& path, std::string& error);
  // Address of an export, or null.
  void* Symbol(const char* name) const;
  // True when the address lies inside the loaded library's image.
  bool Contains(const void* address) const;
  // Unloads the library (its static destructors run then or at exit).
  void Unload();

 private:
  void* handle_ = nullptr;
  const void* base_ = nullptr;
};

// Makes stdout write "\n" as it is (Windows would write CR LF), so that the
// output reads the same on every platform.
void UseBinaryOutput();

}  // namespace hostcommon
