// The cancel of the socket waits: from another thread or a signal handler
// it ends a wait under way at once, whichever kind; what has arrived is
// still read; it lasts until resumed. The Windows DLL has no cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/UdpClient.h"
#include "platform/WaitCancel.h"

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

namespace {

using platform::UdpEndpoint;
using platform::UdpSocket;

#if !defined(_WIN32)

struct Resumed {
  ~Resumed() { platform::ResumeWaits(); }
};

void CancelOnSignal(int) { platform::CancelWaits(); }

// Runs wait (which waits 30 s unless cut short) while cancel is triggered
// after 100 ms; the milliseconds the wait took, -1 when it did not end with
// the cancel's error.
int64_t CutShort(const std::function<void()>& wait, const std::function<void()>& trigger) {
  std::thread cancel([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    trigger();
  });
  const int64_t start = platform::MonotonicMilliseconds();
  int64_t took = -1;
  try {
    wait();
  } catch (const platform::SocketError& e) {
    if (platform::IsWaitCancelled(e)) took = platform::MonotonicMilliseconds() - start;
  }
  cancel.join();
  platform::ResumeWaits();
  return took;
}

TEST(WaitCancel, EndsEveryKindOfWaitFromAThreadOrASignalHandler) {
  const Resumed resumed;
  UdpSocket quiet;
  quiet.Open(platform::kLoopbackAddress, 0);
  const pthread_t waiter = pthread_self();
  struct sigaction action {}, old {};
  action.sa_handler = &CancelOnSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  const struct Trigger {
    const char* what;
    std::function<void()> run;
  } triggers[] = {
      {"thread", [] { platform::CancelWaits(); }},
      // The signal comes to the waiting thread itself, as a Ctrl-C may.
      {"signal", [waiter] { pthread_kill(waiter, SIGUSR1); }},
  };
  const struct Wait {
    const char* what;
    std::function<void()> run;
  } waits[] = {
      {"ReceiveFrom",
       [&] {
         std::string data;
         UdpEndpoint from;
         quiet.ReceiveFrom(30000, data, from);
       }},
      {"WaitReadable", [&] { platform::WaitReadable({&quiet}, 30000); }},
      {"WaitReadable without sockets", [] { platform::WaitReadable({}, 30000); }},
  };
  for (const Trigger& trigger : triggers)
    for (const Wait& wait : waits) {
      const int64_t took = CutShort(wait.run, trigger.run);
      EXPECT_GE(took, 0) << wait.what << " by " << trigger.what << ": not cut short";
      EXPECT_LT(took, 10000) << wait.what << " by " << trigger.what;
    }
  sigaction(SIGUSR1, &old, nullptr);
}

TEST(WaitCancel, WhatHasArrivedIsReadAndTheCutLastsUntilResumed) {
  const Resumed resumed;
  UdpSocket receiver, sender;
  receiver.Open(platform::kLoopbackAddress, 0);
  sender.Open(platform::kLoopbackAddress, 0);
  sender.SendTo(receiver.LocalEndpoint(), std::string("first"));
  sender.SendTo(receiver.LocalEndpoint(), std::string("second"));
  ASSERT_FALSE(platform::WaitReadable({&receiver}, 2000).empty());
  platform::CancelWaits();
  EXPECT_TRUE(platform::WaitsCancelled());
  std::string data;
  UdpEndpoint from;
  ASSERT_TRUE(receiver.ReceiveFrom(0, data, from));
  EXPECT_EQ(data, "first");
  ASSERT_TRUE(receiver.ReceiveFrom(30000, data, from));
  EXPECT_EQ(data, "second");
  EXPECT_FALSE(receiver.ReceiveFrom(0, data, from)) << "a look without waiting is no wait";
  EXPECT_THROW(receiver.ReceiveFrom(30000, data, from), platform::SocketError);
  // A server that goes on serving waits on.
  const int64_t start = platform::MonotonicMilliseconds();
  EXPECT_TRUE(platform::WaitReadable({&receiver}, 150, false).empty());
  EXPECT_GE(platform::MonotonicMilliseconds() - start, 140);

  platform::ResumeWaits();
  EXPECT_FALSE(platform::WaitsCancelled());
  const int64_t resumed_at = platform::MonotonicMilliseconds();
  EXPECT_FALSE(receiver.ReceiveFrom(150, data, from));
  EXPECT_GE(platform::MonotonicMilliseconds() - resumed_at, 140) << "the wait ran its time";
}

#endif

}  // namespace
