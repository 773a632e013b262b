// frame::LibraryPath of the test programs: the module's own path, or the one
// a test set.
#include <string>

#include "frame/LibraryStart.h"
#include "platform/ModulePath.h"
#include "tests/testlib/PluginSeams.h"

namespace {

std::string& PathOverride() {
  static std::string path;
  return path;
}

}  // namespace

namespace frame {

std::string LibraryPath() {
  const std::string& path = PathOverride();
  return path.empty() ? platform::ModuleFileName(platform::Module::ThisLibrary) : path;
}

}  // namespace frame

void testlib::SetLibraryPath(const std::string& path) { PathOverride() = path; }
