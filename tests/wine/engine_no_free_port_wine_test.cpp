// Windows only: a look-up that cannot get a local port for its query. Run by
// tests/wine/in-namespace.sh in a network namespace of its own whose every
// ephemeral port another process holds (RAVELIN_PORTS_HELD says so);
// skipped anywhere else. The query must fail within TimeoutInterval as a
// counted look-up failure, in both look-up modes, without spinning (once the
// wait went round at full speed, and Wine's run logged "Not listed").
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/UdpClient.h"
#include "support/FaultCounters.h"
#include "tests/unit/engine_TestSupport.h"

namespace {

constexpr const char* kItem = "7.2.0.192";
constexpr const char* kZone = "bl.ravelin.test";
constexpr int kTimeoutMs = 1000;

double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto seconds = [](const FILETIME& t) {
    return ((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

class NoFreePort : public enginetest::EngineTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (std::getenv("RAVELIN_PORTS_HELD") == nullptr)
      GTEST_SKIP() << "runs in a network namespace without a free local port (tests/wine/in-namespace.sh)";
    EngineTest::SetUp();
  }
};

TEST_P(NoFreePort, ALookUpFailsWithinItsTimeAsACountedFailure) {
  const bool parallel = GetParam();
  // The namespace is as it should be: no socket gets a port of its own.
  platform::UdpSocket probe;
  EXPECT_THROW(probe.Open(platform::kLoopbackAddress, 0), platform::SocketError) << "a local port is free";
  probe.Close();

  // Nothing listens at port 53 here: a query that went out anyway would
  // read "Connection refused".
  folder.Write("Sconce.ini", "[Main]\r\nLogging=1\r\nTimeoutInterval=" + std::to_string(kTimeoutMs) +
                                 "\r\nPrimaryDNS=127.0.0.1:53\r\nParallelLookups=" + (parallel ? "1" : "0") +
                                 "\r\n[MailDNS]\r\nMailDNS0=" + kZone + "\r\n");
  Create();
  ClearLog();
  const uint64_t failedBefore = support::ReadFault(support::Fault::LookupFailed).count;
  const uint64_t timedOutBefore = support::ReadFault(support::Fault::LookupTimedOut).count;
  const double cpuBefore = ProcessCpuSeconds();
  const int64_t start = platform::MonotonicMilliseconds();
  if (parallel) {
    filter->BeginLookupStage();
    filter->PrefetchLookups({kItem}, engine::kIpServerList);
  }
  EXPECT_FALSE(filter->LookupItem(kItem, engine::kIpServerList));
  if (parallel) filter->EndLookupStage();
  const int64_t elapsed = platform::MonotonicMilliseconds() - start;
  const double cpu = ProcessCpuSeconds() - cpuBefore;

  // The batch's wait and, for a question it could not settle, the lone
  // resolver's: each within its time.
  EXPECT_LE(elapsed, 2 * kTimeoutMs + 500);
  // Each retry costs a search of the port range; one without its pause
  // burns the whole wait (tests/wine/in-namespace.sh judges the wineserver's
  // share alike).
  EXPECT_LT(cpu * 1000, elapsed / 2.0) << "the wait spun: " << cpu << " s of CPU in " << elapsed << " ms";
  EXPECT_EQ(support::ReadFault(support::Fault::LookupFailed).count - failedBefore, 1u);
  EXPECT_EQ(support::ReadFault(support::Fault::LookupTimedOut).count - timedOutBefore, 0u);
  const std::string failure = std::string("DNS SERVER UNREACHABLE: ") + kItem + "." + kZone +
                              " (Cannot send the query: the system has no free local port or buffer for it (Socket "
                              "Error # ";
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u) << "one line, and no \"Not listed\": " << folder.Read("Sconce2.log");
  EXPECT_EQ(lines[0].rfind(failure, 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].find('\r'), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].back(), ')') << lines[0];
}

INSTANTIATE_TEST_SUITE_P(BothModes, NoFreePort, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Parallel" : "OneByOne";
                         });

}  // namespace
