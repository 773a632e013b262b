// The resolver against a real blacklist server (rbldnsd on loopback) and
// against a responder that sends crafted and hostile replies.
#include <gtest/gtest.h>

#include <set>

#include "dns/IdDNSResolver.h"
#include "dns/QueryOutcome.h"
#include "dns/ReplyFilter.h"
#include "platform/Clock.h"
#include "platform/UdpClient.h"
#include "tests/testlib/DnsResponder.h"
#include "tests/testlib/TestPaths.h"

namespace {

using testlib::DnsResponder;
using testlib::ReplyBuilder;

// Turns the outcome of Resolve into a string the tests can compare: the exception's message, or an
// empty string when nothing was thrown. Records of a successful query are read from
// resolver.QueryResult afterwards.
std::string ErrorOf(dns::TIdDNSResolver& resolver, const std::string& name) {
  try {
    resolver.Resolve(name);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Prepares the resolver the way the blacklist lookup does.
void Prepare(dns::TIdDNSResolver& resolver, const std::string& host, int port, int timeout) {
  resolver.SetActive(false);
  resolver.Host = host;
  resolver.QueryRecords = {dns::qtA};
  resolver.ReceiveTimeout = timeout;
  resolver.SetActive(true);
  // The port is assigned after opening, so these tests also rely on the resolver using the value
  // in force when Resolve is called.
  resolver.Port = port;
  resolver.AllowRecursiveQueries = true;
  // A failed Resolve leaves QueryResult as it was, so without this records of an earlier query
  // could be counted as the next one's.
  resolver.QueryResult.Clear();
}

// Gives the addresses in record order and drops records of other types without a sign; a test that
// cares about those must check Count() or the record itself as well.
std::vector<std::string> Addresses(const dns::TQueryResult& result) {
  std::vector<std::string> out;
  for (const auto& record : result)
    if (const auto* a = dynamic_cast<const dns::TARecord*>(record.get())) out.push_back(a->IPAddress);
  return out;
}

class Rbldnsd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testlib::TestDnsServer(host, port)) GTEST_SKIP() << "RAVELIN_TEST_DNS not set";
  }
  std::string host;
  int port = 0;
  dns::TIdDNSResolver resolver;
};

TEST_F(Rbldnsd, ListedNamesAnswerWithTheirCodes) {
  struct Case {
    const char* input;
    const char* address;
  };
  const Case cases[] = {
      {"2.0.0.127.bl.ravelin.test", "127.0.0.2"},  // RFC 5782 test entry
      {"7.2.0.192.bl.ravelin.test", "127.0.0.2"},          {"66.2.0.192.bl.ravelin.test", "127.0.0.4"},
      {"2.0.0.127.bl2.ravelin.test", "127.0.0.2"},         {"spam-shop.example.dbl.ravelin.test", "127.0.0.2"},
      {"SPAM-shop.Example.dbl.ravelin.test", "127.0.0.2"}, {"test.dbl.ravelin.test", "127.0.0.2"},
  };
  for (const Case& c : cases) {
    Prepare(resolver, host, port, 2000);
    ASSERT_EQ(ErrorOf(resolver, c.input), "") << c.input;
    EXPECT_EQ(Addresses(resolver.QueryResult), std::vector<std::string>{c.address}) << c.input;
    // An exact comparison: for the mixed-case name the domain must come back in the case it was
    // asked in, though the listing is found whatever the case.
    EXPECT_EQ(resolver.QueryResult.Domain, c.input) << c.input;
    EXPECT_EQ(resolver.QueryResult.QueryType, 1) << c.input;
  }
}

TEST_F(Rbldnsd, UnlistedNameIsANameErrorAndLeavesQueryResult) {
  Prepare(resolver, host, port, 2000);
  // A marker record, added after Prepare because Prepare clears the result. A count of one after
  // the name error shows that the failed query neither removed it nor added anything.
  resolver.QueryResult.Add(dns::CreateRecord(99));
  EXPECT_EQ(ErrorOf(resolver, "1.1.1.10.bl.ravelin.test"), "DNS Server Reports Query Name Error");
  EXPECT_EQ(resolver.QueryResult.Count(), 1u);
  Prepare(resolver, host, port, 2000);
  EXPECT_EQ(ErrorOf(resolver, "clean.example.dbl.ravelin.test"), "DNS Server Reports Query Name Error");
}

