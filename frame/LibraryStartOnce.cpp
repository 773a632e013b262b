// The library start, run once on the first export call (never while the
// system loader holds its lock). Alone in its file: a test program links a
// start of its own in its place (tests/testlib/seams).
#include "frame/LibraryStart.h"

#include <mutex>

namespace frame {

namespace {

std::once_flag g_startOnce;

}  // namespace

void EnsureLibraryStarted() noexcept {
  try {
    std::call_once(g_startOnce, [] { RunLibraryStart(); });
  } catch (...) {
    // RunLibraryStart catches its own errors; this only guards call_once.
  }
}

}  // namespace frame
