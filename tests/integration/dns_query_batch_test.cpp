// ResolveBatch, the questions of one look-up stage in flight together: each
// outcome must be the one a lone TIdDNSResolver gets for the same reply
// (Resolve's error text, TryResolve's, Ask's typed status); every query has
// its own socket and identifier; only the true answer is taken; a silent
// server costs one wait, not one per query.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dns/IdDNSResolver.h"
#include "dns/QueryBatch.h"
#include "dns/ReplyFilter.h"
#include "platform/Clock.h"
#include "platform/UdpClient.h"
#include "platform/WaitCancel.h"
#include "tests/testlib/DnsResponder.h"
#include "tests/testlib/TestPaths.h"

namespace {

using dns::QueryOutcome;
using dns::QueryStatus;
using testlib::DnsResponder;
using testlib::ReplyBuilder;
using Handler = std::function<std::vector<DnsResponder::Datagram>(const DnsResponder::Query&)>;

// What a look-up sees of an outcome: returned or the error text, and the
// A addresses in reply order.
struct Outcome {
  bool resolved = false;
  std::string error;
  std::vector<std::string> addresses;
  size_t records = 0;
  bool operator==(const Outcome&) const = default;
};

std::string Show(const Outcome& o) {
  std::string text = o.resolved ? "resolved" : "error '" + o.error + "'";
  for (const std::string& a : o.addresses) text += " " + a;
  return text + " (" + std::to_string(o.records) + " records)";
}

// One name asked as a batch of its own.
QueryOutcome Batch(const std::string& host, int port, const std::string& name, int timeout) {
  std::vector<QueryOutcome> all = dns::ResolveBatch(host, port, {{name, dns::qtA}}, timeout);
  EXPECT_EQ(all.size(), 1u);
  return all.empty() ? QueryOutcome() : std::move(all[0]);
}

std::vector<dns::Question> Questions(const std::vector<std::string>& names) {
  std::vector<dns::Question> questions;
  for (const std::string& name : names) questions.push_back({name, dns::qtA});
  return questions;
}

Outcome From(const dns::TQueryResult& result) {
  Outcome o;
  o.resolved = true;
  o.records = result.Count();
  for (const auto& record : result)
    if (const auto* a = dynamic_cast<const dns::TARecord*>(record.get())) o.addresses.push_back(a->IPAddress);
  return o;
}

Outcome From(const QueryOutcome& answer) {
  if (!answer.Settled()) return Outcome{false, "<unknown>", {}, 0};
  if (!answer.IsAnswered()) return Outcome{false, answer.Error, {}, 0};
  return From(answer.Records);
}

// Ask, the typed way of the lone resolver.
QueryOutcome LoneAsk(const std::string& host, int port, const std::string& name, int timeout) {
  dns::TIdDNSResolver resolver;
  resolver.Host = host;
  resolver.QueryRecords = {dns::qtA};
  resolver.ReceiveTimeout = timeout;
  resolver.Port = port;
  return resolver.Ask(name);
}

// The lone resolver as the engine drives it: raising (Resolve) or, as the
// engine's look-ups ask, not (TryResolve). recordsAfterFailure receives
// what a failure left in QueryResult.
Outcome Lone(const std::string& host, int port, const std::string& name, int timeout, bool quiet = false,
             size_t* recordsAfterFailure = nullptr) {
  dns::TIdDNSResolver resolver;
  resolver.Host = host;
  resolver.QueryRecords = {dns::qtA};
  resolver.ReceiveTimeout = timeout;
  resolver.SetActive(true);
  resolver.Port = port;
  resolver.QueryResult.Clear();
  std::string error;
  try {
    bool resolved = true;
    if (quiet)
      resolved = resolver.TryResolve(name, error);
    else
      resolver.Resolve(name);
    if (!resolved) {
      if (recordsAfterFailure) *recordsAfterFailure = resolver.QueryResult.Count();
      return Outcome{false, error, {}, 0};
    }
  } catch (const std::exception& e) {
    if (recordsAfterFailure) *recordsAfterFailure = resolver.QueryResult.Count();
    return Outcome{false, e.what(), {}, 0};
  }
  return From(resolver.QueryResult);
}

uint16_t IdOf(const std::string& query) {
  return static_cast<uint16_t>((static_cast<uint8_t>(query[0]) << 8) | static_cast<uint8_t>(query[1]));
}

// The dotted question name of a query (uncompressed, as queries are).
std::string NameOf(const std::string& query) {
  std::string name;
  for (size_t pos = 12; pos < query.size();) {
    const size_t length = static_cast<uint8_t>(query[pos]);
    if (length == 0 || pos + 1 + length > query.size()) break;
    if (!name.empty()) name += '.';
    name += query.substr(pos + 1, length);
    pos += 1 + length;
  }
  return name;
}

std::string Listed(const DnsResponder::Query& q, uint32_t address = 0x7F000002) {
  return ReplyBuilder(q.bytes).A(address).Bytes();
}

TEST(ResolveBatch, EachOutcomeIsTheLoneResolversForTheSameReply) {
  auto otherId = [](const DnsResponder::Query& q) {
    return ReplyBuilder(q.bytes).Id(static_cast<uint16_t>(IdOf(q.bytes) ^ 1)).A(0x7F000009).Bytes();
  };
  auto otherName = [](const DnsResponder::Query& q) {
    std::string r = Listed(q, 0x7F000009);
    r[13] = 'X';
    return r;
  };
  auto rcode = [](int code) {
    return [code](const DnsResponder::Query& q) { return DnsResponder::Answer(ReplyBuilder(q.bytes).RCode(code).Bytes()); };
  };
  // An error reply may leave the question out (RFC 1035).
  auto bareRcode = [](int code) {
    return [code](const DnsResponder::Query& q) {
      std::string r = ReplyBuilder(q.bytes).RCode(code).Bytes().substr(0, 12);
      r[4] = r[5] = '\0';  // QDCOUNT 0
      return DnsResponder::Answer(r);
    };
  };
  struct Case {
    const char* what;
    Handler reply;
    QueryStatus status;
    int rcode;  // -1: no reply
  };
  const Case cases[] = {
      {"listed", [](const DnsResponder::Query& q) { return DnsResponder::Answer(Listed(q)); }, QueryStatus::Answered, 0},
      {"two addresses",
       [](const DnsResponder::Query& q) {
         return DnsResponder::Answer(ReplyBuilder(q.bytes).A(0x0A000001).A(0x7F000004).Bytes());
       },
       QueryStatus::Answered, 0},
      {"additional section",
       [](const DnsResponder::Query& q) {
         return DnsResponder::Answer(ReplyBuilder(q.bytes).A(0x7F000003, ReplyBuilder::kAdditional).Bytes());
       },
       QueryStatus::Answered, 0},
      {"no records", [](const DnsResponder::Query& q) { return DnsResponder::Answer(ReplyBuilder(q.bytes).Bytes()); },
       QueryStatus::Answered, 0},
      {"name error", rcode(3), QueryStatus::NameError, 3},
      {"name error without the question", bareRcode(3), QueryStatus::NameError, 3},
      {"refused", rcode(5), QueryStatus::Refused, 5},
      {"refused without the question", bareRcode(5), QueryStatus::Refused, 5},
      {"server failure", rcode(2), QueryStatus::ServerFailure, 2},
      {"format error", rcode(1), QueryStatus::ServerFailure, 1},
      {"not implemented", rcode(4), QueryStatus::ServerFailure, 4},
      {"response code 15", rcode(15), QueryStatus::ServerFailure, 15},
      {"silent", [](const DnsResponder::Query&) { return DnsResponder::Silence(); }, QueryStatus::TimedOut, -1},
      {"other identifier only", [&](const DnsResponder::Query& q) { return DnsResponder::Answer(otherId(q)); },
       QueryStatus::TimedOut, -1},
      {"other port only",
       [](const DnsResponder::Query& q) {
         return std::vector<DnsResponder::Datagram>{{Listed(q, 0x7F000009), true}};
       },
       QueryStatus::TimedOut, -1},
      {"other name only", [&](const DnsResponder::Query& q) { return DnsResponder::Answer(otherName(q)); },
       QueryStatus::TimedOut, -1},
      {"forgeries, then the answer",
       [&](const DnsResponder::Query& q) {
         return std::vector<DnsResponder::Datagram>{
             {Listed(q, 0x7F000009), true}, {otherId(q)}, {otherName(q)}, {"junk"}, {Listed(q)}};
       },
       QueryStatus::Answered, 0},
      // Cut before its question ends: no answer to this query, dropped.
      {"header only", [](const DnsResponder::Query& q) { return DnsResponder::Answer(Listed(q).substr(0, 12)); },
       QueryStatus::TimedOut, -1},
      {"shorter than the query",
       [](const DnsResponder::Query& q) {
         std::string r = ReplyBuilder(q.bytes).Bytes();
         return DnsResponder::Answer(r.substr(0, r.size() - 2));
       },
       QueryStatus::TimedOut, -1},
      {"record cut short",
       [](const DnsResponder::Query& q) {
         std::string r = Listed(q);
         return DnsResponder::Answer(r.substr(0, r.size() - 2));
       },
       QueryStatus::Malformed, 0},
      {"answered twice",
       [](const DnsResponder::Query& q) {
         return std::vector<DnsResponder::Datagram>{{Listed(q)}, {Listed(q, 0x7F000005)}};
       },
       QueryStatus::Answered, 0},
  };
  const std::string name = "2.0.0.127.bl.example";
  for (const Case& c : cases) {
    DnsResponder server(c.reply);
    size_t keptRaising = 0, keptQuiet = 0;
    const Outcome lone = Lone("127.0.0.1", server.Port(), name, 200, false, &keptRaising);
    const Outcome quiet = Lone("127.0.0.1", server.Port(), name, 200, true, &keptQuiet);
    EXPECT_EQ(quiet, lone) << c.what << ": without raising " << Show(quiet) << " / raising " << Show(lone);
    EXPECT_EQ(keptQuiet, keptRaising) << c.what;
    const QueryOutcome asked = LoneAsk("127.0.0.1", server.Port(), name, 200);
    EXPECT_EQ(From(asked), lone) << c.what << ": asked " << Show(From(asked)) << " / raising " << Show(lone);
    EXPECT_EQ(dns::StatusName(asked.Status), std::string(dns::StatusName(c.status))) << c.what;
    EXPECT_EQ(asked.RCode, c.rcode) << c.what;
    const QueryOutcome batch = Batch("127.0.0.1", server.Port(), name, 200);
    EXPECT_EQ(From(batch), lone) << c.what << ": " << Show(From(batch)) << " / lone " << Show(lone);
    EXPECT_EQ(dns::StatusName(batch.Status), std::string(dns::StatusName(c.status))) << c.what;
    EXPECT_EQ(batch.RCode, c.rcode) << c.what;
    EXPECT_EQ(batch.Reply.empty(), c.rcode < 0) << c.what;
    EXPECT_FALSE(batch.ServerNotFound) << c.what;
  }
}

TEST(ResolveBatch, AGuessOfTheIdentifierInAnotherCaseLandsNothing) {
  // A flood's first datagram that carries the identifier (one chance in
  // 65 536) but not the question's random letter case is held: the server's
  // own reply still wins, and more of the flood leaves nothing to take. Only
  // a reply alone on its socket when the time is up is taken so (a server
  // that does not echo the case).
  auto otherCase = [](const DnsResponder::Query& q, uint32_t address) {
    std::string r = Listed(q, address);
    r[23] = static_cast<char>(r[23] ^ 0x20);  // the "b" of "bl"
    return r;
  };
  auto otherId = [](const DnsResponder::Query& q) {
    return ReplyBuilder(q.bytes).Id(static_cast<uint16_t>(IdOf(q.bytes) ^ 1)).A(0x7F000009).Bytes();
  };
  struct Case {
    const char* what;
    Handler reply;
    QueryStatus status;
    const char* address;  // the listing taken, "" for none
  };
  const Case cases[] = {
      {"the guess, then the server's name error",
       [&](const DnsResponder::Query& q) {
         return std::vector<DnsResponder::Datagram>{{otherCase(q, 0x7F000009)},
                                                    {ReplyBuilder(q.bytes).RCode(3).Bytes(), false, 20}};
       },
       QueryStatus::NameError, ""},
      {"the guess, then the server's listing",
       [&](const DnsResponder::Query& q) {
         return std::vector<DnsResponder::Datagram>{{otherCase(q, 0x7F000009)}, {Listed(q), false, 20}};
       },
       QueryStatus::Answered, "127.0.0.2"},
      {"the guess, then more of the flood",
       [&](const DnsResponder::Query& q) {
         return std::vector<DnsResponder::Datagram>{{otherCase(q, 0x7F000009)}, {otherId(q)}};
       },
       QueryStatus::TimedOut, ""},
      {"the reply in another case, alone",
       [&](const DnsResponder::Query& q) { return DnsResponder::Answer(otherCase(q, 0x7F000002)); },
       QueryStatus::Answered, "127.0.0.2"},
  };
  const std::string name = "2.0.0.127.bl.example";
  for (const Case& c : cases) {
    dns::ForgetCaseBlindServers();
    DnsResponder server(c.reply);
    const QueryOutcome asked = LoneAsk("127.0.0.1", server.Port(), name, 300);
    const QueryOutcome batch = Batch("127.0.0.1", server.Port(), name, 300);
    for (const QueryOutcome* o : {&asked, &batch}) {
      const char* how = o == &asked ? "lone" : "batch";
      EXPECT_EQ(dns::StatusName(o->Status), std::string(dns::StatusName(c.status))) << c.what << " " << how;
      std::string taken;
      for (const dns::TARecord* a : o->AnswerAddresses(name)) taken += a->IPAddress;
      EXPECT_EQ(taken, c.address) << c.what << " " << how;
    }
  }
  dns::ForgetCaseBlindServers();
}

TEST(ResolveBatch, AnswerAddressesAreThoseOfTheQuestionAsked) {
  // A listing address in another section, or for another owner, lists
  // nothing; the outcome still holds every record for rules that look.
  DnsResponder server([](const DnsResponder::Query& q) {
    return DnsResponder::Answer(
        ReplyBuilder(q.bytes).A(0x0A000001).A(0x7F000003, ReplyBuilder::kAdditional).A(0x7F000004).Bytes());
  });
  const std::string name = "2.0.0.127.bl.example";
  const QueryOutcome batch = Batch("127.0.0.1", server.Port(), name, 2000);
  ASSERT_TRUE(batch.IsAnswered()) << batch.Error;
  EXPECT_EQ(batch.Records.Count(), 3u);
  std::vector<std::string> addresses;
  for (const dns::TARecord* a : batch.AnswerAddresses(name)) addresses.push_back(a->IPAddress);
  EXPECT_EQ(addresses, (std::vector<std::string>{"10.0.0.1", "127.0.0.4"}));
  EXPECT_TRUE(batch.AnswerAddresses("3.0.0.127.bl.example").empty());
}

TEST(ResolveBatch, APortNobodyListensOnIsKnownAtOnce) {
  // The system's "port unreachable" reaches every connected socket: each
  // question ends at once, as alone, and no time-out is waited for.
  platform::UdpSocket probe;
  probe.Open(platform::kLoopbackAddress, 0);
  const uint16_t port = probe.LocalEndpoint().port;
  probe.Close();
  const int64_t start = platform::MonotonicMilliseconds();
  const auto all =
      dns::ResolveBatch("127.0.0.1", port, Questions({"a.bl.example", "b.bl.example", "c.bl.example"}), 5000);
  EXPECT_LT(platform::MonotonicMilliseconds() - start, 1000);
  ASSERT_EQ(all.size(), 3u);
  for (const auto& answer : all) {
    EXPECT_EQ(From(answer), From(LoneAsk("127.0.0.1", port, "a.bl.example", 200)));
    EXPECT_EQ(answer.Status, QueryStatus::Unreachable);
    EXPECT_EQ(answer.Error, dns::PortUnreachableText());
  }
}

TEST(ResolveBatch, ErrorsBeforeSendingAreThoseOfResolve) {
  DnsResponder server([](const DnsResponder::Query& q) { return DnsResponder::Answer(Listed(q)); });
  struct Case {
    const char* what;
    std::string host;
    int port;
    std::string name;
    QueryStatus status;
    bool serverNotFound;
  };
  const Case cases[] = {
      {"no host", "", server.Port(), "a.bl.example", QueryStatus::Unreachable, true},
      {"host name that cannot be resolved", std::string(70, 'q') + ".invalid", server.Port(), "a.bl.example",
       QueryStatus::Unreachable, true},
      {"port 0", "127.0.0.1", 0, "a.bl.example", QueryStatus::Unreachable, false},
      {"port past 65535", "127.0.0.1", 70000, "a.bl.example", QueryStatus::Unreachable, false},
      {"label of 64 characters", "127.0.0.1", server.Port(), std::string(64, 'x') + ".bl.example",
       QueryStatus::Malformed, false},
      // The name is encoded before the host is looked at.
      {"both", "", server.Port(), std::string(64, 'x') + ".bl.example", QueryStatus::Malformed, false},
  };
  for (const Case& c : cases) {
    const Outcome lone = Lone(c.host, c.port, c.name, 200);
    EXPECT_FALSE(lone.resolved) << c.what;
    const QueryOutcome asked = LoneAsk(c.host, c.port, c.name, 200);
    EXPECT_EQ(From(asked), lone) << c.what << ": asked " << Show(From(asked)) << " / lone " << Show(lone);
    const QueryOutcome batch = Batch(c.host, c.port, c.name, 200);
    EXPECT_EQ(From(batch), lone) << c.what << ": " << Show(From(batch)) << " / lone " << Show(lone);
    for (const QueryOutcome* o : {&asked, &batch}) {
      EXPECT_EQ(dns::StatusName(o->Status), std::string(dns::StatusName(c.status))) << c.what;
      EXPECT_EQ(o->ServerNotFound, c.serverNotFound) << c.what;
      EXPECT_EQ(o->RCode, -1) << c.what;
    }
  }
  EXPECT_EQ(server.QueryCount(), 0u);
}

// Answers each name with an address of its own, so that an answer taken for
// the wrong query shows.
class Numbered : public ::testing::Test {
 protected:
  static std::string Name(int i) { return std::to_string(i) + ".n.bl.example"; }
  static uint32_t AddressOf(const std::string& name) {
    return 0x7F000000u | static_cast<uint32_t>(std::stoi(name.substr(0, name.find('.'))) + 2);
  }
  static std::string Expected(int i) { return "127.0.0." + std::to_string(i + 2); }
  std::vector<std::string> Names(int count) const {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(Name(i));
    return names;
  }
};

TEST_F(Numbered, EveryQueryHasItsOwnSocketAndIdentifier) {
  std::mutex mutex;
  std::vector<DnsResponder::Query> seen;
  DnsResponder server([&](const DnsResponder::Query& q) {
    std::lock_guard<std::mutex> guard(mutex);
    seen.push_back(q);
    return DnsResponder::Answer(Listed(q, AddressOf(NameOf(q.bytes))));
  });
  const auto all = dns::ResolveBatch("127.0.0.1", server.Port(), Questions(Names(40)), 2000);
  ASSERT_EQ(all.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(From(all[i]).addresses, std::vector<std::string>{Expected(i)}) << Name(i);

  std::lock_guard<std::mutex> guard(mutex);
  ASSERT_EQ(seen.size(), 40u);
  std::set<uint16_t> ports, ids;
  std::set<std::string> names;
  for (const auto& q : seen) {
    ports.insert(q.from.port);
    ids.insert(IdOf(q.bytes));
    names.insert(NameOf(q.bytes));
  }
  EXPECT_EQ(ports.size(), 40u);  // a source port each
  EXPECT_EQ(names.size(), 40u);  // each name asked once
  // Random identifiers: forty draws from 65535 values are not all alike (and
  // rarely collide at all).
  EXPECT_GT(ids.size(), 30u);
}

TEST_F(Numbered, AnswersOnTheWrongSocketAreNotTaken) {
  // A server of the test's own: once all eight queries are in, it sends each
  // query's reply (its identifier, its question, from the right address and
  // port) to the socket of the next query, and only then the true replies.
  // A socket that took any answer to the server's port would get the wrong
  // address.
  platform::UdpSocket server;
  server.Open(platform::kLoopbackAddress, 0);
  const uint16_t port = server.LocalEndpoint().port;
  std::vector<DnsResponder::Query> held;
  std::thread answering([&] {
    std::string bytes;
    platform::UdpEndpoint from;
    while (held.size() < 8 && server.ReceiveFrom(3000, bytes, from)) held.push_back({bytes, from});
    if (held.size() < 8) return;
    for (size_t k = 0; k < held.size(); ++k)
      server.SendTo(held[(k + 1) % held.size()].from, Listed(held[k], AddressOf(NameOf(held[k].bytes))));
    for (const auto& q : held) server.SendTo(q.from, Listed(q, AddressOf(NameOf(q.bytes))));
  });
  const std::vector<std::string> names = Names(8);
  const auto all = dns::ResolveBatch("127.0.0.1", port, Questions(names), 3000);
  answering.join();
  ASSERT_EQ(held.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(From(all[i]).addresses, std::vector<std::string>{Expected(i)}) << Name(i);
}

TEST_F(Numbered, MoreQueriesThanMayBeInFlight) {
  DnsResponder server(
      [&](const DnsResponder::Query& q) { return DnsResponder::Answer(Listed(q, AddressOf(NameOf(q.bytes)))); });
  const auto all = dns::ResolveBatch("127.0.0.1", server.Port(), Questions(Names(25)), 2000, 4);
  ASSERT_EQ(all.size(), 25u);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(From(all[i]).addresses, std::vector<std::string>{Expected(i)}) << Name(i);
  EXPECT_EQ(server.QueryCount(), 25u);
}

TEST_F(Numbered, ANameGivenTwiceIsAskedOnce) {
  DnsResponder server(
      [&](const DnsResponder::Query& q) { return DnsResponder::Answer(Listed(q, AddressOf(NameOf(q.bytes)))); });
  const auto all = dns::ResolveBatch("127.0.0.1", server.Port(), Questions({Name(1), Name(2), Name(1)}), 2000);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(From(all[0]).addresses, std::vector<std::string>{Expected(1)});
  EXPECT_EQ(From(all[1]).addresses, std::vector<std::string>{Expected(2)});
  EXPECT_FALSE(all[2].Settled());
  EXPECT_EQ(server.QueryCount(), 2u);
}

TEST_F(Numbered, ASilentServerCostsOneWaitNotOnePerQuery) {
  // Twelve queries, none answered: a lone resolver would wait twelve times
  // (at least 12 x 300 ms); all in flight together wait once. The bound is
  // generous (a third of the lone minimum), so a loaded machine passes.
  DnsResponder server([](const DnsResponder::Query&) { return DnsResponder::Silence(); });
  const int64_t start = platform::MonotonicMilliseconds();
  const auto all = dns::ResolveBatch("127.0.0.1", server.Port(), Questions(Names(12)), 300);
  const int64_t elapsed = platform::MonotonicMilliseconds() - start;
  for (int i = 0; i < 12; ++i) EXPECT_EQ(From(all[i]).error, "TimedOut") << Name(i);
  EXPECT_EQ(server.QueryCount(), 12u);
  EXPECT_GE(elapsed, 300);  // each query had its whole time
  EXPECT_LT(elapsed, 12 * 300 / 3);
}

// The socket waits cut short (as the checker does on Ctrl-C): the questions
// answered by then keep their answers, the others end Interrupted at once
// instead of after their 30 s, and while the cut lasts nothing more is sent,
// by the batch or the lone resolver. Native only: nothing cancels the waits
// of the Windows DLL.
#if !defined(_WIN32)
TEST_F(Numbered, ACancelOfTheWaitsEndsWhatIsOpenAndSendsNothingMore) {
  struct Resumed {
    ~Resumed() { platform::ResumeWaits(); }
  } resumed;
  // The even names are answered, the odd ones never.
  DnsResponder server([&](const DnsResponder::Query& q) {
    const uint32_t address = AddressOf(NameOf(q.bytes));
    return address % 2 == 0 ? DnsResponder::Answer(Listed(q, address)) : DnsResponder::Silence();
  });
  std::thread cancel([&] {
    while (server.SentCount() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    platform::CancelWaits();
  });
  const int64_t start = platform::MonotonicMilliseconds();
  const auto all = dns::ResolveBatch("127.0.0.1", server.Port(), Questions(Names(8)), 30000);
  const int64_t elapsed = platform::MonotonicMilliseconds() - start;
  cancel.join();
  EXPECT_LT(elapsed, 10000);
  ASSERT_EQ(all.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    if (i % 2 == 0) {
      EXPECT_EQ(From(all[i]).addresses, std::vector<std::string>{Expected(i)}) << Name(i);
    } else {
      EXPECT_EQ(all[i].Status, QueryStatus::Interrupted) << Name(i);
      EXPECT_EQ(all[i].Error, dns::InterruptedText()) << Name(i);
    }
  }
  EXPECT_EQ(server.QueryCount(), 8u);

  // Cut still: nothing is sent, nothing waited for.
  const int64_t again = platform::MonotonicMilliseconds();
  for (const QueryOutcome& o : dns::ResolveBatch("127.0.0.1", server.Port(), Questions(Names(3)), 30000))
    EXPECT_EQ(o.Status, QueryStatus::Interrupted);
  dns::TIdDNSResolver resolver;
  resolver.Host = "127.0.0.1";
  resolver.Port = server.Port();
  resolver.ReceiveTimeout = 30000;
  resolver.QueryRecords = dns::TQueryType{dns::qtA};
  const QueryOutcome lone = resolver.Ask(Name(1));
  EXPECT_EQ(lone.Status, QueryStatus::Interrupted);
  EXPECT_EQ(lone.Error, dns::InterruptedText());
  try {
    resolver.Resolve(Name(1));
    ADD_FAILURE() << "Resolve returned";
  } catch (const platform::SocketError& e) {
    EXPECT_TRUE(platform::IsWaitCancelled(e)) << e.what();
  }
  EXPECT_LT(platform::MonotonicMilliseconds() - again, 5000);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.QueryCount(), 8u) << "sent while cut";

  // Resumed, a wait runs its time again.
  platform::ResumeWaits();
  resolver.ReceiveTimeout = 200;
  EXPECT_EQ(resolver.Ask(Name(1)).Status, QueryStatus::TimedOut);
  EXPECT_EQ(server.QueryCount(), 9u);
}
#endif
// The caller hears of each question's first sending and of its outcome while
// the batch still waits for others (here for two names the server never
// answers), once per question at its first position; a cancel then ends
// the wait long before its time-out, the open questions unsettled.
TEST_F(Numbered, EachOutcomeIsToldAsItComesAndACancelEndsTheWait) {
  DnsResponder server([&](const DnsResponder::Query& q) {
    // The name's number (the query's letter case is mixed).
    const std::string name = NameOf(q.bytes);
    const int number = std::stoi(name.substr(0, name.find('.')));
    if (number == 4 || number == 5) return DnsResponder::Silence();
    return DnsResponder::Answer(Listed(q, AddressOf(name)));
  });
  std::mutex mutex;
  std::condition_variable changed;
  std::multiset<size_t> sent;
  std::map<size_t, Outcome> told;
  std::atomic<bool> cancel{false};
  dns::BatchEvents events;
  events.sent = [&](size_t i) {
    std::lock_guard<std::mutex> guard(mutex);
    sent.insert(i);
  };
  events.settled = [&](size_t i, const QueryOutcome& outcome) {
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_EQ(told.count(i), 0u) << "told twice: " << i;
    told[i] = From(outcome);
    changed.notify_all();
  };
  events.cancel = &cancel;
  const std::vector<std::string> names = {Name(0), Name(1), Name(2), Name(3), Name(4), Name(5), Name(1)};
  std::vector<QueryOutcome> all;
  const int64_t start = platform::MonotonicMilliseconds();
  std::atomic<int64_t> ended{0};
  std::thread batch([&] {
    all = dns::ResolveBatch("127.0.0.1", server.Port(), Questions(names), 5000, dns::kMaxQueriesInFlight, {}, &events);
    ended = platform::MonotonicMilliseconds();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(3), [&] { return told.size() == 4; }))
        << told.size() << " outcomes told";
    EXPECT_EQ(ended.load(), 0) << "the batch ended before the silent names' time-out";
  }
  cancel = true;
  batch.join();
  EXPECT_LT(ended.load() - start, 4000) << "the cancel did not end the wait";
  EXPECT_EQ(sent, (std::multiset<size_t>{0, 1, 2, 3, 4, 5}));
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(told[i].addresses, std::vector<std::string>{Expected(std::stoi(names[i]))}) << names[i];
  EXPECT_EQ(told.size(), 4u);
  ASSERT_EQ(all.size(), names.size());
  for (size_t i : {4, 5, 6}) EXPECT_FALSE(all[i].Settled()) << i;
  EXPECT_EQ(From(all[1]), told[1]);
}

TEST(ResolveBatch, AgreesWithTheLoneResolverAgainstRbldnsd) {
  std::string host;
  int port = 0;
  if (!testlib::TestDnsServer(host, port)) GTEST_SKIP() << "RAVELIN_TEST_DNS not set";
  const std::vector<std::string> names = {
      "7.2.0.192.bl.ravelin.test",        "66.2.0.192.bl.ravelin.test",         "1.2.0.192.bl.ravelin.test",
      "10.113.0.203.bl.ravelin.test",     "99.113.0.203.bl.ravelin.test",       "45.100.51.198.bl2.ravelin.test",
      "2.0.0.127.empty.ravelin.test",     "spam-shop.example.dbl.ravelin.test", "clean.example.dbl.ravelin.test",
      "refused.example.dbl.ravelin.test", "x.not-served.ravelin.test",
  };
  const auto all = dns::ResolveBatch(host, port, Questions(names), 2000);
  ASSERT_EQ(all.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const Outcome lone = Lone(host, port, names[i], 2000);
    EXPECT_EQ(From(all[i]), lone) << names[i] << ": " << Show(From(all[i])) << " / lone " << Show(lone);
    const QueryOutcome asked = LoneAsk(host, port, names[i], 2000);
    EXPECT_EQ(all[i].Status, asked.Status) << names[i] << ": " << dns::StatusName(all[i].Status) << " / lone "
                                           << dns::StatusName(asked.Status);
    EXPECT_EQ(all[i].RCode, asked.RCode) << names[i];
  }
}

}  // namespace