TEST_F(Rbldnsd, TextRecordOfAListing) {
  Prepare(resolver, host, port, 2000);
  // Must follow Prepare, which sets the query type back to A.
  resolver.QueryRecords = {dns::qtTXT};
  ASSERT_EQ(ErrorOf(resolver, "2.0.0.127.bl.ravelin.test"), "");
  ASSERT_EQ(resolver.QueryResult.Count(), 1u);
  const auto* txt = dynamic_cast<const dns::TTextRecord*>(&resolver.QueryResult[0]);
  ASSERT_NE(txt, nullptr);
  EXPECT_EQ(txt->TextList, std::vector<std::string>{"Listed in test IP blacklist"});
}

TEST_F(Rbldnsd, EveryLookupOfOneResolverHasItsOwnIdentifier) {
  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    Prepare(resolver, host, port, 2000);
    // Listed and unlisted names alternate, so that the identifier is seen to change after a query
    // that ended in an exception as well as after a successful one.
    const bool listed = i % 2 == 0;
    const std::string name = listed ? "2.0.0.127.bl.ravelin.test" : "9.9.9.10.bl.ravelin.test";
    const std::string error = ErrorOf(resolver, name);
    EXPECT_EQ(error, listed ? "" : "DNS Server Reports Query Name Error") << i;
    ids.insert(resolver.QueryPacket.substr(0, 2));
  }
  // 50 random draws from 65535 values: a repeat or two by chance at most.
  EXPECT_GE(ids.size(), 48u);
}

TEST(ResolverErrors, HostThatCannotBeResolved) {
  dns::TIdDNSResolver resolver;
  // A label of 70 characters exceeds the 63 that DNS allows, and "invalid" is a reserved top-level
  // domain, so the outcome does not depend on the network the test runs in.
  Prepare(resolver, std::string(70, 'h') + ".invalid", 53, 200);
  EXPECT_EQ(ErrorOf(resolver, "2.0.0.127.bl.ravelin.test"), "Socket Error # 11001\r\nHost not found.");
  Prepare(resolver, "", 53, 200);
  EXPECT_EQ(ErrorOf(resolver, "2.0.0.127.bl.ravelin.test"), "Socket Error # 11001\r\nHost not found.");
}

// The resolver asking a crafted responder on loopback.
class Crafted : public ::testing::Test {
 protected:
  // Each call replaces the responder and prepares the resolver again, since the new responder has
  // its own port. It may be called several times in one test. Handlers often capture locals by
  // reference, so those must live for as long as queries are sent.
  void Start(DnsResponder::Handler handler) {
    server = std::make_unique<DnsResponder>(std::move(handler));
    Prepare(resolver, "127.0.0.1", server->Port(), 300);
  }
  static std::string Listed(const DnsResponder::Query& q, uint32_t address = 0x7F000002) {
    return ReplyBuilder(q.bytes).A(address).Bytes();
  }
  dns::TIdDNSResolver resolver;
  std::unique_ptr<DnsResponder> server;
};

TEST_F(Crafted, NoAnswerTimesOut) {
  Start([](const DnsResponder::Query&) { return DnsResponder::Silence(); });
  EXPECT_EQ(ErrorOf(resolver, "2.0.0.127.bl.example"), "TimedOut");
  EXPECT_EQ(server->QueryCount(), 1u);  // one attempt, nothing sent again
}

TEST_F(Crafted, ServerThatIsNotThereIsKnownAtOnce) {
  // A port nobody listens on: the system answers "port unreachable" within
  // a millisecond, and the connected socket hears it. Once the query waited
  // its whole time-out (20 s for two messages at the defaults).
  platform::UdpSocket probe;
  probe.Open(platform::kLoopbackAddress, 0);
  const uint16_t port = probe.LocalEndpoint().port;
  probe.Close();
  Prepare(resolver, "127.0.0.1", port, 5000);
  const int64_t start = platform::MonotonicMilliseconds();
  const dns::QueryOutcome outcome = resolver.Ask("2.0.0.127.bl.example");
  EXPECT_LT(platform::MonotonicMilliseconds() - start, 1000);
  EXPECT_EQ(outcome.Status, dns::QueryStatus::Unreachable);
  EXPECT_EQ(outcome.Error, dns::PortUnreachableText());
}

