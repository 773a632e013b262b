#pragma once
// The system's IP Helper library, loaded at run time on first use and kept
// until UnloadIpHelper (when the plug-in is unloaded). On POSIX there is no
// library: it counts as loaded.

namespace dns {

// True when the library is loaded (at once if it already is); false when it
// cannot be loaded. Loads "IPHLPAPI.DLL" and looks up "GetNetworkParams".
bool LoadIpHelper();
// Releases the library and clears the handle. For the library's unload (not
// from DllMain at process exit, and never while a lookup runs).
void UnloadIpHelper();

}  // namespace dns
