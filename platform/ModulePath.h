#pragma once
// Full paths of the running program and of the loaded plug-in library.
#include <string>

namespace platform {

enum class Module { HostExecutable, ThisLibrary };

// Full path of the host's executable or of this library, with the file name
// spelled as it is on disk. Empty when the system cannot tell.
std::string ModuleFileName(Module which);

}  // namespace platform
