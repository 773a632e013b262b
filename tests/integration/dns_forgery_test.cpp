// Off-path forgery of blacklist answers, in both look-up modes. The attacker
// runs on the same machine: it reads the ports of the filter's queries from
// the system's socket table, sends forged replies from the DNS server's own
// address and port, and triggers look-ups of a name it chose. Each query
// having a socket and an identifier of its own, nothing it queues between
// look-ups is ever read, and identifiers and ports follow no pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "dns/DnsMessage.h"
#include "dns/IdDNSResolver.h"
#include "dns/QueryBatch.h"
#include "tests/testlib/DnsResponder.h"
#include "tests/testlib/SocketTable.h"
#include "tests/unit/engine_TestSupport.h"

namespace {

using testlib::DnsResponder;
using testlib::ReplyBuilder;

constexpr const char* kZone = "bl.example";
constexpr const char* kItem = "2.0.2.192";  // not listed: the server answers with a name error

uint16_t IdOf(const std::string& message) {
  return static_cast<uint16_t>((static_cast<uint8_t>(message[0]) << 8) | static_cast<uint8_t>(message[1]));
}

// The honest server: a name error for every query. It notes each query's
// source port and, now and then, checks that the socket table shows that
// port to anybody who looks while the query is open (reading the table on
// every query would slow the run under Wine for nothing).
class HonestServer {
 public:
  HonestServer()
      : server([this](const DnsResponder::Query& q) {
          std::lock_guard<std::mutex> lock(mutex);
          ports.push_back(q.from.port);
          if (ports.size() % 16 == 1) {
            ++tableReads;
            const std::vector<uint16_t> table = testlib::OwnUdpPorts();
            if (std::find(table.begin(), table.end(), q.from.port) != table.end()) ++tableShowedPort;
          }
          return DnsResponder::Answer(ReplyBuilder(q.bytes).RCode(3).Bytes());
        }) {}
  uint16_t LastPort() {
    std::lock_guard<std::mutex> lock(mutex);
    return ports.empty() ? 0 : ports.back();
  }
  std::mutex mutex;
  std::vector<uint16_t> ports;
  int tableReads = 0;
  int tableShowedPort = 0;
  DnsResponder server;
};

class OffPathForgery : public enginetest::EngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OffPathForgery, RepliesQueuedBetweenLookUpsAreNeverTaken) {
  const bool parallel = GetParam();
  HonestServer honest;
  folder.Write("Sconce.ini", "[Main]\r\nTimeoutInterval=2000\r\nPrimaryDNS=" + honest.server.Address() +
                                 "\r\nParallelLookups=" + (parallel ? "1" : "0") +
                                 "\r\n[MailDNS]\r\nMailDNS0=" + kZone + "\r\n");
  Create();

  // The forgery: the question the next look-up asks, answered "listed".
  size_t questionLength = 0;
  const std::string question =
      dns::BuildQueryMessage(0, dns::kRecursionDesired, {dns::qtA}, std::string(kItem) + "." + kZone, questionLength);
  // Each gap between two look-ups gets 192 identifiers, the next gap the 192
  // from 128 further on: a queue that dropped up to 64 waiting datagrams
  // before each query would still meet every identifier within the run.
  constexpr int kLookups = 512;
  constexpr int kPerGap = 192;
  constexpr int kStride = 128;
  int forged = 0;
  for (int round = 0; round < kLookups; ++round) {
    if (parallel) {
      filter->BeginLookupStage();
      filter->PrefetchLookups({kItem}, engine::kIpServerList);
    }
    ASSERT_FALSE(filter->LookupItem(kItem, engine::kIpServerList)) << "forged listing taken in round " << round;
    if (parallel) filter->EndLookupStage();

    // Every port the attacker knows of: the last query's, and now and then
    // whatever the socket table shows of this process (the server's own
    // excepted; reading the table is slow under Wine).
    std::set<uint16_t> targets{honest.LastPort()};
    if (round % 16 == 0)
      for (uint16_t port : testlib::OwnUdpPorts())
        if (port != honest.server.Port() && port != honest.server.OtherPort()) targets.insert(port);
    for (uint16_t port : targets) {
      for (int k = 0; k < kPerGap; ++k) {
        const uint16_t id = static_cast<uint16_t>(round * kStride + k);
        honest.server.Inject({platform::kLoopbackAddress, port}, ReplyBuilder(question).Id(id).A(0x7F000002).Bytes());
        ++forged;
      }
    }
  }
  EXPECT_EQ(honest.server.QueryCount(), static_cast<size_t>(kLookups));
  EXPECT_GE(forged, kLookups * kPerGap);
  // The attacker could see the ports: the table showed the sampled queries'
  // (Wine's table may lag behind a socket just opened now and then).
  EXPECT_GT(honest.tableReads, 0);
  EXPECT_GE(2 * honest.tableShowedPort, honest.tableReads);
}