TEST_F(Crafted, ForgedAndMismatchedRepliesAreIgnored) {
  struct Case {
    const char* what;
    std::function<std::vector<DnsResponder::Datagram>(const DnsResponder::Query&)> reply;
  };
  auto forged = [](const DnsResponder::Query& q) { return Listed(q, 0x7F000009); };
  const Case cases[] = {
      {"other identifier",
       [&](const DnsResponder::Query& q) {
         // Flipping the lowest bit gives an identifier that differs from the query's whatever that
         // was: 0x1234 becomes 0x1235.
         const uint16_t id =
             static_cast<uint16_t>(((static_cast<uint8_t>(q.bytes[0]) << 8) | static_cast<uint8_t>(q.bytes[1])) ^ 1);
         return DnsResponder::Answer(ReplyBuilder(q.bytes).Id(id).A(0x7F000009).Bytes());
       }},
      {"other port",
       [&](const DnsResponder::Query& q) {
         return std::vector<DnsResponder::Datagram>{{forged(q), true}};
       }},
      {"other name",
       [&](const DnsResponder::Query& q) {
         std::string r = forged(q);
         // The header fills bytes 0 to 11 and byte 12 is the length of the first label, so byte 13
         // is the "2" of the name asked.
         r[13] = 'X';  // first character of the question name
         return DnsResponder::Answer(r);
       }},
      {"other type",
       [&](const DnsResponder::Query& q) {
         std::string r = forged(q);
         // The query ends with its question, whose last four bytes are type and class, high byte
         // first. For this name the query has 12 + 22 + 4 = 38 bytes: the low byte of the type is
         // at 35, that of the class at 37.
         r[q.bytes.size() - 3] = 16;  // TXT instead of A
         return DnsResponder::Answer(r);
       }},
      {"other class",
       [&](const DnsResponder::Query& q) {
         std::string r = forged(q);
         r[q.bytes.size() - 1] = 3;  // CHAOS
         return DnsResponder::Answer(r);
       }},
      {"no question",
       [&](const DnsResponder::Query& q) {
         // Flags 0x8180 make this a reply with response code 0, and all four counts are zero. The
         // length 10 is needed because the literal contains zero bytes. Only a success without a
         // question is ignored; with an error code it is accepted, as ResponseCodesFromTheServer
         // checks.
         return DnsResponder::Answer(q.bytes.substr(0, 2) + std::string("\x81\x80\0\0\0\0\0\0\0\0", 10));
       }},
      {"QR bit clear (a query, not a reply)",
       [&](const DnsResponder::Query& q) {
         return DnsResponder::Answer(ReplyBuilder(q.bytes).Flags(0x0180).A(0x7F000009).Bytes());
       }},
      {"refusal for another name",
       [&](const DnsResponder::Query& q) {
         // If the question were checked only on successful replies, this one would end the query
         // with the refusal's error instead of the time-out.
         std::string r = ReplyBuilder(q.bytes).RCode(5).Bytes();
         r[13] = 'X';
         return DnsResponder::Answer(r);
       }},
      {"four bytes",
       [&](const DnsResponder::Query& q) { return DnsResponder::Answer(q.bytes.substr(0, 2) + "\x81\x80"); }},
      {"header only", [&](const DnsResponder::Query& q) { return DnsResponder::Answer(forged(q).substr(0, 12)); }},
  };
  for (const Case& c : cases) {
    // Alone, the datagram is not taken: the wait runs out.
    Start([&](const DnsResponder::Query& q) { return c.reply(q); });
    // Waits out the full 300 ms set by Start, so the ten cases take about three seconds together.
    EXPECT_EQ(ErrorOf(resolver, "2.0.0.127.bl.example"), "TimedOut") << c.what;
    // Before the true reply it does not keep that reply from being taken.
    Start([&](const DnsResponder::Query& q) {
      std::vector<DnsResponder::Datagram> out = c.reply(q);
      out.push_back({Listed(q), false});
      return out;
    });
    ASSERT_EQ(ErrorOf(resolver, "2.0.0.127.bl.example"), "") << c.what;
    EXPECT_EQ(Addresses(resolver.QueryResult), std::vector<std::string>{"127.0.0.2"}) << c.what;
  }
}

