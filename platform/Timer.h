#pragma once
// Timers whose events run on the thread that created them. The count runs
// on the timer clock (TimerClock); an event is due once Interval
// milliseconds have passed since the count started.
//
// Windows: each timer has a message-only window with a system timer, so the
// creating thread's message loop delivers the events. POSIX has no message
// loop: the events are delivered when the creating thread calls
// DeliverDueTimers (the plug-in does so from the host's calls). Both
// platforms deliver due events from DeliverDueTimers, which is also how the
// tests drive them with a clock of their own.
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class Timer {
 public:
  using Event = std::function<void()>;

  // Disabled, interval 1000 ms, no event.
  Timer();
  // No event runs after the destructor has returned (when it runs on the
  // creating thread; from another thread an event already running finishes).
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Milliseconds between events; 0 or less means no events. A different
  // value restarts the count; the value it already has changes nothing.
  void SetInterval(int64_t milliseconds);
  int64_t Interval() const;
  // Enabling starts the count; the state it already has changes nothing.
  void SetEnabled(bool enabled);
  bool Enabled() const;
  // The event. It never runs twice at once; an error it raises is dropped,
  // so it should catch its own.
  void SetOnTimer(Event event);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Runs the events of the calling thread's timers that are due, each at most
// once, and restarts their counts.
void DeliverDueTimers();

// The clock of every timer: MonotonicMilliseconds. It is defined alone in
// its own file, so that a test program can link a clock of its own in its
// place (tests/testlib/seams).
int64_t TimerClock();

}  // namespace platform