INSTANTIATE_TEST_SUITE_P(BothModes, OffPathForgery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Parallel" : "Sequential";
                         });

// Identifiers and source ports of a run of queries: values kept from one
// query to the next, far more repeats than chance gives, or one step between
// neighbours dominating (a counter) would let an outsider predict the next.
void ExpectUnpredictable(const std::vector<uint16_t>& values, const char* what, double range) {
  ASSERT_GT(values.size(), 1000u) << what;
  const double n = static_cast<double>(values.size());
  std::map<int, int> steps;
  for (size_t i = 1; i < values.size(); ++i) ++steps[(values[i] - values[i - 1] + 65536) % 65536];
  // Chance repeats a neighbour once in `range` queries: well below one in
  // the run; a value kept from query to query repeats on nearly every one.
  EXPECT_LE(steps[0], 3) << what << " repeated from one query to the next";
  const std::set<uint16_t> distinct(values.begin(), values.end());
  // Uniform draws from `range` values: n - n^2 / (2 range) distinct ones on
  // average; allow three times the expected repeats and some slack.
  const double expectedRepeats = n * n / (2 * range);
  EXPECT_GE(static_cast<double>(distinct.size()), n - 3 * expectedRepeats - 20) << what;
  int commonest = 0;
  for (const auto& [step, count] : steps) commonest = std::max(commonest, count);
  EXPECT_LT(commonest, static_cast<int>(n / 50)) << what << ": one step between neighbours dominates";
}

// A server that answers every query with an address and notes each query's
// identifier and source port.
struct IdentityRecorder {
  IdentityRecorder()
      : server([this](const DnsResponder::Query& q) {
          std::lock_guard<std::mutex> lock(mutex);
          ids.push_back(IdOf(q.bytes));
          ports.push_back(q.from.port);
          return DnsResponder::Answer(ReplyBuilder(q.bytes).A(0x7F000002).Bytes());
        }) {}
  std::mutex mutex;
  std::vector<uint16_t> ids, ports;
  DnsResponder server;
};

// Type A queries to the test server on loopback at port.
void AimAt(dns::TIdDNSResolver& resolver, uint16_t port) {
  resolver.Host = "127.0.0.1";
  resolver.Port = port;
  resolver.QueryRecords = {dns::qtA};
  resolver.ReceiveTimeout = 2000;
}

