// The server test and its verdicts, against crafted replies on loopback:
// what is asked, each kind with the text the dialog shows, and the
// difference between the two lists' time-out rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/IdDNSResolver.h"
#include "engine/ServerTest.h"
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

TEST(ServerTest, AsksForTheListedTestPointAsAnARecord) {
  DnsResponder responder(
      [](const DnsResponder::Query& q) { return DnsResponder::Answer(ReplyBuilder(q.bytes).A(0x7F000002).Bytes()); });
  const ServerVerdict verdict = AskTestPoint(Loopback(responder.Port()), "bl.example", ServerList::Ip);
  ASSERT_EQ(responder.QueryCount(), 1u);
  const std::string query = responder.Queries()[0];
  EXPECT_EQ(query.substr(12, query.size() - 16), testlib::WireName("2.0.0.127.bl.example"));
  EXPECT_EQ(query.substr(query.size() - 4), std::string("\0\1\0\1", 4)) << "type A, class IN";
  EXPECT_EQ(engine::TestPointName("bl.example"), "2.0.0.127.bl.example");
  EXPECT_EQ(verdict.kind, ServerTestKind::Passed);
  EXPECT_EQ(verdict.answers, (std::vector<std::string>{"127.0.0.2"}));
  EXPECT_TRUE(verdict.error.empty());
}

// Every kind as the replies give it, on both lists.
TEST(ServerTest, VerdictsAndTheirTexts) {
  struct Case {
    const char* what;
    DnsResponder::Handler handler;
    ServerTestKind kind;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"records", [](const auto& q) { return DnsResponder::Answer(ReplyBuilder(q.bytes).A(0x7F000002).Bytes()); },
       ServerTestKind::Passed, "Server connection successful."},
      {"an answer without records", [](const auto& q) { return DnsResponder::Answer(ReplyBuilder(q.bytes).Bytes()); },
       ServerTestKind::Passed, "Server connection successful."},
      {"a name error", [](const auto& q) { return DnsResponder::Answer(ReplyBuilder(q.bytes).RCode(3).Bytes()); },
       ServerTestKind::Failed, "An error occurred: DNS Server Reports Query Name Error"},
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
      EXPECT_EQ(verdict.Text(), c.text) << c.what;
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
