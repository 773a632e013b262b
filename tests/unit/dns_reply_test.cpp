// Reply checks and record reading on crafted byte arrays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/IdDNSResolver.h"
#include "tests/unit/dns_TestBytes.h"

using dnstest::Bytes;

namespace {

// A resolver with the identifier 0x1234 and the query for "a.bl" type A.
class DnsReply : public ::testing::Test {
 protected:
  void SetUp() override {
    resolver.DnsHeader.Id = 0x1234;
    resolver.QueryRecords = {dns::qtA};
    resolver.BuildQuery("a.bl");
  }
  // Header with the given flags and counts, then the question of the query.
  static std::string Reply(int flags, int qd, int an, int ns, int ar, const std::string& rest) {
    return Bytes({0x12, 0x34, flags >> 8, flags & 0xFF, 0, qd, 0, an, 0, ns, 0, ar}) + kQuestion + rest;
  }
  static std::string Error(const std::string& reply, dns::TIdDNSResolver& r) {
    try {
      r.ParseReply(reply);
    } catch (const dns::EIdDnsResolverError& e) {
      return e.what();
    }
    return "";
  }
  std::string Error(const std::string& reply) { return Error(reply, resolver); }
  // A record marking that QueryResult was left alone.
  void MarkResult() {
    resolver.QueryResult.Clear();
    resolver.QueryResult.Add(dns::CreateRecord(99));
  }

  inline static const std::string kQuestion = Bytes({1, 'a', 2, 'b', 'l', 0, 0, 1, 0, 1});  // a.bl A IN
  // Answer: owner pointer to 12, type A, class IN, TTL 3600, 4 bytes.
  inline static const std::string kAnswer127002 = Bytes({0xC0, 12, 0, 1, 0, 1, 0, 0, 0x0E, 0x10, 0, 4, 127, 0, 0, 2});
  dns::TIdDNSResolver resolver;
};

TEST_F(DnsReply, ListedAnswerGivesARecord) {
  ASSERT_EQ(Error(Reply(0x8180, 1, 1, 0, 0, kAnswer127002)), "");
  ASSERT_EQ(resolver.QueryResult.Count(), 1u);
  const auto* a = dynamic_cast<const dns::TARecord*>(&resolver.QueryResult[0]);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->IPAddress, "127.0.0.2");
  // The owner was a pointer to offset 12 and decodes to the question name;
  // the fields after it were read from just after the two pointer bytes.
  EXPECT_EQ(a->OwnerName, "a.bl");
  EXPECT_EQ(a->RecType, dns::qtA);
  EXPECT_EQ(a->RecClass, 1);
  EXPECT_EQ(a->TTL, 3600u);
  EXPECT_EQ(a->RDataLength, 4u);
  EXPECT_EQ(a->RData, Bytes({127, 0, 0, 2}));
  EXPECT_EQ(resolver.QueryResult.Domain, "a.bl");
  EXPECT_EQ(resolver.QueryResult.QueryType, 1);
  EXPECT_EQ(resolver.QueryResult.QueryClass, 1);
  EXPECT_EQ(resolver.DnsHeader.Flags, 0x8180);
  EXPECT_EQ(resolver.DnsHeader.ANCount, 1);
}

TEST_F(DnsReply, WrongIdentifierFailsEvenWhenContentAnswers) {
  std::string reply = Reply(0x8180, 1, 1, 0, 0, kAnswer127002);
  reply[1] = 0x35;
  MarkResult();
  EXPECT_EQ(Error(reply), "Invalid Header Id 4660");
  EXPECT_EQ(resolver.QueryResult.Count(), 1u);
}

TEST_F(DnsReply, EveryResponseCodeHasItsText) {
  const char* texts[16] = {"",
                           "DNS Server Reports Query Format Error",
                           "DNS Server Reports Query Server Error",
                           "DNS Server Reports Query Name Error",
                           "DNS Server Reports Query Not Implemented Error",
                           "DNS Server Reports Query Refused Error"};
  for (int rcode = 1; rcode < 16; ++rcode) {
    MarkResult();
    const std::string expected = rcode <= 5 ? texts[rcode] : "Server Returned Unknown Error";
    // The code is checked before the length: even a 4-byte reply tells it.
    EXPECT_EQ(Error(Reply(0x8180 | rcode, 1, 1, 0, 0, kAnswer127002)), expected) << rcode;
    EXPECT_EQ(Error(Bytes({0x12, 0x34, 0x81, 0x80 | rcode})), expected) << rcode;
    EXPECT_EQ(resolver.QueryResult.Count(), 1u) << rcode;
    EXPECT_EQ(resolver.QueryResult[0].TypeCode, 99) << rcode;
  }
}

