// Every record type of a reply, read from crafted data.
#include <gtest/gtest.h>

#include "dns/DnsMessage.h"
#include "dns/DnsErrors.h"
#include "tests/unit/dns_TestBytes.h"

using dnstest::Bytes;

namespace {

// Header (id 7, one question, one answer), question "q.t" type ANY, then one
// answer record of the given type whose owner points at the question name.
// The record data starts at offset 33.
std::string ReplyWith(int type, const std::string& data) {
  return Bytes({0,
                7,
                0x81,
                0x80,
                0,
                1,
                0,
                1,
                0,
                0,
                0,
                0,  // header
                1,
                'q',
                1,
                't',
                0,
                0,
                255,
                0,
                1,  // 12: q.t ANY IN
                0xC0,
                12,
                type >> 8,
                type & 0xFF,
                0,
                1,  // 21: owner, type, class
                0,
                0,
                1,
                0,  // TTL 256
                static_cast<int>(data.size()) >> 8,
                static_cast<int>(data.size()) & 0xFF}) +
         data;
}

dns::TQueryResult Parse(int type, const std::string& data) {
  dns::TDNSHeader header;
  header.Id = 7;
  dns::TQueryResult result;
  dns::ParseReplyMessage(ReplyWith(type, data), "", header, result);
  return result;
}

template <typename T>
const T& Only(const dns::TQueryResult& result) {
  EXPECT_EQ(result.Count(), 1u);
  const T* record = dynamic_cast<const T*>(&result.Items(0));
  if (record == nullptr) throw std::runtime_error("record of another class");
  return *record;
}

TEST(DnsRecords, AddressRecords) {
  EXPECT_EQ(Only<dns::TARecord>(Parse(1, Bytes({127, 0, 0, 2}))).IPAddress, "127.0.0.2");
  EXPECT_EQ(Only<dns::TARecord>(Parse(1, Bytes({255, 254, 10, 0}))).IPAddress, "255.254.10.0");
  // Any other length is a malformed reply: more than four bytes once read
  // as the first four (a listing), fewer as no address (clean).
  for (const std::string& data : {Bytes({127, 0, 0}), std::string(), Bytes({127, 0, 0, 2, 4}), std::string(16, '\x7F')}) {
    try {
      Parse(1, data);
      ADD_FAILURE() << data.size() << " bytes read as an address";
    } catch (const dns::EIdDnsResolverError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid A Record Length " + std::to_string(data.size()));
    }
  }

  const auto wksResult = Parse(11, Bytes({192, 0, 2, 1, 6, 0x81, 0x02}));
  const auto& wks = Only<dns::TWKSRecord>(wksResult);
  EXPECT_EQ(wks.IPAddress, "192.0.2.1");
  EXPECT_EQ(wks.Protocol, 6);
  EXPECT_EQ(wks.BitMap, Bytes({0x81, 0x02}));
  EXPECT_EQ(wks.RecType, dns::qtWKS);
  const auto shortWksResult = Parse(11, Bytes({192, 0, 2, 1}));
  const auto& shortWks = Only<dns::TWKSRecord>(shortWksResult);
  EXPECT_EQ(shortWks.IPAddress, "192.0.2.1");
  EXPECT_EQ(shortWks.Protocol, 0);
  EXPECT_EQ(shortWks.BitMap, "");
}

TEST(DnsRecords, NameRecords) {
  // NS with a plain name, CNAME with a pointer, PTR with a label and a pointer.
  const auto nsResult = Parse(2, Bytes({2, 'n', 's', 1, 't', 0}));
  const auto& ns = Only<dns::TNSRecord>(nsResult);
  EXPECT_EQ(ns.TargetName, "ns.t");
  EXPECT_EQ(ns.RecType, dns::qtNS);
  const auto result = Parse(5, Bytes({0xC0, 12}));
  const auto& cname = Only<dns::TNAMERecord>(result);
  EXPECT_EQ(cname.TargetName, "q.t");
  EXPECT_EQ(cname.RecType, dns::qtName);
  EXPECT_EQ(dynamic_cast<const dns::TNSRecord*>(&cname), nullptr);
  const auto ptrResult = Parse(12, Bytes({4, 'h', 'o', 's', 't', 0xC0, 14}));
  const auto& ptr = Only<dns::TPTRRecord>(ptrResult);
  EXPECT_EQ(ptr.TargetName, "host.t");

  const auto mxResult = Parse(15, Bytes({0, 10, 4, 'm', 'a', 'i', 'l', 0xC0, 14}));
  const auto& mx = Only<dns::TMXRecord>(mxResult);
  EXPECT_EQ(mx.Preference, 10);
  EXPECT_EQ(mx.ExchangeServer, "mail.t");
  // Null MX (RFC 7505): preference 0 and the root as the last byte.
  const auto nullMxResult = Parse(15, Bytes({0, 0, 0}));
  const auto& nullMx = Only<dns::TMXRecord>(nullMxResult);
  EXPECT_EQ(nullMx.ExchangeServer, "");

  const auto minfoResult = Parse(14, Bytes({1, 'r', 0xC0, 14, 1, 'e', 0xC0, 14}));
  const auto& minfo = Only<dns::TMINFORecord>(minfoResult);
  EXPECT_EQ(minfo.RMailBox, "r.t");
  EXPECT_EQ(minfo.EMailBox, "e.t");
}

TEST(DnsRecords, StartOfAuthority) {
  const std::string data = Bytes({2, 'n',  's',  0xC0, 14,  // MName ns.t
                                  1, 'h',  0xC0, 14,        // RName h.t
                                  0, 0,    0,    1,         // Serial
                                  0, 0,    0x0E, 0x10,      // Refresh 3600
                                  0, 0,    0x07, 0x08,      // Retry 1800
                                  0, 0x09, 0x3A, 0x80,      // Expire 604800
                                  0, 0,    0,    60});      // Minimum 60
  const auto soaResult = Parse(6, data);
  const auto& soa = Only<dns::TSOARecord>(soaResult);
  EXPECT_EQ(soa.MName, "ns.t");
  EXPECT_EQ(soa.RName, "h.t");
  EXPECT_EQ(soa.Serial, 1u);
  EXPECT_EQ(soa.Refresh, 3600u);
  EXPECT_EQ(soa.Retry, 1800u);
  EXPECT_EQ(soa.Expire, 604800u);
  EXPECT_EQ(soa.Minimum, 60u);
  // Numbers cut short stay zero.
  const auto cutResult = Parse(6, Bytes({0, 0, 0, 0, 0, 5, 0, 0}));
  const auto& cut = Only<dns::TSOARecord>(cutResult);
  EXPECT_EQ(cut.Serial, 5u);
  EXPECT_EQ(cut.Refresh, 0u);
  EXPECT_EQ(cut.Minimum, 0u);
}

TEST(DnsRecords, TextRecords) {
  const std::string s200(200, 'w');
  const auto txtResult = Parse(16, Bytes({5, 'h', 'e', 'l', 'l', 'o', 0, 2, 'o', 'k', 200}) + s200);
  const auto& txt = Only<dns::TTextRecord>(txtResult);
  // Every string, the empty one and the one longer than 63 octets included.
  ASSERT_EQ(txt.TextList.size(), 4u);
  EXPECT_EQ(txt.TextList[0], "hello");
  EXPECT_EQ(txt.TextList[1], "");
  EXPECT_EQ(txt.TextList[2], "ok");
  EXPECT_EQ(txt.TextList[3], s200);

  const auto hinfoResult = Parse(13, Bytes({3, 'x', '8', '6', 5, 'L', 'i', 'n', 'u', 'x'}));
  const auto& hinfo = Only<dns::THINFORecord>(hinfoResult);
  EXPECT_EQ(hinfo.Cpu, "x86");
  EXPECT_EQ(hinfo.Os, "Linux");
  EXPECT_EQ(hinfo.TextList.size(), 2u);
  EXPECT_EQ(hinfo.RecType, dns::qtHINFO);

  // A string running past the record's data (into nothing) fails.
  EXPECT_THROW(Parse(16, Bytes({9, 'a'})), dns::EIdDnsResolverError);
}

TEST(DnsRecords, StringsStopAtTheRecordsEndNotTheReplysEnd) {
  // The TXT data says one string of 2; the bytes after the record (a second
  // record) must not be read as more strings.
  std::string reply = ReplyWith(16, Bytes({2, 'o', 'k'}));
  reply[7] = 2;  // two answers
  reply += Bytes({0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 1, 0, 4, 127, 0, 0, 2});
  dns::TDNSHeader header;
  header.Id = 7;
  dns::TQueryResult result;
  dns::ParseReplyMessage(reply, "", header, result);
  ASSERT_EQ(result.Count(), 2u);
  EXPECT_EQ(dynamic_cast<const dns::TTextRecord&>(result[0]).TextList, std::vector<std::string>{"ok"});
  EXPECT_EQ(dynamic_cast<const dns::TARecord&>(result[1]).IPAddress, "127.0.0.2");
}

TEST(DnsRecords, OtherTypesAreBaseRecordsWithTheirData) {
  for (int type : {3, 4, 7, 8, 9, 10, 28, 99, 255, 65535}) {
    const auto result = Parse(type, Bytes({1, 2, 3}));
    ASSERT_EQ(result.Count(), 1u) << type;
    const dns::TResultRecord& r = result[0];
    EXPECT_EQ(typeid(r), typeid(dns::TResultRecord)) << type;
    EXPECT_EQ(r.TypeCode, type) << type;
    if (type <= 16) {
      EXPECT_EQ(r.RecType, static_cast<dns::TQueryRecordTypes>(type - 1)) << type;
    }
    EXPECT_EQ(r.RData, Bytes({1, 2, 3})) << type;
    EXPECT_EQ(r.RDataLength, 3u) << type;
    EXPECT_EQ(r.TTL, 256u) << type;
    EXPECT_EQ(r.OwnerName, "q.t") << type;
  }
}

TEST(DnsRecords, BadNameInRecordDataFails) {
  // A pointer in NS data that leads forward, and one cut in half.
  EXPECT_THROW(Parse(2, Bytes({0xC0, 40})), dns::EIdDnsResolverError);
  EXPECT_THROW(Parse(2, Bytes({0xC0})), dns::EIdDnsResolverError);
  EXPECT_THROW(Parse(15, Bytes({0, 1})), dns::EIdDnsResolverError);  // no exchange name at all
}

}  // namespace
