#include "platform/Timer.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/TimerState.h"

namespace platform {

namespace {

// Every live timer, so that DeliverDueTimers finds those of its thread.
std::mutex g_registryMutex;
std::vector<std::weak_ptr<Timer::State>>& Registry() {
  static std::vector<std::weak_ptr<Timer::State>> registry;
  return registry;
}

}  // namespace

int64_t Timer::State::RemainingLocked(int64_t now) const {
  if (!alive || !enabled || interval <= 0) return -1;
  const int64_t elapsed = now - start;
  // With start 5000 and interval 1000, now 5400 gives 600 and now 6000 or later gives 0, so
  // lateness is never confused with -1.
  return elapsed >= interval ? 0 : interval - elapsed;
}

Timer::Timer() : state_(std::make_shared<State>()) {
  {
    std::lock_guard<std::mutex> guard(g_registryMutex);
    auto& registry = Registry();
    // Expired entries are dropped only here, when another timer is created.
    registry.erase(
        std::remove_if(registry.begin(), registry.end(), [](const std::weak_ptr<State>& s) { return s.expired(); }),
        registry.end());
    registry.push_back(state_);
  }
  timer_detail::Attach(state_);
}

Timer::~Timer() {
  {
    // A delivery that takes the mutex after this finds alive false and returns; one already past
    // its check runs its own copy of the event.
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->alive = false;
    state_->enabled = false;
    state_->event = nullptr;
  }
  try {
    timer_detail::Detach(state_);
  } catch (...) {
  }
}

void Timer::SetInterval(int64_t milliseconds) {
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (state_->interval == milliseconds) return;
    state_->interval = milliseconds;
    state_->start = TimerClock();
  }
  timer_detail::Update(state_);
}

int64_t Timer::Interval() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->interval;
}

void Timer::SetEnabled(bool enabled) {
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (state_->enabled == enabled) return;
    state_->enabled = enabled;
    if (enabled) state_->start = TimerClock();
  }
  timer_detail::Update(state_);
}

bool Timer::Enabled() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->enabled;
}

void Timer::SetOnTimer(Event event) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->event = std::move(event);
}

namespace timer_detail {

bool DeliverIfDue(const std::shared_ptr<Timer::State>& state) {
  Timer::Event event;
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    // running also turns away an event that calls DeliverDueTimers itself.
    if (state->owner != std::this_thread::get_id() || state->running) return false;
    const int64_t now = TimerClock();
    if (state->RemainingLocked(now) != 0 || !state->event) return false;
    // Counting from now means missed periods are not made up: at interval 1000, a call 3500 ms
    // after start runs one event, the next due 1000 ms later.
    state->start = now;
    state->running = true;
    event = state->event;  // a copy: the event may replace itself or destroy the timer
  }
  try {
    // The mutex is free here, since an event may call SetInterval or SetEnabled, which lock it.
    event();
  } catch (...) {
  }
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    state->running = false;
  }
  Update(state);
  return true;
}

}  // namespace timer_detail

void DeliverDueTimers() {
  // Strong references keep the states valid while events destroy timers. Events run after the
  // registry mutex is released because creating a timer locks it.
  std::vector<std::shared_ptr<Timer::State>> mine;
  {
    std::lock_guard<std::mutex> guard(g_registryMutex);
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& weak : Registry())
      if (auto state = weak.lock())
        if (state->owner == self) mine.push_back(std::move(state));
  }
  for (const auto& state : mine) timer_detail::DeliverIfDue(state);
}

}  // namespace platform
