// Host calls on two threads (one message at a time, as the frame expects,
// but handed from thread to thread) while the timers' maintenance runs on
// the thread that created the filter and the configuration dialog (headless,
// closed with OK or Cancel) opens again and again on a third thread, all
// against the rbldnsd of the test runner. Built with ThreadSanitizer by
// `make test`: any data race fails the run. A watchdog fails the test when
// the threads do not finish in bounded time (a deadlock).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Sconce.h"
#include "frame/LibraryStart.h"
#include "frame/PluginBase.h"
#include "frame/Torvane_Plugin.h"
#include "platform/Files.h"
#include "platform/Timer.h"
#include "support/DateTime.h"
#include "support/IniFile.h"
#include "tests/testlib/PluginSeams.h"
#include "tests/testlib/TestPaths.h"
#include "tests/testlib/HeadlessForms.h"
#include "ui/UnitConfig.h"

namespace {

using Lines = std::vector<std::string>;

// Far longer than the run needs even under ThreadSanitizer on a busy
// machine; only a deadlock reaches it.
constexpr auto kWatchdogLimit = std::chrono::seconds(240);

std::atomic<int64_t> fakeMilliseconds{1000000};
int64_t FakeClock() { return fakeMilliseconds; }

// The host's services, answered from any thread.
struct Host {
  std::mutex mutex;
  std::vector<std::string> reasons;
  static torvane::ServiceResult TORVANE_CC Service(torvane::ServiceRecord* r);
};
Host* theHost = nullptr;

torvane::ServiceResult TORVANE_CC Host::Service(torvane::ServiceRecord* r) {
  switch (r->code) {
    case torvane::SERV_GETPLAINTEXT:
    case torvane::SERV_TRANSLATESTRING: {
      // Both blocks start with the source text, the buffer and its size.
      auto* b = reinterpret_cast<torvane::GetPlainTextBlock*>(r->lParam);
      if (!b->buffer || b->bufferSize <= 0) return 0;
      const std::string source = b->source ? b->source : "";
      const size_t n = std::min(source.size(), static_cast<size_t>(b->bufferSize) - 1);
      std::copy(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(n), b->buffer);
      b->buffer[n] = 0;
      return 0;
    }
    case torvane::SERV_FOUNDSPAMWORDS: {
      std::lock_guard<std::mutex> hold(theHost->mutex);
      theHost->reasons.emplace_back(reinterpret_cast<const char*>(r->lParam));
      return 0;
    }
    default: return 0;
  }
}

// Ends the process when the guarded run takes longer than the limit.
class Watchdog {
 public:
  explicit Watchdog(const char* what)
      : thread_([this, what] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_.wait_for(lock, kWatchdogLimit, [this] { return finished_; })) {
            std::fprintf(stderr, "watchdog: %s did not finish: deadlock\n", what);
            std::fflush(stderr);
            std::_Exit(3);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

struct Message {
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
  bool headerSpam, bodySpam;
};

const std::vector<Message>& Messages() {
  static const std::vector<Message> messages = {
      {{{"Received", "from a.example ([192.0.2.7]) by mx.example.org"}, {"Subject", "listed relay"}},
       "see http://harmless.example.com/\r\n",
       true,
       false},
      {{{"Received", "from b.example ([192.0.2.1]) by mx.example.org"}, {"Subject", "clean"}},
       "nothing here\r\n",
       false,
       false},
      {{{"Received", "from c.example ([192.0.2.2]) by mx.example.org"}, {"To", "u@example.org"}},
       "buy at http://www.bestpills.example/now\r\n",
       false,
       true},
      {{{"From", "x@example.net"}, {"Received", "from d.example (192.0.2.3) by mx.example.org"}},
       "<a href=\"http://shop.example.org/\">ok</a>\r\n",
       false,
       false},
  };
  return messages;
}

class Concurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    dns_ = testlib::TestDnsServer();
    if (dns_.empty()) GTEST_SKIP() << "needs the rbldnsd of tests/testlib/with-rbldnsd.sh";
    plugins_ = dir_.File("plugins");
    std::filesystem::create_directory(plugins_);
    testlib::SuppressLibraryStart();
    frame::EnsureLibraryStarted();
    testlib::SetLibraryPath(File("Sconce.dll"));
    testlib::SetTimerClock(&FakeClock);
    theHost = &host_;
    frame::HostService = &Host::Service;
  }
  void TearDown() override {
    if (filter_) {
      frame::SpamPlugin = nullptr;
      filter_.reset();
    }
    frame::HostService = nullptr;
    theHost = nullptr;
    testlib::SetTimerClock(nullptr);
    testlib::SetLibraryPath("");
  }
  std::string File(const std::string& name) const { return plugins_ + platform::kPathSeparator + name; }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(File(name), std::ios::binary | std::ios::trunc) << text;
  }
  Lines Section(const std::string& file, const std::string& section) const {
    return support::TLibIniFile(File(file)).ReadSectionLines(section);
  }