TEST_F(Crafted, AServerThatDoesNotRepeatTheLetterCaseIsMatchedWithoutIt) {
  // The question goes out in mixed case; this server answers it in lower
  // case. Its replies, alone on their sockets, are taken when the query's
  // time is up; the last of the first kCaseBlindEvidence marks it case-blind
  // (one notice); later replies are matched without regard to case, at once.
  dns::ForgetCaseBlindServers();
  Start([](const DnsResponder::Query& q) {
    std::string r = Listed(q);
    for (size_t i = 12; i < q.bytes.size() - 4; ++i)
      if (r[i] >= 'A' && r[i] <= 'Z') r[i] = static_cast<char>(r[i] | 0x20);
    return DnsResponder::Answer(r);
  });
  for (int i = 1; i <= dns::kCaseBlindEvidence + 1; ++i) {
    const dns::QueryOutcome outcome = resolver.Ask("b" + std::to_string(i) + ".bl.example");
    ASSERT_EQ(outcome.Status, dns::QueryStatus::Answered) << i << " " << outcome.Error;
    EXPECT_EQ(outcome.Records.Domain, "b" + std::to_string(i) + ".bl.example");
    if (i == dns::kCaseBlindEvidence)
      EXPECT_NE(outcome.Notice.find("does not repeat the letter case"), std::string::npos) << outcome.Notice;
    else
      EXPECT_EQ(outcome.Notice, "") << i << ": said once, by the query that found it";
  }
  EXPECT_TRUE(dns::IsCaseBlindServer({platform::kLoopbackAddress, server->Port()}));
  dns::ForgetCaseBlindServers();
}

TEST_F(Crafted, WaitIsOneDeadlineNotRestartedPerDatagram) {
  // Junk keeps arriving for far longer than the timeout before the reply
  // comes: a wait restarted by each datagram would take the reply.
  Start([](const DnsResponder::Query& q) {
    std::vector<DnsResponder::Datagram> out;
    // 25 pieces 40 ms apart take about 1000 ms against a timeout of 200. Each gap is shorter than
    // the timeout, so a wait restarted by each datagram would not run out.
    for (int i = 0; i < 25; ++i) out.push_back({"junk", false, 40});
    out.push_back({Listed(q), false});
    return out;
  });
  resolver.ReceiveTimeout = 200;
  EXPECT_EQ(ErrorOf(resolver, "2.0.0.127.bl.example"), "TimedOut");
}

TEST_F(Crafted, ResponseCodesFromTheServer) {
  const char* texts[] = {"DNS Server Reports Query Format Error", "DNS Server Reports Query Server Error",
                         "DNS Server Reports Query Name Error", "DNS Server Reports Query Not Implemented Error",
                         "DNS Server Reports Query Refused Error"};
  // The response code has four bits and 0 means success, which leaves 1 to 15. Code 3 takes
  // texts[2]; codes 6 to 15 share the one text for unknown errors.
  for (int rcode = 1; rcode < 16; ++rcode) {
    Start([rcode](const DnsResponder::Query& q) {
      return DnsResponder::Answer(ReplyBuilder(q.bytes).RCode(rcode).Bytes());
    });
    EXPECT_EQ(ErrorOf(resolver, "2.0.0.127.bl.example"),
              rcode <= 5 ? texts[rcode - 1] : "Server Returned Unknown Error")
        << rcode;
    // Without the question (RFC 1035 allows it) it is still the server's
    // answer, not a datagram to ignore until the time runs out.
    Start([rcode](const DnsResponder::Query& q) {
      return DnsResponder::Answer(ReplyBuilder(q.bytes).RCode(rcode).WithoutQuestion().Bytes());
    });
    EXPECT_EQ(ErrorOf(resolver, "2.0.0.127.bl.example"),
              rcode <= 5 ? texts[rcode - 1] : "Server Returned Unknown Error")
        << rcode << " without a question";
  }
}

TEST_F(Crafted, AuthorityAndAdditionalRecordsAreRead) {
  Start([](const DnsResponder::Query& q) {
    return DnsResponder::Answer(ReplyBuilder(q.bytes)
                                    .A(0x7F000002)
                                    .Record(ReplyBuilder::kAuthority, 2, testlib::WireName("ns.example"))
                                    .A(0x7F00000A, ReplyBuilder::kAdditional)
                                    .Bytes());
  });
  ASSERT_EQ(ErrorOf(resolver, "2.0.0.127.bl.example"), "");
  ASSERT_EQ(resolver.QueryResult.Count(), 3u);
  // Addresses skips the name server record between the two, which shows that an address from the
  // additional section is reported just like one from the answer section.
  EXPECT_EQ(Addresses(resolver.QueryResult), (std::vector<std::string>{"127.0.0.2", "127.0.0.10"}));
  // A cast to a reference throws std::bad_cast when the record is of another type, which fails the
  // test.
  EXPECT_EQ(dynamic_cast<const dns::TNSRecord&>(resolver.QueryResult[1]).TargetName, "ns.example");
}