TEST_F(DnsReply, ShortRepliesFailWithTheirCodes) {
  struct Case {
    std::string input;
    std::string error;
  };
  const Case cases[] = {
      {"", "Received Packet is too small. Less than 12 bytes 29"},
      {Bytes({0x12, 0x34, 0x81}), "Received Packet is too small. Less than 12 bytes 29"},
      {Bytes({0x12, 0x34, 0x81, 0x80, 0}), "Received Packet is too small. Less than 12 bytes 29"},
      {Bytes({0x12, 0x34, 0x81, 0x80, 0, 1, 0, 0, 0, 0, 0}), "Received Packet is too small. Less than 12 bytes 29"},
      // A header and part of the question: shorter than the 22-byte query.
      {Bytes({0x12, 0x34, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0, 1, 'a'}),
       "Received Packet is too small. Less than 12 bytes 30"},
  };
  for (const Case& c : cases) {
    MarkResult();
    EXPECT_EQ(Error(c.input), c.error) << dnstest::Hex(c.input);
    EXPECT_EQ(resolver.QueryResult.Count(), 1u) << dnstest::Hex(c.input);
  }
}

TEST_F(DnsReply, NoRecordsLeavesQueryResultAlone) {
  MarkResult();
  EXPECT_EQ(Error(Reply(0x8180, 1, 0, 0, 0, "")), "");
  EXPECT_EQ(resolver.QueryResult.Count(), 1u);
  // A bare header with counts of 0 against a query no longer than it.
  dns::TDNSHeader header;
  header.Id = 0x1234;
  dns::TQueryResult result;
  result.Domain = "kept";
  dns::ParseReplyMessage(Bytes({0x12, 0x34, 0x81, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}), "", header, result);
  EXPECT_EQ(result.Domain, "kept");
}

TEST_F(DnsReply, AllThreeSectionsGoIntoQueryResultInOrder) {
  const std::string rest =
      // answer: a.bl A 127.0.0.4
      Bytes({0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 4}) +
      // authority: bl NS ns.bl (pointer to "bl" at offset 14)
      Bytes({0xC0, 14, 0, 2, 0, 1, 0, 0, 0, 60, 0, 5, 2, 'n', 's', 0xC0, 14}) +
      // additional: ns.bl A 127.0.0.9 (owner pointer to the NS data at 50)
      Bytes({0xC0, 50, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 9});
  ASSERT_EQ(Error(Reply(0x8180, 1, 1, 1, 1, rest)), "");
  ASSERT_EQ(resolver.QueryResult.Count(), 3u);
  const auto* first = dynamic_cast<const dns::TARecord*>(&resolver.QueryResult[0]);
  const auto* ns = dynamic_cast<const dns::TNSRecord*>(&resolver.QueryResult[1]);
  const auto* extra = dynamic_cast<const dns::TARecord*>(&resolver.QueryResult[2]);
  ASSERT_TRUE(first && ns && extra);
  EXPECT_EQ(first->IPAddress, "127.0.0.4");
  EXPECT_EQ(ns->OwnerName, "bl");
  EXPECT_EQ(ns->TargetName, "ns.bl");
  EXPECT_EQ(extra->OwnerName, "ns.bl");
  EXPECT_EQ(extra->IPAddress, "127.0.0.9");
}

TEST_F(DnsReply, RecordsAfterSeveralQuestionsAreReadAsRecords) {
  // Regression: reading one question whatever the count took the second
  // question of a two-type query for a record.
  resolver.QueryRecords = {dns::qtA, dns::qtTXT};
  resolver.BuildQuery("a.bl");
  const std::string reply = Bytes({0x12, 0x34, 0x81, 0x80, 0, 2, 0, 1, 0, 0, 0, 0}) + kQuestion +
                            Bytes({1, 'a', 2, 'b', 'l', 0, 0, 16, 0, 1}) +  // a.bl TXT IN
                            kAnswer127002;
  ASSERT_EQ(Error(reply), "");
  ASSERT_EQ(resolver.QueryResult.Count(), 1u);
  EXPECT_EQ(resolver.QueryResult.QueryType, 1);
  EXPECT_EQ(dynamic_cast<const dns::TARecord&>(resolver.QueryResult[0]).IPAddress, "127.0.0.2");
}

