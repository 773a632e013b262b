#pragma once
// The shared state of one timer, seen by the common part (platform/Timer.cpp)
// and the platform part (platform/<plat>/Timer.cpp). Not for other users.
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Timer.h"

namespace platform {

struct Timer::State {
  std::mutex mutex;
  const std::thread::id owner = std::this_thread::get_id();
  int64_t interval = 1000;
  bool enabled = false;
  int64_t start = 0;     // timer clock when the count started
  bool alive = true;     // false once the Timer is destroyed
  bool running = false;  // the event is running
  Event event;
  void* native = nullptr;  // the platform part's handle (the window on Windows)

  // Milliseconds until the event is due (0 when due now); -1 when it never
  // is. Called with mutex held.
  int64_t RemainingLocked(int64_t now) const;
};

namespace timer_detail {

// Runs the event when it is due; true when it ran. Owner thread only.
bool DeliverIfDue(const std::shared_ptr<Timer::State>& state);

// The platform part. Attach runs on the owner thread when the timer is
// created, Update after any change (on any thread), Detach when the timer is
// destroyed (on any thread; alive is already false).
void Attach(const std::shared_ptr<Timer::State>& state);
void Update(const std::shared_ptr<Timer::State>& state);
void Detach(const std::shared_ptr<Timer::State>& state);

}  // namespace timer_detail
}  // namespace platform
