// The DNS server stops in the middle of a run and comes back. A relay in
// front of the test runner's rbldnsd forwards queries while "up" and drops
// them while "down": look-ups time out, AutoDisableServers disables the
// servers (in the list and in Sconce.ini), messages keep being answered,
// the maintenance leaves the servers disabled while the server is silent
// and re-enables them once it answers the test query again.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/UdpClient.h"
#include "tests/integration/fault_Support.h"
#include "tests/testlib/DnsResponder.h"

namespace {

using faulttest::Lines;
using faulttest::Verdict;

class DnsOutage : public faulttest::PluginHome {};

TEST_F(DnsOutage, ServersDisabledWhileSilentAndReenabledWhenBack) {
  const std::string upstream = testlib::TestDnsServer();
  if (upstream.empty()) GTEST_SKIP() << "needs the rbldnsd of tests/testlib/with-rbldnsd.sh";
  const platform::UdpEndpoint target{platform::ResolveIPv4("127.0.0.1"),
                                     static_cast<uint16_t>(std::stoi(upstream.substr(upstream.find(':') + 1)))};
  std::atomic<bool> up{true};
  testlib::DnsResponder relay([&](const testlib::DnsResponder::Query& q) {
    if (!up) return testlib::DnsResponder::Silence();
    platform::UdpSocket socket;
    socket.Open();
    socket.SendTo(target, q.bytes);
    std::string reply;
    platform::UdpEndpoint from;
    if (!socket.ReceiveFrom(2000, reply, from)) return testlib::DnsResponder::Silence();
    return testlib::DnsResponder::Answer(reply);
  });

  Write("Sconce.ini",
        "[Main]\r\nAutoDisableServers=1\r\nDisableTime=5\r\nTimeoutInterval=1000\r\nLogging=1\r\nPrimaryDNS=" +
            relay.Address() +
            "\r\n[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\nMailDNS1=bl2.ravelin.test\r\n"
            "[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\n");
  engine::TRavelin& filter = Create();
  int32_t id = 1;

  // Up: listings are found.
  EXPECT_EQ(faulttest::CheckListedRelay(id++), Verdict::HeaderSpam);
  EXPECT_EQ(faulttest::CheckListedLink(id++), Verdict::BodySpam);

  // Down: the first look-ups time out and disable every server; the
  // messages are still answered (not spam: no server could say otherwise).
  up = false;
  EXPECT_EQ(faulttest::CheckListedRelay(id++), Verdict::Clean);
  EXPECT_EQ(faulttest::CheckListedLink(id++), Verdict::Clean);
  const Lines disabledIp{"bl.ravelin.test (DISABLED)", "bl2.ravelin.test (DISABLED)"};
  EXPECT_EQ(filter.IpServers, disabledIp);
  EXPECT_EQ(filter.DomainServers, (Lines{"dbl.ravelin.test (DISABLED)"}));
  EXPECT_EQ(Section("Sconce.ini", "MailDNS"),
            (Lines{"MailDNS0=bl.ravelin.test (DISABLED)", "MailDNS1=bl2.ravelin.test (DISABLED)"}));
  const std::string log = Read("Sconce2.log");
  EXPECT_NE(log.find("DNS DISABLED: bl.ravelin.test (DISABLED) due to timeouts"), std::string::npos);
  EXPECT_NE(log.find("DNS DISABLED: dbl.ravelin.test (DISABLED) due to timeouts"), std::string::npos);

  // Disabled servers are not asked: many messages go by without a query.
  const size_t queriesBefore = relay.QueryCount();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(faulttest::CheckCleanRelay(id++), Verdict::Clean);
  EXPECT_EQ(relay.QueryCount(), queriesBefore);

  // A maintenance tick while the server is silent changes nothing.
  Tick(5 * 60000);
  EXPECT_EQ(filter.IpServers, disabledIp);
  EXPECT_GT(relay.QueryCount(), queriesBefore) << "the tick sent test queries";

  // Back: the next tick's test queries pass, the servers are enabled in
  // the list and in the file, and listings are found again.
  up = true;
  Tick(5 * 60000);
  EXPECT_EQ(filter.IpServers, (Lines{"bl.ravelin.test", "bl2.ravelin.test"}));
  EXPECT_EQ(filter.DomainServers, (Lines{"dbl.ravelin.test"}));
  EXPECT_EQ(Section("Sconce.ini", "MailDNS"), (Lines{"MailDNS0=bl.ravelin.test", "MailDNS1=bl2.ravelin.test"}));
  EXPECT_EQ(faulttest::CheckListedRelay(id++), Verdict::HeaderSpam);
  EXPECT_EQ(faulttest::CheckListedLink(id++), Verdict::BodySpam);
  EXPECT_EQ(faulttest::CheckCleanRelay(id++), Verdict::Clean);
}

// Without AutoDisableServers every look-up of the outage waits for its
// timeout and logs it, the servers stay enabled, and the first message after
// the server is back is judged right without any maintenance.
TEST_F(DnsOutage, WithoutAutoDisableLookupsTimeOutAndRecoverAtOnce) {
  const std::string upstream = testlib::TestDnsServer();
  if (upstream.empty()) GTEST_SKIP() << "needs the rbldnsd of tests/testlib/with-rbldnsd.sh";
  const platform::UdpEndpoint target{platform::ResolveIPv4("127.0.0.1"),
                                     static_cast<uint16_t>(std::stoi(upstream.substr(upstream.find(':') + 1)))};
  std::atomic<bool> up{false};
  testlib::DnsResponder relay([&](const testlib::DnsResponder::Query& q) {
    if (!up) return testlib::DnsResponder::Silence();
    platform::UdpSocket socket;
    socket.Open();
    socket.SendTo(target, q.bytes);
    std::string reply;
    platform::UdpEndpoint from;
    if (!socket.ReceiveFrom(2000, reply, from)) return testlib::DnsResponder::Silence();
    return testlib::DnsResponder::Answer(reply);
  });
  Write("Sconce.ini", "[Main]\r\nTimeoutInterval=1000\r\nLogging=1\r\nPrimaryDNS=" + relay.Address() +
                          "\r\n[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n");
  engine::TRavelin& filter = Create();
  EXPECT_EQ(faulttest::CheckListedRelay(1), Verdict::Clean);
  EXPECT_EQ(filter.IpServers, (Lines{"bl.ravelin.test"}));
  EXPECT_NE(Read("Sconce2.log").find("DNS QUERY TIMED OUT: 7.2.0.192.bl.ravelin.test"), std::string::npos);
  up = true;
  EXPECT_EQ(faulttest::CheckListedRelay(2), Verdict::HeaderSpam);
}

}  // namespace
