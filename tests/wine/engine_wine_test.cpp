// Windows only: timer events through the creating thread's message loop
// (real time, short intervals, bounded waits), and settings or list files
// that another program holds open without sharing.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Timer.h"
#include "tests/testlib/PluginSeams.h"
#include "tests/unit/engine_TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// Pumps this thread's messages until done() or about five seconds passed.
template <class Done>
bool PumpUntil(Done done) {
  const ULONGLONG end = GetTickCount64() + 5000;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    // With no handles to wait for, this sleeps until a message arrives or the rest of the five
    // seconds is over: 1200 ms in, it waits at most 3800. The check above keeps the rest above
    // zero, so the unsigned subtraction cannot wrap.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    MSG msg;
    // The queue must be emptied before the next wait, which wakes for new input only and not for
    // messages an earlier call has already seen.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return true;
}

// Dispatches what is queued now and returns without waiting, so callers sleep first if something
// may still arrive.
void PumpPending() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

TEST(TimerMessageLoop, EventsArriveThroughTheCreatingThreadsLoop) {
  testlib::SetTimerClock(nullptr);
  const DWORD self = GetCurrentThreadId();
  std::atomic<int> events{0};
  std::atomic<bool> otherThread{false};
  platform::Timer timer;
  timer.SetOnTimer([&] {
    ++events;
    if (GetCurrentThreadId() != self) otherThread = true;
  });
  timer.SetInterval(30);
  timer.SetEnabled(true);
  // Two events, not one, show that the timer repeats.
  EXPECT_TRUE(PumpUntil([&] { return events >= 2; }));
  EXPECT_FALSE(otherThread);
  timer.SetEnabled(false);
  // An event already queued when the timer was disabled is let through before the count is taken.
  // The sleep then spans three intervals of 30 ms, so a timer still running would raise the count.
  PumpPending();
  const int stopped = events;
  Sleep(100);
  PumpPending();
  EXPECT_EQ(events, stopped) << "no event after disabling";
}

TEST(TimerMessageLoop, EnabledFromAnotherThreadStillFiresOnTheCreatingThread) {
  testlib::SetTimerClock(nullptr);
  const DWORD self = GetCurrentThreadId();
  std::atomic<int> events{0};
  std::atomic<DWORD> eventThread{0};
  platform::Timer timer;
  timer.SetOnTimer([&] {
    // Stored before the count goes up, so whoever sees the count at 1 also sees the thread id.
    eventThread = GetCurrentThreadId();
    ++events;
  });
  std::thread other([&] {
    timer.SetInterval(30);
    timer.SetEnabled(true);
  });
  // The enabling thread has ended before any message is pumped, so the event cannot depend on it.
  other.join();
  EXPECT_TRUE(PumpUntil([&] { return events >= 1; }));
  EXPECT_EQ(eventThread, self);
}

TEST(TimerMessageLoop, ATimerDestroyedOnAnotherThreadDeliversNothing) {
  testlib::SetTimerClock(nullptr);
  std::atomic<int> events{0};
  auto timer = std::make_unique<platform::Timer>();
  timer->SetOnTimer([&] { ++events; });
  timer->SetInterval(30);
  timer->SetEnabled(true);
  std::thread other([&] { timer.reset(); });
  other.join();
  // Nothing is pumped during the sleep: a leftover timer message would wait in this thread's queue
  // for the next line to deliver it.
  Sleep(100);
  PumpPending();
  EXPECT_EQ(events, 0);
}

// A file held open without sharing, as an editor or a virus scanner may.
class HeldOpen {
 public:
  // Share mode 0 makes every other open of the file fail until the handle closes, the test's own
  // reads included. The file must exist already.
  explicit HeldOpen(const std::string& path)
      : handle_(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldOpen() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool Ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

class HeldFiles : public enginetest::EngineTest {};

TEST_F(HeldFiles, ASettingsFileThatCannotBeReadChangesNothing) {
  folder.Write("Sconce.ini", "[Main]\r\nSpamProb=70\r\n[MailDNS]\r\nMailDNS0=zone1\r\n");
  Create();
  // Read before the file is held, as this read would fail too.
  const std::string before = folder.Read("Sconce.ini");
  {
    HeldOpen held(folder.File("Sconce.ini"));
    ASSERT_TRUE(held.Ok());
    EXPECT_THROW(filter->LoadSettings(), std::runtime_error);
    EXPECT_EQ(filter->SpamProb, 70);
    EXPECT_EQ(filter->IpServers, (Lines{"zone1"}));
    EXPECT_THROW(filter->MessageDone(1), std::runtime_error);
    // The failed call must not leave the filter marked as busy.
    EXPECT_FALSE(filter->Busy);
  }
  EXPECT_EQ(folder.Read("Sconce.ini"), before);
}

TEST_F(HeldFiles, AListFileThatCannotBeReadIsNotWiped) {
  folder.Write("Sconce-include.txt", "kept.example\r\n");
  {
    HeldOpen held(folder.File("Sconce-include.txt"));
    ASSERT_TRUE(held.Ok());
    // Created while the file is held, so the list starts empty in memory although the file has an
    // entry.
    Create();
    EXPECT_TRUE(filter->IncludeDomains.empty());
    EXPECT_NO_THROW(filter->SaveSettings());
  }
  // The harder case: the file can be written again and the list in memory is still empty, yet
  // saving must not replace the entry with nothing.
  filter->SaveSettings();
  EXPECT_EQ(folder.Read("Sconce-include.txt"), "kept.example\r\n");
  filter->LoadSettings();
  EXPECT_EQ(filter->IncludeDomains, (Lines{"kept.example"}));
}

}  // namespace
