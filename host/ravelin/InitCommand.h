#pragma once
// `ravelin init DIR`: a home folder ready for `ravelin check`, laid out as
// the mail filter's folder after unpacking the release: DIR/plugins/ with
// the plug-in Sconce.so, the default IP exception list (private and
// loopback ranges, which must not be sent to the blacklists) and a
// Sconce.ini with the default settings. Files that are there already are
// kept.
#include <string>

namespace ravelin {

// 0 done, 1 a file could not be written or the plug-in was not found.
int RunInit(const std::string& home);

// Where the plug-in is found for a new home: $RAVELIN_PLUGIN, else beside
// the program (plugins/Sconce.so, the build tree), else the installed
// copy (../lib/ravelin/plugins/Sconce.so from the program's folder).
std::string FindPluginLibrary();

}  // namespace ravelin
