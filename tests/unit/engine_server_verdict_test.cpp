// The server test and its verdicts, against crafted replies on loopback:
// what is asked, each kind with the text the dialog shows, and the
// difference between the two lists' time-out rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/IdDNSResolver.h"
#include "engine/ServerTest.h"
#include "platform/Ascii.h"
#include "platform/UdpClient.h"
#include "tests/testlib/DnsResponder.h"

namespace {

using engine::ServerList;
using engine::ServerTestKind;
using engine::ServerVerdict;
using testlib::DnsResponder;
using testlib::ReplyBuilder;

engine::DnsServer Loopback(uint16_t port) { return {"127.0.0.1", port}; }

ServerVerdict AskTestPoint(const engine::DnsServer& server, const std::string& zone, ServerList list,
                           int timeoutMs = 2000) {
  dns::TIdDNSResolver resolver;
  engine::AimServerTest(resolver, server, timeoutMs);
  return engine::RunServerTest(resolver, zone, list);
}

// A list as RFC 5782 wants it: the listed points (2.0.0.127, and TEST for
// a domain list) answer 127.0.0.2, every other name a name error.
std::vector<DnsResponder::Datagram> WellKeptList(const DnsResponder::Query& q) {
  // Names compare in any letter case (the resolver mixes it).
  const bool listed = platform::LowerAscii(q.bytes).find(testlib::WireName("2.0.0.127.bl.example")) != std::string::npos;
  return DnsResponder::Answer(listed ? ReplyBuilder(q.bytes).A(0x7F000002).Bytes() : ReplyBuilder(q.bytes).RCode(3).Bytes());
}

TEST(ServerTest, AsksBothTestPointsAsARecords) {
  DnsResponder responder(WellKeptList);
  const ServerVerdict verdict = AskTestPoint(Loopback(responder.Port()), "bl.example", ServerList::Ip);
  ASSERT_EQ(responder.QueryCount(), 2u);
  const std::string query = responder.Queries()[0];
  // In any letter case: the resolver mixes it (the name is the same).
  EXPECT_EQ(platform::LowerAscii(query.substr(12, query.size() - 16)), testlib::WireName("2.0.0.127.bl.example"));
  EXPECT_EQ(query.substr(query.size() - 4), std::string("\0\1\0\1", 4)) << "type A, class IN";
  const std::string second = responder.Queries()[1];
  EXPECT_EQ(platform::LowerAscii(second.substr(12, second.size() - 16)), testlib::WireName("1.0.0.127.bl.example"));
  EXPECT_EQ(engine::TestPointName("bl.example"), "2.0.0.127.bl.example");
  EXPECT_EQ(verdict.kind, ServerTestKind::Passed);
  EXPECT_EQ(verdict.answers, (std::vector<std::string>{"127.0.0.2"}));
  EXPECT_EQ(verdict.asked, (std::vector<std::pair<std::string, std::string>>{
                               {"2.0.0.127.bl.example", "127.0.0.2"}, {"1.0.0.127.bl.example", "name error"}}));
  EXPECT_TRUE(verdict.error.empty());
}

// Every kind as the replies give it, on both lists.
TEST(ServerTest, VerdictsAndTheirTexts) {
  struct Case {
    const char* what;
    DnsResponder::Handler handler;
    ServerTestKind kind;
    const char* text;  // the start of the dialog's message
  };
  const std::vector<Case> cases = {
      {"a well-kept list", WellKeptList, ServerTestKind::Passed, "Server connection successful."},
      {"a list that lists every name",
       [](const auto& q) { return DnsResponder::Answer(ReplyBuilder(q.bytes).A(0x7F000002).Bytes()); },
       ServerTestKind::ListsEverything, "The list answers for every name, also for "},
      {"an answer without records", [](const auto& q) { return DnsResponder::Answer(ReplyBuilder(q.bytes).Bytes()); },
       ServerTestKind::NotListed, "The list does not list its test entry 2.0.0.127"},
      {"a name error", [](const auto& q) { return DnsResponder::Answer(ReplyBuilder(q.bytes).RCode(3).Bytes()); },
       ServerTestKind::NotListed, "The list does not list its test entry 2.0.0.127"},
      {"a refusal code",
       [](const auto& q) { return DnsResponder::Answer(ReplyBuilder(q.bytes).A(0x7FFFFFFE).Bytes()); },
       ServerTestKind::Refused,
       "The list refused the test query with 127.255.255.254: queries through public or open DNS resolvers are "
       "refused. Use a DNS server of your own (PrimaryDNS), or the operator's access key. Disabling server."},
      {"a refusal", [](const auto& q) { return DnsResponder::Answer(ReplyBuilder(q.bytes).RCode(5).Bytes()); },
       ServerTestKind::Failed, "An error occurred: DNS Server Reports Query Refused Error"},
      {"a server failure", [](const auto& q) { return DnsResponder::Answer(ReplyBuilder(q.bytes).RCode(2).Bytes()); },
       ServerTestKind::Failed, "An error occurred: DNS Server Reports Query Server Error"},
      {"no reply", [](const auto&) { return DnsResponder::Silence(); }, ServerTestKind::TimedOut,
       "Connection timed out or server not found. Disabling server."},
  };
  for (const Case& c : cases) {
    DnsResponder responder(c.handler);
    for (ServerList list : {ServerList::Ip, ServerList::Domain}) {
      const ServerVerdict verdict = AskTestPoint(Loopback(responder.Port()), "bl.example", list, 200);
      EXPECT_EQ(verdict.kind, c.kind) << c.what;
      EXPECT_EQ(verdict.Text().rfind(c.text, 0), 0u) << c.what << ": " << verdict.Text();
      EXPECT_EQ(verdict.Passed(), c.kind == ServerTestKind::Passed) << c.what;
      EXPECT_EQ(verdict.Disables(), c.kind != ServerTestKind::Passed) << c.what << ": a failed test disables";
      if (!verdict.Passed()) {
        EXPECT_TRUE(verdict.answers.empty()) << c.what;
      }
    }
  }
}

TEST(ServerTest, AnUnresolvableDnsServerTimesOutForIpListsOnly) {
  // A name no resolver will look up (a label of more than 63 characters),
  // so nothing leaves the machine.
  const engine::DnsServer unresolvable{std::string(70, 'h') + ".invalid", 53};
  const ServerVerdict ip = AskTestPoint(unresolvable, "bl.example", ServerList::Ip);
  EXPECT_EQ(ip.kind, ServerTestKind::TimedOut);
  EXPECT_EQ(ip.Text(), "Connection timed out or server not found. Disabling server.");
  const ServerVerdict domain = AskTestPoint(unresolvable, "dbl.example", ServerList::Domain);
  EXPECT_EQ(domain.kind, ServerTestKind::Failed);
  EXPECT_EQ(domain.Text(), "An error occurred: " + domain.error);
  EXPECT_FALSE(domain.error.empty());
  EXPECT_TRUE(domain.Disables());
}

TEST(ServerTest, WithoutADnsServerNothingIsAskedOrDisabled) {
  const ServerVerdict verdict = AskTestPoint(engine::DnsServer{}, "bl.example", ServerList::Ip);
  EXPECT_EQ(verdict.kind, ServerTestKind::NoDnsServer);
  EXPECT_EQ(verdict.Text(), "No primary DNS server found. Is your system connected to the Internet?");
  EXPECT_FALSE(verdict.Passed());
  EXPECT_FALSE(verdict.Disables());
}

TEST(ServerTest, AZoneThatCannotBeAskedFailsWithoutRaising) {
  DnsResponder responder([](const auto& q) { return DnsResponder::Answer(ReplyBuilder(q.bytes).Bytes()); });
  ServerVerdict verdict;
  EXPECT_NO_THROW(verdict =
                      AskTestPoint(Loopback(responder.Port()), std::string(70, 'z') + ".example", ServerList::Ip));
  EXPECT_EQ(verdict.kind, ServerTestKind::Failed);
  EXPECT_EQ(responder.QueryCount(), 0u);
}

// The filter's own choice is tested through TRavelin::ChooseDnsServer; this
// is the function the dialog, `ravelin test` and `evaluate` call directly.
TEST(DnsServerChoice, PrimaryDnsWithItsPortElseTheSystemsFirst) {
  struct Case {
    const char* primary;
    const char* system;
    const char* host;
    int port;
  } cases[] = {
      {"", "192.0.2.53", "192.0.2.53", 53},
      {"   ", "192.0.2.53", "192.0.2.53", 53},
      {"", "", "", 53},  // none known
      {" 127.0.0.1:5353 ", "192.0.2.53", "127.0.0.1", 5353},
      {"dns.example", "192.0.2.53", "dns.example", 53},
      {"127.0.0.1:0", "192.0.2.53", "127.0.0.1:0", 53},  // no port: the whole text is the host name
  };
  for (const Case& c : cases) {
    const engine::DnsServer server = engine::ChooseDnsServer(c.primary, c.system);
    EXPECT_EQ(server.host, c.host) << "'" << c.primary << "'";
    EXPECT_EQ(server.port, c.port) << "'" << c.primary << "'";
  }
}

}  // namespace
