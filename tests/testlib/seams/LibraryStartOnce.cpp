// frame::EnsureLibraryStarted of the test programs: the plug-in's start, run
// once, unless a test suppressed it first.
#include <atomic>
#include <mutex>

#include "frame/LibraryStart.h"
#include "tests/testlib/PluginSeams.h"

namespace {

std::once_flag g_startOnce;
std::atomic<bool> g_suppressStart{false};

}  // namespace

namespace frame {

void EnsureLibraryStarted() noexcept {
  try {
    std::call_once(g_startOnce, [] {
      if (!g_suppressStart.load()) RunLibraryStart();
    });
  } catch (...) {
  }
}

}  // namespace frame

void testlib::SuppressLibraryStart() { g_suppressStart.store(true); }