TEST_F(DnsReply, TruncatedRepliesFailAndKeepWhatWasRead) {
  struct Case {
    std::string rest;
    int an;
    std::string error;
    size_t kept;
  };
  const Case cases[] = {
      // The record's type and class, then nothing.
      {Bytes({0xC0, 12, 0, 1, 0, 1}), 1, "Invalid Packet Size 5", 0},
      // Data length 4, but two bytes follow.
      {Bytes({0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0}), 1, "Invalid Packet Size 6", 0},
      // A second record announced but missing: the first one stays.
      {kAnswer127002, 2, "Invalid Packet Size 2", 1},
      // Counts far beyond what the datagram can hold.
      {kAnswer127002, 200, "Invalid Packet Size 2", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Error(Reply(0x8180, 1, c.an, 0, 0, c.rest)), c.error) << dnstest::Hex(c.rest);
    EXPECT_EQ(resolver.QueryResult.Count(), c.kept) << dnstest::Hex(c.rest);
  }
  // The question itself cut after its name (the query being shorter).
  dns::TDNSHeader header;
  header.Id = 0x1234;
  dns::TQueryResult result;
  EXPECT_THROW(
      dns::ParseReplyMessage(Bytes({0x12, 0x34, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0, 1, 'a', 0, 0}), "", header, result),
      dns::EIdDnsResolverError);
}

TEST_F(DnsReply, RecordCountAboveLimitFails) {
  const std::string reply = Bytes({0x12, 0x34, 0x81, 0x80, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) + kQuestion;
  EXPECT_EQ(Error(reply), "Invalid Record Count 196605");
}

TEST_F(DnsReply, TenThousandRecordsAreAllRead) {
  std::string rest;
  for (int i = 0; i < 10000; ++i) rest += kAnswer127002;
  std::string reply = Reply(0x8180, 1, 0, 0, 0, rest);
  reply[6] = static_cast<char>(10000 >> 8);
  reply[7] = static_cast<char>(10000 & 0xFF);
  ASSERT_EQ(Error(reply), "");
  EXPECT_EQ(resolver.QueryResult.Count(), 10000u);
}

}  // namespace

namespace {

// How a reading of one reply ended: the error text (empty when it was
// read), the header values and the records left in the result.
struct ReadOutcome {
  std::string error;
  uint16_t flags = 0, qd = 0, an = 0, ns = 0, ar = 0;
  size_t records = 0;
  std::string domain;
  bool operator==(const ReadOutcome&) const = default;
};

template <typename Read>
ReadOutcome ReadWith(const std::string& reply, const std::string& query, Read read) {
  dns::TDNSHeader header;
  header.Id = 0x1234;
  dns::TQueryResult result;
  result.Domain = "before";
  result.Add(dns::CreateRecord(99));  // shows whether the result was cleared
  ReadOutcome o;
  o.error = read(reply, query, header, result);
  o.flags = header.Flags;
  o.qd = header.QDCount;
  o.an = header.ANCount;
  o.ns = header.NSCount;
  o.ar = header.ARCount;
  o.records = result.Count();
  o.domain = result.Domain;
  return o;
}

}  // namespace

// The look-ups read replies without raising; they must end exactly as the
// raising reader does, error text, header and records alike.
TEST_F(DnsReply, ReadingWithoutRaisingEndsAsParseReplyDoes) {
  std::vector<std::string> replies = {
      Reply(0x8180, 1, 1, 0, 0, kAnswer127002),
      Reply(0x8180, 1, 0, 0, 0, ""),
      Bytes({0x12, 0x35, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0}) + kQuestion + kAnswer127002,  // other identifier
      "",
      Bytes({0x12, 0x34, 0x81}),
      Bytes({0x12, 0x34, 0x81, 0x80, 0, 1, 0, 0, 0, 0, 0}),
      Bytes({0x12, 0x34, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0, 1, 'a'}),
      Reply(0x8180, 1, 1, 0, 0, Bytes({0xC0, 12, 0, 1, 0, 1})),
      Reply(0x8180, 1, 2, 0, 0, kAnswer127002),
      Bytes({0x12, 0x34, 0x81, 0x80, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) + kQuestion,
      Bytes({0x12, 0x34, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0, 0xC0, 12}) + kAnswer127002,  // a pointer loop
  };
  for (int rcode = 1; rcode < 16; ++rcode) {
    replies.push_back(Reply(0x8180 | rcode, 1, 0, 0, 0, ""));
    replies.push_back(Bytes({0x12, 0x34, 0x81, 0x80 | rcode}));
  }
  const std::string& query = resolver.QueryPacket;
  for (const std::string& reply : replies) {
    const ReadOutcome raising = ReadWith(reply, query, [](auto r, auto q, auto& h, auto& result) -> std::string {
      try {
        dns::ParseReplyMessage(r, q, h, result);
      } catch (const dns::EIdDnsResolverError& e) {
        return e.what();
      }
      return "";
    });
    const ReadOutcome quiet = ReadWith(reply, query, [](auto r, auto q, auto& h, auto& result) -> std::string {
      std::string error;
      const bool read = dns::ReadReplyMessage(r, q, h, result, error);
      EXPECT_EQ(read, error.empty()) << dnstest::Hex(r);
      return error;
    });
    EXPECT_EQ(quiet, raising) << dnstest::Hex(reply) << ": '" << quiet.error << "' / '" << raising.error << "'";
  }
}
