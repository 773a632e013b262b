// The resolver keeps its socket across the engine's close and open around
// each query: what arrived on it meanwhile is never taken for a reply, and
// the socket (and so its port) is renewed now and then.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "dns/IdDNSResolver.h"
#include "dns/DnsRecords.h"
#include "tests/testlib/DnsResponder.h"

namespace {

using testlib::DnsResponder;
using testlib::ReplyBuilder;

constexpr const char* kName = "2.0.0.127.bl.example";

// The blacklist lookup's preparation: closed, set up, opened.
void Prepare(dns::TIdDNSResolver& resolver, int port) {
  resolver.SetActive(false);
  resolver.Host = "127.0.0.1";
  resolver.QueryRecords = {dns::qtA};
  resolver.ReceiveTimeout = 2000;
  resolver.SetActive(true);
  resolver.Port = port;
  resolver.QueryResult.Clear();
}

std::string FirstAddress(const dns::TIdDNSResolver& resolver) {
  for (const auto& record : resolver.QueryResult)
    if (const auto* a = dynamic_cast<const dns::TARecord*>(record.get())) return a->IPAddress;
  return "<none>";
}

TEST(ResolverSocket, ADuplicateArrivingWhileClosedIsNotTheNextReply) {
  // Each query is answered at once with 127.0.0.2 and, a little later, by a
  // duplicate with 127.0.0.9: the same identifier and question, the same
  // server, so only the dropping of waiting datagrams keeps it out.
  DnsResponder server([](const DnsResponder::Query& q) {
    return std::vector<DnsResponder::Datagram>{{ReplyBuilder(q.bytes).A(0x7F000002).Bytes(), false, 0},
                                               {ReplyBuilder(q.bytes).A(0x7F000009).Bytes(), false, 50}};
  });
  dns::TIdDNSResolver resolver;
  for (int round = 0; round < 3; ++round) {
    Prepare(resolver, server.Port());
    ASSERT_NO_THROW(resolver.Resolve(kName)) << round;
    EXPECT_EQ(FirstAddress(resolver), "127.0.0.2") << round;
    resolver.SetActive(false);
    EXPECT_FALSE(resolver.Active()) << round;
    // Bounded wait until the duplicate has gone out (and so has arrived).
    for (int i = 0; i < 200 && server.SentCount() < 2u * (round + 1); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server.SentCount(), 2u * (round + 1)) << round;
  }
}

TEST(ResolverSocket, TheSocketIsRenewedNowAndThen) {
  DnsResponder server([](const DnsResponder::Query& q) {
    return DnsResponder::Answer(ReplyBuilder(q.bytes).A(0x7F000002).Bytes());
  });
  dns::TIdDNSResolver resolver;
  std::set<uint16_t> ports;
  for (int i = 0; i < 3 * dns::TIdDNSResolver::kQueriesPerSocket; ++i) {
    Prepare(resolver, server.Port());
    ASSERT_TRUE(resolver.Active());
    ASSERT_NO_THROW(resolver.Resolve(kName)) << i;
    ports.insert(resolver.Socket().LocalEndpoint().port);
    resolver.SetActive(false);
  }
  // Three sockets (two ports could still come out equal by chance).
  EXPECT_GE(ports.size(), 2u);
  EXPECT_LE(ports.size(), 3u);
  EXPECT_FALSE(resolver.Active());
}

}  // namespace
