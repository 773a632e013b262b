// POSIX has no message loop to deliver timer events: they arrive only through
// DeliverDueTimers on the creating thread, so the platform part has nothing
// to arm.
#include "platform/TimerState.h"

namespace platform::timer_detail {

void Attach(const std::shared_ptr<Timer::State>&) {}
void Update(const std::shared_ptr<Timer::State>&) {}
void Detach(const std::shared_ptr<Timer::State>&) {}

}  // namespace platform::timer_detail
