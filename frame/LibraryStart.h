#pragma once
// Library start and end. The start runs lazily, once, on the first call of
// an export (never while the system loader holds its lock), in this order:
// the call timer starts; the frame's settings file object is created and a
// pending settings update is applied to it; PluginLog is created with its
// level and expiry from "Settings"; ElapsedText switches to its long form;
// then the library block creates the plug-in object into SpamPlugin.
// The end (static destruction at unload) closes and destroys PluginLog and
// the settings object; the plug-in object is never destroyed by the library.
#include <string>

namespace frame {

class TSpamPlugin;

// The library block, defined by the filter: creates the one plug-in object.
TSpamPlugin* CreatePluginObject();

// Runs the library start unless it has run; thread-safe; never throws.
void EnsureLibraryStarted() noexcept;
// The start itself, as EnsureLibraryStarted runs it once; catches its own
// errors.
void RunLibraryStart();

// Full path of the plug-in library, file name spelt as on disk.
std::string LibraryPath();

// EnsureLibraryStarted and LibraryPath are defined alone in files of their
// own (LibraryStartOnce.cpp, LibraryPath.cpp): a test program that links the
// frame directly links its own in their place (tests/testlib/seams), with a
// path of its choosing and a start that installs nothing, so the plug-in
// itself carries no switch for them.

}  // namespace frame
