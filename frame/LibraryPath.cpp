// The plug-in library's path, alone in its file: a test program that links
// the frame directly links a path of its own in its place
// (tests/testlib/seams).
#include "frame/LibraryStart.h"
#include "platform/ModulePath.h"

namespace frame {

std::string LibraryPath() { return platform::ModuleFileName(platform::Module::ThisLibrary); }

}  // namespace frame
