// A message checked on one thread while the timers' maintenance runs on the
// creating thread: every hit is counted, and the lists stay whole.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/engine_TestSupport.h"

namespace {

using enginetest::EngineTest;
using Lines = std::vector<std::string>;

TEST_F(EngineTest, MessagesOnAnotherThreadMeetTheMaintenanceInOrder) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "needs the rbldnsd of tests/testlib/with-rbldnsd.sh";
  folder.Write("Sconce.ini",
               "[Main]\r\nLogging=1\r\nSaveStats=1\r\nAutoPerf=1\r\nAutoDisableServers=1\r\nDisableTime=5\r\n"
               "CacheBlacklistQueries=1\r\nCacheInterval=1\r\nTimeoutInterval=3000\r\nPrimaryDNS=" +
                   dns + "\r\n[MailDNS]\r\nMailDNS0=bl2.ravelin.test (DISABLED)\r\nMailDNS1=bl.ravelin.test\r\n");
  folder.Write("Sconce.stats", "[DNSstats]\r\nbl.ravelin.test=0000000000\r\nbl2.ravelin.test=0000000000\r\n");
  Create();  // on this thread, which therefore gets the timer events

  constexpr int kMessages = 40;
  std::atomic<bool> done{false};
  std::atomic<int> listed{0};
  std::thread host([&] {
    for (int i = 0; i < kMessages; ++i) {
      // What the header check of a listed message does.
      filter->Busy = true;
      if (filter->LookupItem("7.2.0.192", engine::kIpServerList)) {
        ++listed;
        filter->CountHit(filter->ListedBy, engine::kIpServerList);
        filter->SaveStatistics();
      }
      filter->MessageDone(i);
    }
    done = true;
  });
  int ticks = 0;
  while (!done) {
    // Both timers are due at every step: re-enabling and purging.
    AdvanceTimers(1200000);
    ++ticks;
    std::this_thread::yield();
  }
  host.join();
  now += 2.0 / 24;         // two hours on: every record has expired
  AdvanceTimers(1200000);  // one tick that surely meets no message

  EXPECT_EQ(listed, kMessages);
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(folder.SectionLines("Sconce.stats", "DNSstats"),
            (Lines{"bl.ravelin.test=" + engine::FormatCount(kMessages), "bl2.ravelin.test=0000000000"}));
  EXPECT_EQ(filter->IpServers, (Lines{"bl.ravelin.test", "bl2.ravelin.test"}));
  EXPECT_EQ(folder.SectionLines("Sconce.ini", "MailDNS"),
            (Lines{"MailDNS0=bl.ravelin.test", "MailDNS1=bl2.ravelin.test"}));
  EXPECT_TRUE(filter->LookupCache.Empty()) << "the last purge found every record expired";
  EXPECT_FALSE(filter->Busy);
}

}  // namespace
