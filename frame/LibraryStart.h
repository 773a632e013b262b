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

// Full path of the plug-in library, file name spelt as on disk.
std::string LibraryPath();

// For tests in a program that links the frame directly: the library path to
// use instead of the module's own, and a start that installs nothing (the
// test then sets the globals itself). Must be called before the first export.
void SetLibraryPathForTesting(const std::string& path);
void SuppressLibraryStartForTesting();

}  // namespace frame