  testlib::TempDir dir_;
  std::string plugins_, dns_;
  Host host_;
  std::unique_ptr<engine::TRavelin> filter_;
};

TEST_F(Concurrency, HostThreadsMaintenanceAndDialogKeepListsAndCountsWhole) {
  Write("Sconce.ini",
        "[Main]\r\nLogging=1\r\nSaveStats=1\r\nAutoPerf=1\r\nAutoDisableServers=1\r\nDisableTime=1\r\n"
        "CacheBlacklistQueries=1\r\nCacheInterval=1\r\nTimeoutInterval=5000\r\nEnableIncludeExclude=1\r\n"
        "PrimaryDNS=" +
            dns_ +
            "\r\n"
            "[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\nMailDNS1=bl2.ravelin.test "
            "(DISABLED)\r\nMailDNS2=empty.ravelin.test\r\n"
            "[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\n");
  Write("Sconce-exclude.txt", "excluded.example\r\n");
  Write("Sconce-IP-exclude.txt", "10.\r\n");
  // Created here: this thread gets the timer events.
  filter_ = std::make_unique<engine::TRavelin>();
  // Cache stamps and the purge see the timer clock's time too, so every
  // tick ages the records by 20 minutes.
  filter_->LocalNow = [] { return support::Now() + static_cast<double>(fakeMilliseconds) / 86400000.0; };
  frame::SpamPlugin = filter_.get();
  const torvane::PluginInfo& info = *GetSpamCheckPluginInfo();
  ASSERT_EQ(info.InitFunc(), 0);

  testlib::HeadlessForms headless;
  std::atomic<int> dialogsOk{0}, dialogsCancelled{0};
  headless.script = [&](platform::forms::Form& form) {
    if (auto* d = dynamic_cast<ui::TConfigDlg*>(&form)) {
      if ((dialogsOk + dialogsCancelled) % 2 == 0) {
        d->OK->UserClick();
        ++dialogsOk;
      } else {
        ++dialogsCancelled;  // left open: closed with Cancel
      }
    }
  };

  constexpr int kMessagesPerThread = 60;
  std::mutex oneMessageAtATime;  // the frame's contract with the host
  std::atomic<int32_t> nextId{1};
  std::atomic<int> headerSpam{0}, bodySpam{0}, wrongVerdicts{0};
  std::atomic<int> hostsRunning{2};
  // The maintenance and dialog loops run once per finished message, not
  // flat out: spinning on the filter's lock from two threads starves the
  // host threads on a two-core machine (minutes under ThreadSanitizer).
  std::atomic<int> messagesDone{0};
  auto waitForNextMessage = [&](int& seen) {
    while (hostsRunning > 0 && messagesDone == seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
    seen = messagesDone;
  };
  auto hostThread = [&](int seed) {
    for (int i = 0; i < kMessagesPerThread; ++i) {
      const Message& m = Messages()[static_cast<size_t>(i + seed) % Messages().size()];
      std::vector<torvane::HeaderRecord> records(m.fields.size());
      for (size_t f = 0; f < records.size(); ++f) {
        records[f].name = m.fields[f].first.c_str();
        records[f].value = m.fields[f].second.c_str();
        records[f].reserved = nullptr;
        records[f].next = f + 1 < records.size() ? &records[f + 1] : nullptr;
      }
      const torvane::HeaderRecord* first = &records[0];
      std::lock_guard<std::mutex> hold(oneMessageAtATime);
      const int32_t id = nextId++;
      double prob = 0;
      const bool byHeader = info.IsSpamFunc_HDR(id, &first, &prob) == frame::kSpam;
      bool byBody = false;
      if (!byHeader) byBody = info.IsSpamFunc(id, m.body.c_str(), &prob) == frame::kSpam;
      headerSpam += byHeader;
      bodySpam += byBody;
      if (byHeader != m.headerSpam || byBody != m.bodySpam) ++wrongVerdicts;
      ++messagesDone;
    }
    --hostsRunning;
  };

  int ticks = 0;
  {
    Watchdog watchdog("host calls, maintenance and dialog");
    std::thread hostA(hostThread, 0), hostB(hostThread, 1);
    std::thread dialog([&] {
      for (int seen = 0; hostsRunning > 0; waitForNextMessage(seen)) info.ConfigFunc(0);
    });
    for (int seen = 0; hostsRunning > 0; waitForNextMessage(seen)) {
      // Every step both timers are due: re-enabling and purging.
      fakeMilliseconds += 1200000;
      platform::DeliverDueTimers();
      ++ticks;
    }
    hostA.join();
    hostB.join();
    dialog.join();
    // One more tick, two hours on, that meets no message: every disabled
    // server answers, every record has expired.
    fakeMilliseconds += 7200000;
    platform::DeliverDueTimers();
  }

  EXPECT_EQ(wrongVerdicts, 0);
  EXPECT_EQ(headerSpam, kMessagesPerThread * 2 / 4);
  EXPECT_EQ(bodySpam, kMessagesPerThread * 2 / 4);
  EXPECT_GT(ticks, 0);
  EXPECT_GT(dialogsOk + dialogsCancelled, 0);
  EXPECT_FALSE(filter_->Busy);
  {
    std::lock_guard<std::mutex> hold(host_.mutex);
    EXPECT_EQ(host_.reasons.size(), static_cast<size_t>(headerSpam + bodySpam));
  }

  // Every hit counted once, in memory and in the file; the lists whole.
  EXPECT_EQ(Section("Sconce.stats", "DNSstats"),
            (Lines{"bl.ravelin.test=" + engine::FormatCount(headerSpam), "empty.ravelin.test=0000000000",
                   "bl2.ravelin.test=0000000000"}));
  EXPECT_EQ(Section("Sconce.stats", "Domainstats"), (Lines{"dbl.ravelin.test=" + engine::FormatCount(bodySpam)}));
  std::lock_guard<std::recursive_mutex> hold(filter_->Lock);
  EXPECT_EQ(filter_->IpServers, (Lines{"bl.ravelin.test", "empty.ravelin.test", "bl2.ravelin.test"}));
  EXPECT_EQ(filter_->DomainServers, (Lines{"dbl.ravelin.test"}));
  EXPECT_EQ(Section("Sconce.ini", "MailDNS"),
            (Lines{"MailDNS0=bl.ravelin.test", "MailDNS1=empty.ravelin.test", "MailDNS2=bl2.ravelin.test"}));
  EXPECT_EQ(filter_->ExcludeDomains, (Lines{"excluded.example"}));
  EXPECT_EQ(filter_->ExcludeIps, (Lines{"10."}));
  EXPECT_TRUE(filter_->LookupCache.Empty())
      << "the last purge found every record expired: " << testing::PrintToString(filter_->LookupCache.ToVector());
}

}  // namespace
