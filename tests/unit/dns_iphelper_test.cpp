// System DNS server discovery.
#include <gtest/gtest.h>

#include <fstream>

#include "dns/IPHLPAPI.h"
#include "dns/IPHelper.h"
#include "platform/SystemDns.h"
#include "platform/UdpClient.h"
#include "tests/testlib/TestPaths.h"

namespace {

TEST(SystemDns, DeliversDottedServersOfTheSystem) {
#ifndef _WIN32
  // The system's file, as a fixture: what this machine has is not known.
  platform::SetResolverConfigPath(testlib::FixturePath("system/resolv.conf"));
  // The path is shared by the whole process; the destructor puts it back however the test is left,
  // so that later tests do not read the fixture.
  struct Restore {
    ~Restore() { platform::SetResolverConfigPath("/etc/resolv.conf"); }
  } restore;
#endif
  dns::TNetworkParams params;
  EXPECT_EQ(dns::ReadNetworkParams(params), 0u);
#ifndef _WIN32
  EXPECT_EQ(params.DnsServerCount, 2);
  EXPECT_EQ(params.DnsServers[0], "192.0.2.53");
  EXPECT_EQ(params.DnsServers[1], "198.51.100.53");
#else
  // The servers of a Windows machine are unknown here, so only the upper limit can be checked.
  EXPECT_LE(params.DnsServerCount, 10);
#endif
  for (int i = 0; i < params.DnsServerCount; ++i) {
    uint32_t address = 0;
    EXPECT_TRUE(platform::ParseDottedIPv4(params.DnsServers[i], address)) << params.DnsServers[i];
  }
  EXPECT_EQ(params.CurrentDnsServer, "");
  // Loaded once, kept for later calls.
  EXPECT_TRUE(dns::LoadIpHelper());
  // Counted after a first load has surely happened, so that an unchanged count proves that neither
  // the second call nor another read loads again.
  const int loads = platform::IpHelperLoadCount();
  EXPECT_TRUE(dns::LoadIpHelper());
  EXPECT_EQ(dns::ReadNetworkParams(params), 0u);
  EXPECT_EQ(platform::IpHelperLoadCount(), loads);
}

#ifndef _WIN32
// On POSIX the servers come from the resolver configuration file.
class ResolvConf : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the path no longer points into the folder
  // when TempDir removes it.
  void TearDown() override { platform::SetResolverConfigPath("/etc/resolv.conf"); }
  uint32_t ReadWith(const std::string& content, dns::TNetworkParams& params) {
    const std::string path = dir.File("resolv.conf");
    // The unnamed stream is closed at the end of this statement, so the content is complete on
    // disk before it is read.
    std::ofstream(path) << content;
    platform::SetResolverConfigPath(path);
    return dns::ReadNetworkParams(params);
  }
  testlib::TempDir dir;
};

TEST_F(ResolvConf, ServersInFileOrder) {
  dns::TNetworkParams params;
  // Three of the nameserver lines count: the IPv6 one and the one behind a semicolon are passed
  // over, while leading blanks, a tab as separator and a trailing blank are accepted. Of the two
  // search domains the first becomes the domain name.
  ASSERT_EQ(ReadWith("# comment\nsearch corp.example other.example\nnameserver 192.0.2.53\n"
                     "nameserver 2001:db8::1\n  nameserver\t198.51.100.1 \n; nameserver 10.0.0.9\n"
                     "nameserver 203.0.113.5\noptions ndots:2\n",
                     params),
            0u);
  EXPECT_EQ(params.DnsServerCount, 3);
  EXPECT_EQ(params.DnsServers[0], "192.0.2.53");
  EXPECT_EQ(params.DnsServers[1], "198.51.100.1");
  EXPECT_EQ(params.DnsServers[2], "203.0.113.5");
  // The entry just past the count stays empty, so a skipped line leaves nothing behind.
  EXPECT_EQ(params.DnsServers[3], "");
  EXPECT_EQ(params.DomainName, "corp.example");
}

TEST_F(ResolvConf, AtMostTenServers) {
  std::string content;
  for (int i = 1; i <= 12; ++i) content += "nameserver 10.0.0." + std::to_string(i) + "\n";
  dns::TNetworkParams params;
  ASSERT_EQ(ReadWith(content, params), 0u);
  EXPECT_EQ(params.DnsServerCount, 10);
  EXPECT_EQ(params.DnsServers[0], "10.0.0.1");
  EXPECT_EQ(params.DnsServers[9], "10.0.0.10");
}

TEST_F(ResolvConf, NoServersIsSuccessWithEmptyPrimary) {
  dns::TNetworkParams params;
  // A readable file that names no server is still a success, unlike a missing file.
  EXPECT_EQ(ReadWith("search example\n", params), 0u);
  EXPECT_EQ(params.DnsServerCount, 0);
  EXPECT_EQ(params.DnsServers[0], "");
}

TEST_F(ResolvConf, MissingFileIsNotSupportedAndLeavesRecord) {
  platform::SetResolverConfigPath(dir.File("missing"));
  dns::TNetworkParams params;
  // Filled beforehand, so that a failed read that clears or partly overwrites the record would
  // show.
  params.HostName = "kept";
  params.DnsServers[0] = "192.0.2.1";
  params.DnsServerCount = 1;
  EXPECT_EQ(dns::ReadNetworkParams(params), 50u);
  EXPECT_EQ(params.HostName, "kept");
  EXPECT_EQ(params.DnsServers[0], "192.0.2.1");
  EXPECT_EQ(params.DnsServerCount, 1);
}
#endif

}  // namespace
