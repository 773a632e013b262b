#pragma once
// What a test program changes in the plug-in's code that it links directly:
// the library path, the library start and the timers' clock. The plug-in
// carries no switch for them; the test programs link the definitions of
// tests/testlib/seams in place of the plug-in's own (LibraryPath,
// EnsureLibraryStarted, TimerClock), which behave as the plug-in's own until
// a test changes them.
#include <cstdint>
#include <string>

namespace testlib {

// The path frame::LibraryPath answers instead of the module's own; empty
// gives the module's own again.
void SetLibraryPath(const std::string& path);
// From now on the library start installs nothing (the test then sets the
// frame's globals itself). Call it before the first export.
void SuppressLibraryStart();
// The clock of every timer; null gives MonotonicMilliseconds again.
void SetTimerClock(int64_t (*clock)());

}  // namespace testlib
