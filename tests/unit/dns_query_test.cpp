// Query messages: the bytes sent for a name, name encoding and its limits.
#include <gtest/gtest.h>

#include <set>

#include "dns/IdDNSResolver.h"
#include "tests/unit/dns_TestBytes.h"

using dnstest::Bytes;
using dnstest::Hex;

namespace {

TEST(DnsQuery, BlacklistQueryIsFortyBytes) {
  dns::TIdDNSResolver resolver;
  resolver.QueryRecords = {dns::qtA};
  resolver.BuildQuery("2.0.0.127.zone.example");
  // The identifier differs from run to run, so the expected bytes are built from the resolver's
  // own value, high byte first.
  const int id = resolver.DnsHeader.Id;
  const std::string expected = Bytes({
      id >> 8, id & 0xFF,                // identifier
      0x01,    0x00,                     // flags: standard query, recursion desired
      0x00,    0x01,                     // one question
      0,       0,         0, 0,   0, 0,  // no answer, authority or additional records
      1,       '2',       1, '0', 1, '0', 3, '1', '2', '7', 4, 'z', 'o', 'n', 'e', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e',
      0,              // end of name
      0x00,    0x01,  // type A
      0x00,    0x01,  // class IN
  });
  EXPECT_EQ(Hex(resolver.QueryPacket), Hex(expected));
  EXPECT_EQ(resolver.QueryPacket.size(), 40u);
  // The encoded name takes 2 + 2 + 2 + 4 + 5 + 8 + 1 = 24 bytes, and type and class take 4 more.
  // With the 12-byte header that makes 40.
  EXPECT_EQ(resolver.QuestionLength, 28);
  EXPECT_EQ(resolver.DnsHeader.Flags, 0x0100);
  EXPECT_EQ(resolver.DnsHeader.QDCount, 1);
}

TEST(DnsQuery, RecursionBitFollowsSetting) {
  dns::TIdDNSResolver resolver;
  resolver.QueryRecords = {dns::qtA};
  resolver.AllowRecursiveQueries = false;
  resolver.BuildQuery("x.example");
  // The recursion bit is the lowest bit of byte 2, which is 0x01 in the default query; with the
  // setting off both flag bytes are zero.
  EXPECT_EQ(resolver.QueryPacket[2], 0);
  EXPECT_EQ(resolver.QueryPacket[3], 0);
}

TEST(DnsQuery, PtrUsesReverseFormUnlessNameHoldsInAddr) {
  struct Case {
    const char* input;
    std::string questionName;
  };
  // The first two inputs must give the same question: the address is turned round and gets the
  // suffix, while the name already in reverse form goes out as written.
  const Case cases[] = {
      {"1.2.3.4",
       Bytes({1, '4', 1, '3', 1, '2', 1, '1', 7, 'i', 'n', '-', 'a', 'd', 'd', 'r', 4, 'a', 'r', 'p', 'a', 0})},
      {"4.3.2.1.in-addr.arpa",
       Bytes({1, '4', 1, '3', 1, '2', 1, '1', 7, 'i', 'n', '-', 'a', 'd', 'd', 'r', 4, 'a', 'r', 'p', 'a', 0})},
      // The test is case-sensitive: this one is reversed.
      {"1.IN-ADDR", Bytes({7,   'I', 'N', '-', 'A', 'D', 'D', 'R', 1,   '1', 7,   'i',
                           'n', '-', 'a', 'd', 'd', 'r', 4,   'a', 'r', 'p', 'a', 0})},
  };
  for (const Case& c : cases) {
    dns::TIdDNSResolver resolver;
    resolver.QueryRecords = {dns::qtPTR};
    resolver.BuildQuery(c.input);
    const std::string expected = c.questionName + Bytes({0x00, 12, 0x00, 0x01});  // type PTR, class IN
    // Skipping the 12 header bytes leaves out the random identifier, so the question can be
    // compared with fixed bytes.
    EXPECT_EQ(Hex(resolver.QueryPacket.substr(12)), Hex(expected)) << c.input;
  }
}

TEST(DnsQuery, SeveralTypesGiveOneQuestionEachInEnumerationOrder) {
  dns::TIdDNSResolver resolver;
  // The types are listed out of order on purpose. The questions must still come out as A, PTR,
  // TXT, ANY, and only the PTR question uses the reversed name.
  resolver.QueryRecords = {dns::qtTXT, dns::qtA, dns::qtSTAR, dns::qtPTR};
  resolver.BuildQuery("1.2.3.4");
  const std::string name = Bytes({1, '1', 1, '2', 1, '3', 1, '4', 0});
  const std::string reverse =
      Bytes({1, '4', 1, '3', 1, '2', 1, '1', 7, 'i', 'n', '-', 'a', 'd', 'd', 'r', 4, 'a', 'r', 'p', 'a', 0});
  const std::string questions = name + Bytes({0, 1, 0, 1}) +      // A
                                reverse + Bytes({0, 12, 0, 1}) +  // PTR
                                name + Bytes({0, 16, 0, 1}) +     // TXT
                                name + Bytes({0, 255, 0, 1});     // ANY
  EXPECT_EQ(Hex(resolver.QueryPacket.substr(12)), Hex(questions));
  // The question count fills bytes 4 and 5, high byte first, so a small count shows in byte 5.
  EXPECT_EQ(resolver.QueryPacket[5], 4);  // QDCOUNT
  EXPECT_EQ(resolver.QuestionLength, static_cast<int32_t>(questions.size()));
}

TEST(DnsQuery, NoTypesGiveEmptyQueryAndResolveRefuses) {
  dns::TIdDNSResolver resolver;
  resolver.BuildQuery("x.example");
  EXPECT_TRUE(resolver.QueryPacket.empty());
  // A host is set so that the refusal below comes from the missing types and not from a missing
  // address.
  resolver.Host = "127.0.0.1";
  try {
    resolver.Resolve("x.example");
    FAIL() << "no error";
  } catch (const dns::EIdDnsResolverError& e) {
    EXPECT_STREQ(e.what(), "Invalid Query Count 0");
  }
}

TEST(DnsQuery, EncodeNameLimits) {
  const std::string label63(63, 'a');
  // 127 labels of one letter are 255 octets with the final zero, the most a
  // name may have; 126 of them and a two-letter label are 256.
  std::string name255, name256;
  for (int i = 0; i < 127; ++i) name255 += (i ? ".x" : "x");
  // The first 251 characters are 126 letters and 125 dots, which encode to 252 octets. The label
  // yy adds 3 and the final zero 1, giving 256, one over the limit.
  name256 = name255.substr(0, 251) + ".yy";
  struct Case {
    std::string input;
    std::string error;  // empty: encodes
    size_t wireLength;  // without the final zero
  };
  // One trailing dot is accepted and adds nothing, and both the empty string and a lone dot encode
  // to no bytes. A dot that leaves an empty label anywhere else is an error.
  const Case cases[] = {
      {"a.b", "", 4},
      {"a.b.", "", 4},
      {"", "", 0},
      {".", "", 0},
      {label63 + ".example", "", 64 + 8},
      {label63 + "a.example", "Invalid Name Label Length 64", 0},
      {name255, "", 254},
      {name256, "Invalid Name Length 256", 0},
      {"a..b", "Invalid Empty Name Label", 0},
      {".a", "Invalid Empty Name Label", 0},
      {"a.b..", "Invalid Empty Name Label", 0},
  };
  // Both paths check the error text: a case that should fail but encodes breaks the first
  // expectation, and one that should encode but throws has its message compared with an empty
  // string.
  for (const Case& c : cases) {
    try {
      const std::string wire = dns::EncodeName(c.input);
      EXPECT_EQ(c.error, "") << c.input;
      EXPECT_EQ(wire.size(), c.wireLength) << c.input;
    } catch (const dns::EIdDnsResolverError& e) {
      EXPECT_EQ(e.what(), c.error) << c.input;
    }
  }
}

TEST(DnsQuery, ResolveRefusesNameThatCannotBeEncodedBeforeSending) {
  dns::TIdDNSResolver resolver;
  resolver.QueryRecords = {dns::qtA};
  resolver.Host = "";  // would fail with a socket error if anything were sent
  // The first label has 64 letters, one more than a label may hold. The exception type tells an
  // encoding failure from a socket error.
  EXPECT_THROW(resolver.Resolve(std::string(64, 'a') + ".example"), dns::EIdDnsResolverError);
  EXPECT_TRUE(resolver.QueryPacket.empty());
}

TEST(DnsQuery, QueriesCarryTheHeaderIdentifierDrawnAtRandom) {
  dns::TIdDNSResolver resolver;
  resolver.QueryRecords = {dns::qtA};
  resolver.BuildQuery("a.example");
  const std::string first = resolver.QueryPacket.substr(0, 2);
  // A second query from the same resolver must keep the identifier of the first; a new one comes
  // with a new resolver.
  resolver.BuildQuery("b.example");
  EXPECT_EQ(Hex(resolver.QueryPacket.substr(0, 2)), Hex(first));

  std::set<uint16_t> ids;
  for (int i = 0; i < 32; ++i) {
    dns::TIdDNSResolver other;
    // The value 65535 is never drawn, which leaves 0 to 65534.
    EXPECT_LT(other.DnsHeader.Id, 65535);
    // A set drops repeats, so its size is the number of different identifiers. Among 32 even draws
    // a repeat is rare, about 496 pairs against 65535 values, so asking for more than 16 leaves
    // wide room for chance.
    ids.insert(other.DnsHeader.Id);
  }
  // 32 draws from 65535 values all equal would mean no randomness at all.
  EXPECT_GT(ids.size(), 16u);
}

TEST(DnsQuery, DefaultsOfANewResolver) {
  dns::TIdDNSResolver resolver;
  EXPECT_EQ(resolver.Port, 53);
  EXPECT_TRUE(resolver.AllowRecursiveQueries);
  // No type is preset, so a caller has to choose at least one before resolving.
  EXPECT_TRUE(resolver.QueryRecords.Empty());
  EXPECT_FALSE(resolver.Active());
  EXPECT_EQ(resolver.QueryResult.Count(), 0u);
}

}  // namespace
