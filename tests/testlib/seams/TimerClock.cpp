// platform::TimerClock of the test programs: MonotonicMilliseconds, or the
// clock a test set.
#include <atomic>

#include "platform/Clock.h"
#include "platform/Timer.h"
#include "tests/testlib/PluginSeams.h"

namespace {

std::atomic<int64_t (*)()> g_clock{nullptr};

}  // namespace

namespace platform {

int64_t TimerClock() {
  int64_t (*clock)() = g_clock.load();
  return clock ? clock() : MonotonicMilliseconds();
}

}  // namespace platform

void testlib::SetTimerClock(int64_t (*clock)()) { g_clock.store(clock); }