TEST_F(Crafted, HostileRepliesEndInErrors) {
  struct Case {
    const char* what;
    std::string records;  // appended after the question; one answer announced
    std::string error;
  };
  const Case cases[] = {
      {"owner pointer to itself", std::string("\xC0\x1E", 2), "Invalid Name Pointer 30"},
      {"owner pointer forward", std::string("\xC0\x30", 2) + std::string(20, '\0'), "Invalid Name Pointer 48"},
      {"label past the end",
       std::string("\x30"
                   "abc",
                   4),
       "Invalid Packet Size 3"},
      {"record cut short", std::string("\xC0\x0C\x00\x01", 4), "Invalid Packet Size 5"},
      {"data past the end", std::string("\xC0\x0C\x00\x01\x00\x01\x00\x00\x00\x01\x00\x09\x7F", 13),
       "Invalid Packet Size 6"},
      // An address is four bytes: sixteen once read as 127.0.0.x, none as no record.
      {"A record of 16 bytes", std::string("\xC0\x0C\x00\x01\x00\x01\x00\x00\x00\x01\x00\x10", 12) + std::string(16, '\x7F'),
       "Invalid A Record Length 16"},
      {"A record of no bytes", std::string("\xC0\x0C\x00\x01\x00\x01\x00\x00\x00\x01\x00\x00", 12),
       "Invalid A Record Length 0"},
  };
  for (const Case& c : cases) {
    Start([&](const DnsResponder::Query& q) {
      std::string r = ReplyBuilder(q.bytes).Bytes() + c.records;
      r[7] = 1;  // ANCOUNT
      return DnsResponder::Answer(r);
    });
    // The question "a.bl.example" takes 14 + 4 bytes: the answer starts at 30.
    EXPECT_EQ(ErrorOf(resolver, "a.bl.example"), c.error) << c.what;
  }
}

TEST_F(Crafted, ALateDuplicateOfTheLastReplyIsNotTaken) {
  int queries = 0;
  Start([&](const DnsResponder::Query& q) {
    ++queries;
    if (queries == 1) return std::vector<DnsResponder::Datagram>{{Listed(q, 0x7F000002)}, {Listed(q, 0x7F000003)}};
    return DnsResponder::Answer(Listed(q, 0x7F000004));
  });
  ASSERT_EQ(ErrorOf(resolver, "2.0.0.127.bl.example"), "");
  // Resolve returns on the first reply, perhaps before the duplicate has gone out. Without this
  // wait the second query could start too early and the test would pass without a duplicate to
  // refuse. The limit of two seconds keeps it from hanging.
  const int64_t until = platform::MonotonicMilliseconds() + 2000;
  while (server->SentCount() < 2 && platform::MonotonicMilliseconds() < until) std::this_thread::yield();
  // The duplicate arrived after the first query's socket was closed: the
  // same question, but only the second query's reply counts.
  resolver.QueryResult.Clear();
  ASSERT_EQ(ErrorOf(resolver, "2.0.0.127.bl.example"), "");
  EXPECT_EQ(Addresses(resolver.QueryResult), std::vector<std::string>{"127.0.0.4"});
}

TEST_F(Crafted, UnencodableNameIsRefusedWithoutSending) {
  Start([](const DnsResponder::Query& q) { return DnsResponder::Answer(Listed(q)); });
  // One character more than the 63 a label may have. The count of one at the end belongs to the
  // valid name that follows, so this call sent nothing.
  EXPECT_EQ(ErrorOf(resolver, std::string(64, 'x') + ".bl.example"), "Invalid Name Label Length 64");
  // Set again so that the next query asks for type A whatever the refused call left here.
  resolver.QueryRecords = {dns::qtA};
  EXPECT_EQ(ErrorOf(resolver, "ok.bl.example"), "");
  EXPECT_EQ(server->QueryCount(), 1u);
}

}  // namespace
