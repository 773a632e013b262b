// The maintenance timers: the count, what restarts it, and the thread that
// gets the events. Driven by a clock of the test's own; nothing sleeps.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/Timer.h"
#include "tests/testlib/PluginSeams.h"
#include "tests/unit/engine_TestSupport.h"

namespace {

using enginetest::FakeMilliseconds;

// Runs a platform timer against a fake clock, so that elapsed time is exact and no test waits.
// SetUp installs the clock before it creates the timer, with a handler that counts into events.
// Tests then set interval and enabled state, step the time and compare the count. Events arrive
// only inside DeliverDueTimers, so moving the clock alone fires nothing.
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeMilliseconds() = 5000;
    testlib::SetTimerClock(&enginetest::FakeClock);
    timer = std::make_unique<platform::Timer>();
    timer->SetOnTimer([this] { ++events; });
  }
  void TearDown() override {
    // The timer goes before the clock is reset, so it never lives under another clock than the one
    // it started with.
    timer.reset();
    testlib::SetTimerClock(nullptr);
  }
  void Advance(int64_t ms) {
    FakeMilliseconds() += ms;
    platform::DeliverDueTimers();
  }
  std::unique_ptr<platform::Timer> timer;
  int events = 0;
};

TEST_F(TimerTest, FiresOnceEachIntervalFromTheMomentItWasEnabled) {
  timer->SetInterval(1000);
  Advance(5000);
  EXPECT_EQ(events, 0) << "disabled";
  timer->SetEnabled(true);
  Advance(999);
  EXPECT_EQ(events, 0);
  Advance(1);
  EXPECT_EQ(events, 1);
  Advance(999);
  EXPECT_EQ(events, 1) << "the count restarts at the event";
  Advance(1);
  EXPECT_EQ(events, 2);
  // Many intervals without a delivery give one event, not a burst.
  Advance(10000);
  EXPECT_EQ(events, 3);
  // Time has not moved since the last delivery, so a backlog kept from the 10000 ms step would
  // show up here.
  platform::DeliverDueTimers();
  EXPECT_EQ(events, 3);
}

TEST_F(TimerTest, SettingTheSameValueAgainDoesNotRestartTheCount) {
  timer->SetInterval(1000);
  timer->SetEnabled(true);
  Advance(600);
  timer->SetInterval(1000);
  timer->SetEnabled(true);
  // 600 + 400 completes the 1000 ms from the first enabling; a restart at the repeated calls would
  // leave only 400 counted.
  Advance(400);
  EXPECT_EQ(events, 1);

  Advance(600);
  timer->SetInterval(2000);  // another value: the count starts again
  // The 600 ms before the change are dropped: 600 + 1400 would make 2000, yet the event needs 2000
  // from the change, 1400 + 600.
  Advance(1400);
  EXPECT_EQ(events, 1);
  Advance(600);
  EXPECT_EQ(events, 2);
}

TEST_F(TimerTest, DisablingStopsAndEnablingStartsAFreshCount) {
  timer->SetInterval(1000);
  timer->SetEnabled(true);
  Advance(900);
  timer->SetEnabled(false);
  Advance(5000);
  EXPECT_EQ(events, 0);
  EXPECT_FALSE(timer->Enabled());
  timer->SetEnabled(true);
  Advance(900);
  EXPECT_EQ(events, 0);
  Advance(100);
  EXPECT_EQ(events, 1);
}

TEST_F(TimerTest, AnIntervalOfZeroOrLessNeverFires) {
  for (int64_t interval : {int64_t{0}, int64_t{-60000}}) {
    timer->SetInterval(interval);
    timer->SetEnabled(true);
    Advance(1000000);
    EXPECT_EQ(events, 0) << interval;
  }
  // The negative value is kept as given, not clamped to zero.
  EXPECT_EQ(timer->Interval(), -60000);
}

TEST_F(TimerTest, LongIntervalsDoNotOverflow) {
  // 50 000 minutes, beyond what a 32-bit millisecond count holds.
  const int64_t interval = int64_t{50000} * 60000;
  timer->SetInterval(interval);
  timer->SetEnabled(true);
  Advance(interval - 1);
  EXPECT_EQ(events, 0);
  Advance(1);
  EXPECT_EQ(events, 1);
}

TEST_F(TimerTest, EventsComeOnlyOnTheCreatingThread) {
  timer->SetInterval(1000);
  timer->SetEnabled(true);
  // The clock is moved directly because Advance would also deliver on this thread.
  FakeMilliseconds() += 1000;
  std::thread other([] { platform::DeliverDueTimers(); });
  other.join();
  EXPECT_EQ(events, 0);
  platform::DeliverDueTimers();
  EXPECT_EQ(events, 1);
}

TEST_F(TimerTest, SettingsChangedOnAnotherThreadTakeEffect) {
  std::thread other([this] {
    timer->SetInterval(3000);
    timer->SetEnabled(true);
  });
  other.join();
  Advance(2999);
  EXPECT_EQ(events, 0);
  Advance(1);
  EXPECT_EQ(events, 1);
}

TEST_F(TimerTest, AnEventMayChangeOrDestroyItsOwnTimer) {
  timer->SetInterval(1000);
  timer->SetEnabled(true);
  timer->SetOnTimer([this] {
    ++events;
    timer->SetEnabled(false);
  });
  Advance(1000);
  Advance(1000);
  EXPECT_EQ(events, 1);

  timer->SetOnTimer([this] {
    ++events;
    timer.reset();
  });
  // The handler destroys the timer while its event is being delivered, so the delivery must not
  // touch the timer after the handler returns.
  timer->SetEnabled(true);
  Advance(1000);
  EXPECT_EQ(events, 2);
  EXPECT_EQ(timer, nullptr);
  Advance(1000);
  EXPECT_EQ(events, 2);
}

TEST_F(TimerTest, AFailingEventIsDroppedAndTheTimerGoesOn) {
  timer->SetInterval(1000);
  timer->SetEnabled(true);
  timer->SetOnTimer([this] {
    ++events;
    throw std::runtime_error("event failed");
  });
  // The exception must stay inside DeliverDueTimers, and the count must restart for the second
  // step to give another event.
  Advance(1000);
  Advance(1000);
  EXPECT_EQ(events, 2);
}

TEST_F(TimerTest, ADestroyedTimerDeliversNothing) {
  timer->SetInterval(1000);
  timer->SetEnabled(true);
  timer.reset();
  Advance(5000);
  EXPECT_EQ(events, 0);
}

}  // namespace