TEST(QueryIdentity, EachSequentialQueryHasANewIdentifierAndPort) {
  IdentityRecorder recorder;
  dns::TIdDNSResolver resolver;
  AimAt(resolver, recorder.server.Port());
  for (int i = 0; i < 3000; ++i) {
    resolver.SetActive(true);
    resolver.QueryResult.Clear();
    ASSERT_NO_THROW(resolver.Resolve("2.0.0.127.bl.example")) << i;
    ASSERT_EQ(resolver.QueryPacket.substr(0, 2), std::string(1, static_cast<char>(recorder.ids.back() >> 8)) +
                                                     static_cast<char>(recorder.ids.back() & 0xFF));
    // The query's socket is gone once it has ended.
    ASSERT_FALSE(resolver.Socket().IsOpen()) << i;
    resolver.SetActive(false);
  }
  std::lock_guard<std::mutex> lock(recorder.mutex);
  ExpectUnpredictable(recorder.ids, "identifiers", 65535);
  // Ports come from the system's ephemeral range, at least some thousands wide.
  ExpectUnpredictable(recorder.ports, "ports", 16384);
}

TEST(QueryIdentity, EachParallelQueryHasANewIdentifierAndPort) {
  IdentityRecorder recorder;
  // Stages of twenty names, as a message's look-ups come.
  for (int stage = 0; stage < 150; ++stage) {
    std::vector<dns::Question> names;
    for (int i = 0; i < 20; ++i) names.push_back({std::to_string(i) + "." + std::to_string(stage) + ".bl.example"});
    const auto answers = dns::ResolveBatch("127.0.0.1", recorder.server.Port(), names, 2000);
    for (const auto& answer : answers) ASSERT_TRUE(answer.IsAnswered()) << stage;
  }
  std::lock_guard<std::mutex> lock(recorder.mutex);
  ExpectUnpredictable(recorder.ids, "identifiers", 65535);
  ExpectUnpredictable(recorder.ports, "ports", 16384);
}

TEST(QueryIdentity, NoSocketIsHeldBetweenQueries) {
  DnsResponder server(
      [](const DnsResponder::Query& q) { return DnsResponder::Answer(ReplyBuilder(q.bytes).RCode(3).Bytes()); });
  auto ownPorts = [&] {
    std::set<uint16_t> ports;
    for (uint16_t p : testlib::OwnUdpPorts())
      if (p != server.Port() && p != server.OtherPort()) ports.insert(p);
    return ports;
  };
  const std::set<uint16_t> before = ownPorts();
  dns::TIdDNSResolver resolver;
  AimAt(resolver, server.Port());
  resolver.SetActive(true);
  EXPECT_FALSE(resolver.Socket().IsOpen()) << "opening holds no socket yet";
  EXPECT_THROW(resolver.Resolve("1.2.0.192.bl.example"), dns::EIdDnsResolverError);  // a name error
  EXPECT_FALSE(resolver.Socket().IsOpen());
  EXPECT_TRUE(resolver.Active()) << "the state asked for is kept";
  resolver.ReceiveTimeout = 100;
  resolver.Port = server.OtherPort();                                                // nobody answers there
  EXPECT_THROW(resolver.Resolve("1.2.0.192.bl.example"), dns::EIdDnsResolverError);  // TimedOut
  EXPECT_FALSE(resolver.Socket().IsOpen());
  EXPECT_EQ(ownPorts(), before);
}

#ifndef _WIN32
// The socket a resolver opens ahead for its next query is inherited by a
// child made by fork(); if both used it, parent and child would ask from
// one port and could read each other's replies.
TEST(QueryIdentity, AForkedChildAsksFromASocketOfItsOwn) {
  IdentityRecorder recorder;
  dns::TIdDNSResolver resolver;
  AimAt(resolver, recorder.server.Port());
  ASSERT_NO_THROW(resolver.Resolve("1.0.0.127.bl.example"));  // readies the next query's socket
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = true;
    try {
      resolver.Resolve("2.0.0.127.bl.example");
    } catch (...) {
      ok = false;
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_NO_THROW(resolver.Resolve("3.0.0.127.bl.example"));
  std::lock_guard<std::mutex> lock(recorder.mutex);
  ASSERT_EQ(recorder.ports.size(), 3u);
  EXPECT_NE(recorder.ports[1], recorder.ports[2]) << "parent and child asked from the same socket";
}
#endif

}  // namespace
