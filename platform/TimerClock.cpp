// The timers' clock, alone in its file: a test program links its own clock
// in its place (tests/testlib/seams), so the plug-in carries no switch for it.
#include "platform/Clock.h"
#include "platform/Timer.h"

namespace platform {

int64_t TimerClock() { return MonotonicMilliseconds(); }

}  // namespace platform
