// IPv6 relays: the address forms read and written, the reversed nibbles of
// the blacklist query, the reserved ranges, IPv6 entries of the IP exclude
// list, and Received values as real servers write them with their
// candidates and filter log lines.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/SettingsModel.h"
#include "scan/HeaderAddresses.h"
#include "scan/IpExcludeIndex.h"
#include "scan/Ipv6Address.h"
#include "tests/unit/scan_TestSupport.h"

#if !defined(_WIN32)
#include <arpa/inet.h>
#endif

namespace {

using scantest::Capture;
using scantest::Shown;
using Lines = std::vector<std::string>;

// Table test for ParseIpv6 and FormatIpv6. A row with a canonical text must be accepted, written
// exactly so, and read back to the same bytes; a row with null must be refused. A new rule of the
// parser belongs here as a pair of rows, one on either side of its limit.
TEST(Ipv6Address, ReadAndWrittenInCanonicalForm) {
  struct Case {
    const char* text;
    const char* canonical;  // null: not an address
  };
  // The run rules by example: 2001:db8:0:0:1:0:0:1 has two runs of two zero groups, so the first
  // becomes "::", while in 2001:0:0:1:0:0:0:1 the second run is longer (three against two) and
  // wins. In 1:2:3:4:5:6:7:: the "::" stands for one group, which is written back as a plain 0.
  // Eight written groups leave it nothing to stand for, so 1:2:3:4:5:6:7:8:: is refused.
  const Case cases[] = {
      // RFC 5952 section 4: no leading zeros, the longest zero run as "::",
      // the first of equal runs, a single zero group kept, lower case.
      {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"2001:db8:0:0:0:0:2:1", "2001:db8::2:1"},
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
      {"2001:db8::0:1", "2001:db8::1"},
      {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},
      {"2001:DB8::ABCD", "2001:db8::abcd"},
      {"2a00:1450:4864:0020:0000:0000:0000:052e", "2a00:1450:4864:20::52e"},
      {"::", "::"},
      {"::1", "::1"},
      {"1::", "1::"},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
      {"::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8"},
      {"1:0:0:0:0:0:0:0", "1::"},
      // The last 32 bits as a dotted address; mapped addresses written so.
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
      {"::ffff:c000:0201", "::ffff:192.0.2.1"},
      {"0:0:0:0:0:ffff:198.51.100.23", "::ffff:198.51.100.23"},
      {"64:ff9b::192.0.2.33", "64:ff9b::c000:221"},
      {"::192.0.2.1", "::c000:201"},
      // Not addresses.
      {"", nullptr},
      {":", nullptr},
      {":::", nullptr},
      {":::::", nullptr},
      {"1::2::3", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"1:2:3:4:5:6:7", nullptr},
      {"1:2:3:4:5:6:7:8::", nullptr},
      {"::1:2:3:4:5:6:7:8", nullptr},
      {"2a00145048640020000000000000052e00000000::1", nullptr},  // 40 hex digits in a group
      {"12345::1", nullptr},
      {":1::2", nullptr},
      {"1::2:", nullptr},
      {"1:", nullptr},
      {"fe80::1%eth0", nullptr},
      {"2001:db8::/32", nullptr},
      {"[2001:db8::1]", nullptr},
      {" ::1", nullptr},
      {"::ffff:192.0.2.256", nullptr},
      {"::ffff:192.0.2", nullptr},
      {"::ffff:192.0.2.01", nullptr},
      {"::192.0.2.1:1", nullptr},
      {"1:2:3:4:5:6:7:192.0.2.1", nullptr},
      {"g::1", nullptr},
      {"192.0.2.1", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<scan::Ipv6Bytes> address = scan::ParseIpv6(c.text);
    // A row that must be refused ends here, because the checks below read the bytes of the
    // optional, and an empty one has none.
    if (!c.canonical) {
      EXPECT_FALSE(address) << c.text;
      continue;
    }
    // ASSERT rather than EXPECT: it leaves the test on failure, before the next line dereferences
    // an empty optional.
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(scan::FormatIpv6(*address), c.canonical) << c.text;
    // The canonical form reads back as the same address.
    EXPECT_EQ(scan::ParseIpv6(scan::FormatIpv6(*address)), address) << c.text;
  }
}

// Checks both directions of the nibble form and the way back from a stored candidate to the
// address a person reads.
TEST(Ipv6Address, ReversedNibblesOfTheBlacklistQuery) {
  // The optional is dereferenced unchecked here, so the literal has to be a valid address.
  const scan::Ipv6Bytes address = *scan::ParseIpv6("2a00:1450:4864:20::52e");
  // The 32 hex digits come out last first, zeros included: the final group 052e opens the text as
  // e.2.5.0, and the leading 2a00 closes it as 0.0.a.2.
  const std::string nibbles = scan::ReverseNibbles(address);
  EXPECT_EQ(nibbles, "e.2.5.0.0.0.0.0.0.0.0.0.0.0.0.0.0.2.0.0.4.6.8.4.0.5.4.1.0.0.a.2");
  EXPECT_EQ(scan::ParseReverseNibbles(nibbles), address);
  // CandidateAddress takes either kind of candidate: 32 nibbles become the canonical IPv6 text,
  // four dotted parts are merely turned round.
  EXPECT_EQ(scan::CandidateAddress(nibbles), "2a00:1450:4864:20::52e");
  // Dotted candidates keep their reversal.
  EXPECT_EQ(scan::CandidateAddress("7.2.0.192"), "192.0.2.7");
  // Texts that come close to the nibble form but must be refused: empty, too short, upper case
  // digits, a dot at the end, dots out of place, and a letter beyond f. The reader therefore
  // accepts just the spelling that ReverseNibbles writes.
  for (const char* text : {"", "e.2.5", "E.2.5.0.0.0.0.0.0.0.0.0.0.0.0.0.0.2.0.0.4.6.8.4.0.5.4.1.0.0.A.2",
                           "e.2.5.0.0.0.0.0.0.0.0.0.0.0.0.0.0.2.0.0.4.6.8.4.0.5.4.1.0.0.a.2.",
                           "e2.5.0.0.0.0.0.0.0.0.0.0.0.0.0.0.2.0.0.4.6.8.4.0.5.4.1.0.0.a.2.",
                           "g.2.5.0.0.0.0.0.0.0.0.0.0.0.0.0.0.2.0.0.4.6.8.4.0.5.4.1.0.0.a.2"})
    EXPECT_FALSE(scan::ParseReverseNibbles(text)) << text;
}

// Probes the edges of the reserved ranges, so a prefix length that is off by a bit shows up as a
// failing neighbour row.
TEST(Ipv6Address, ReservedRanges) {
  struct Case {
    const char* address;
    const char* range;  // null: looked up
  };
  // How the edges are placed: link-local is fe80::/10, which fixes ten bits and so reaches from
  // fe80 to febf; febf:ffff::1 is inside and fec0::1 outside. Unique local is fc00::/7, which
  // takes in fc and fd but not fe00. 2001:db9::1 and 2001:d00::1 differ from the documentation
  // prefix within its 32 bits.
  const Case cases[] = {
      {"::", "unspecified"},
      {"::1", "loopback"},
      {"::2", nullptr},
      {"fe80::1", "link-local"},
      {"febf:ffff::1", "link-local"},
      {"fec0::1", nullptr},
      {"fc00::1", "unique local"},
      {"fd12:3456::1", "unique local"},
      {"fe00::1", nullptr},
      {"ff02::1", "multicast"},
      {"ff00::", "multicast"},
      {"2001:db8::1", "documentation"},
      {"2001:db8:ffff::1", "documentation"},
      {"2001:db9::1", nullptr},
      {"2001:d00::1", nullptr},
      {"2a00:1450:4864:20::52e", nullptr},
      {"64:ff9b::c000:221", nullptr},
  };
  for (const Case& c : cases) {
    const scan::ReservedIpv6Range* range = scan::FindReservedIpv6Range(*scan::ParseIpv6(c.address));
    if (!c.range) {
      // The streamed message is evaluated only when the check fails, and then range is not null,
      // so reading its name here is sound although the expected value is null.
      EXPECT_EQ(range, nullptr) << c.address << " in " << range->name;
      continue;
    }
    // Must stop the test on null, since the next line reads range->name.
    ASSERT_NE(range, nullptr) << c.address;
    // Compares the characters; a plain EXPECT_EQ on two char pointers would compare where the
    // texts are stored.
    EXPECT_STREQ(range->name, c.range) << c.address;
  }
}

// FirstMatch returns a position in the list, so these rows check which entry answers as well as
// whether one does.
TEST(IpExcludeIndex, Ipv6WholeAddressesAndPrefixes) {
  // Malformed entries match nothing but still hold their position: 2606:4700::/31 is reported as
  // 10 although four unusable entries stand before it. Adding or moving an entry shifts the
  // numbers in the table below.
  const Lines entries{"10",
                      "2001:db8::/32",
                      "2a00:1450:4864:20::52e",
                      "2a00:1450::/32",
                      "fe80::/10",
                      "2a00::/16",
                      "not:an::entry",
                      "2a01::/129",
                      "2a02:1::/0x10",
                      "2a03::1/",
                      "2606:4700::/31"};
  const scan::IpExcludeIndex index(entries);
  struct Case {
    const char* address;
    size_t entry;
  };
  // 2a00:1450:4864:20::52e is covered by entries 2, 3 and 5, and the lowest position wins.
  // 2a00:1451::1 misses the /32 at 3 and falls through to the /16 at 5. For the /31, 2606:4701
  // differs from 4700 only in bit 32 and is covered, while 2606:4702 differs in bit 31 and is not.
  const Case cases[] = {
      {"2001:db8::1", 1},
      {"2001:db9::1", scan::IpExcludeIndex::kNoEntry},
      {"2a00:1450:4864:20::52e", 2},  // the whole address comes before the /32
      {"2a00:1450:4864:20::52f", 3},
      {"2a00:1451::1", 5},
      {"febf::1", 4},  // a length that is no multiple of eight
      {"fec0::1", scan::IpExcludeIndex::kNoEntry},
      {"2a01::1", scan::IpExcludeIndex::kNoEntry},
      {"2a02:1::1", scan::IpExcludeIndex::kNoEntry},
      {"2a03::1", scan::IpExcludeIndex::kNoEntry},
      {"2606:4701:ffff::1", 10},
      {"2606:4702::1", scan::IpExcludeIndex::kNoEntry},
  };
  // Passing the parsed bytes selects the IPv6 lookup; the dotted lookups in these tests pass a
  // string_view instead.
  for (const Case& c : cases) EXPECT_EQ(index.FirstMatch(*scan::ParseIpv6(c.address)), c.entry) << c.address;
  // IPv6 entries never cover a dotted address, nor IPv4 entries an IPv6 one.
  EXPECT_EQ(index.FirstMatch(std::string_view("10.0.0.1")), 0u);
  // A prefix length of zero leaves no bits to compare, so the entry covers whatever IPv6 address
  // is given, yet the next line shows that it stays within its own family.
  EXPECT_EQ(scan::IpExcludeIndex({"::/0"}).FirstMatch(*scan::ParseIpv6("2a00::1")), 0u);
  EXPECT_EQ(scan::IpExcludeIndex({"::/0"}).FirstMatch(std::string_view("10.0.0.1")), scan::IpExcludeIndex::kNoEntry);
}

TEST(IpExcludeIndex, Ipv4Prefixes) {
  const Lines entries{"192.168",
                      "203.0.113.0/24",
                      "203.0.113.7",
                      "198.51.100.128/25",
                      "10.0.0.0/8",
                      "172.16.5.9/12",  // host bits beyond the length are ignored
                      "0.0.0.0/0",
                      "192.0.2.0/33",
                      "192.0.2/24",
                      "192.0.2.0/",
                      "192.0.2.256/24",
                      "192.0.2.0/024x"};
  const scan::IpExcludeIndex index(entries);
  struct Case {
    const char* address;
    size_t entry;
  };
  const Case cases[] = {
      {"203.0.113.7", 1},  // the prefix comes before the whole address
      {"203.0.113.255", 1},
      {"203.0.114.1", 6},
      {"198.51.100.128", 3},
      {"198.51.100.127", 6},
      {"10.200.1.1", 4},
      {"172.31.255.255", 5},
      {"172.32.0.1", 6},
      {"192.168.1.1", 0},
      {"192.0.2.1", 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index.FirstMatch(std::string_view(c.address)), c.entry) << c.address;
    // The test of a single entry must agree with the index about the entry it reported. This
    // indexes entries directly, so a row expecting kNoEntry cannot be put into this table.
    EXPECT_EQ(scan::ExcludeEntryMatches(c.address, entries[c.entry]), true) << c.address;
  }
  // The same malformed entries without a catch-all in front: a length above 32, three parts with a
  // length, an empty length, a part above 255, and a length that is not a plain number.
  const scan::IpExcludeIndex broken({"192.0.2.0/33", "192.0.2/24", "192.0.2.0/", "192.0.2.256/24", "192.0.2.0/024x"});
  EXPECT_EQ(broken.FirstMatch(std::string_view("192.0.2.1")), scan::IpExcludeIndex::kNoEntry);
  // A prefix covers only dotted addresses, never an IPv6 one.
  EXPECT_EQ(scan::IpExcludeIndex({"0.0.0.0/0"}).FirstMatch(*scan::ParseIpv6("2a00::1")), scan::IpExcludeIndex::kNoEntry);
  // The settings check accepts what the index can use: whole addresses with a length, and bare
  // leading parts such as "10" or "192.168", which need no length.
  for (const char* good : {"203.0.113.0/24", "0.0.0.0/0", "10.1.2.3/32", "2001:db8::/32", "10", "192.168"})
    EXPECT_TRUE(engine::IsIpExceptionText(good)) << good;
  for (const char* bad : {"203.0.113.0/33", "203.0.113/24", "203.0.113.0/", "10.0.0.x", "10/8"})
    EXPECT_FALSE(engine::IsIpExceptionText(bad)) << bad;
}

// --- Received values ---

using scantest::Checking;
using scantest::Join;
using scantest::kExcludeCheck;
using scantest::kNotValid;

// The candidate expected for an IPv6 relay. It dereferences the parse result unchecked, so callers
// must pass a valid address.
std::string Nibbles(const char* address) { return scan::ReverseNibbles(*scan::ParseIpv6(address)); }
Lines Added(const std::string& word) { return scantest::AddedLines(word); }
// Lines in the order they are logged, since the whole log is compared. The word keeps the header's
// spelling, the address is the canonical one, and range carries the name together with its prefix,
// as in "loopback ::1/128".
Lines Reserved(const std::string& word, const std::string& address, const std::string& range) {
  return {Checking(word), kExcludeCheck,
          "Found " + address + " in reserved IPv6 range (" + range + ") - skipping this IP",
          "IP in reserved IPv6 range, not added for checking"};
}
Lines Excluded(const std::string& word, const std::string& address, const std::string& entry) {
  return {Checking(word), kExcludeCheck, "Found " + address + " in excluded IP list (" + entry + ") - skipping this IP",
          scantest::kExcluded};
}
// There is no exclude line here because a word is judged valid or not before the exclude list is
// consulted.
Lines Invalid(const std::string& word) { return {Checking(word), kNotValid}; }

// One header value with its results for both states of the setting. Keeping the two side by side
// shows that switching it off leaves the dotted scan as it was.
struct ReceivedCase {
  const char* name;
  std::string value;
  Lines excludes;
  Lines candidates;
  Lines log;
  // With the setting off: the dotted-address scan alone.
  Lines candidatesOff;
  Lines logOff;
};

TEST(HeaderAddresses, Ipv6ReceivedValues) {
  const std::vector<ReceivedCase> cases = {
      {"Postfix: an IPv6 client as an address literal",
       "from mail-wr1-x42b.google.com (mail-wr1-x42b.google.com [IPv6:2a00:1450:4864:20::42b])\tby mx.example.net "
       "(Postfix) with ESMTPS id 4VfZ2d1Xk3z9vB\tfor <user@example.net>; Tue, 14 May 2024 09:12:33 +0200 (CEST)",
       {},
       {Nibbles("2a00:1450:4864:20::42b")},
       Added("2a00:1450:4864:20::42b"),
       {},
       {}},
      {"Postfix: IPv4 and IPv6 hops in one message keep their order",
       "from relay.example.org (relay.example.org [198.51.100.23]) by mx.example.net (Postfix) with ESMTP id 1; "
       "Tue, 14 May 2024 09:12:33 +0200 (from [IPv6:2606:4700:10::6816:1]) x",
       {},
       {"23.100.51.198", Nibbles("2606:4700:10::6816:1")},
       Join({Added("198.51.100.23"), Added("2606:4700:10::6816:1")}),
       {"23.100.51.198"},
       Added("198.51.100.23")},
      {"Exim: the port after the bracket, helo= beside it",
       "from mail.example.org ([2001:67c:2e8:22::c100:68b]:51234 helo=mail.example.org)\tby mx.example.net with "
       "esmtps (TLS1.3) tls TLS_AES_256_GCM_SHA384\t(Exim 4.96)\t(envelope-from <a@example.org>)\tid "
       "1rABCD-000123-4E\tfor b@example.net; Tue, 14 May 2024 09:12:33 +0200",
       {},
       {Nibbles("2001:67c:2e8:22::c100:68b")},
       Added("2001:67c:2e8:22::c100:68b"),
       {},
       {}},
      {"Exim: a local submission over the loopback",
       "from [::1] (helo=localhost) by mx.example.net with esmtp (Exim 4.96) id 1rABCD-000124-5F",
       {},
       {},
       Reserved("::1", "::1", "loopback ::1/128"),
       {},
       {}},
      {"Sendmail: an IPv4-mapped client is the IPv4 candidate",
       "from client.example.org (client.example.org [IPv6:::ffff:198.51.100.23])\tby mx.example.net "
       "(8.17.1/8.17.1) with ESMTPS id 44E7CX0a012345\t(version=TLSv1.3 cipher=TLS_AES_256_GCM_SHA384 bits=256 "
       "verify=NOT)\tfor <b@example.net>; Tue, 14 May 2024 09:12:33 +0200",
       {},
       {"23.100.51.198"},
       Added("::ffff:198.51.100.23"),
       {},
       Invalid("IPv6:::ffff:198.51.100.23")},
      {"Sendmail: an IPv6 client",
       "from mail.example.org (mail.example.org [IPv6:2001:4860:4864:20::2a]) by mx.example.net (8.17.1/8.17.1) "
       "with ESMTPS id 44E7CX0b012345",
       {},
       {Nibbles("2001:4860:4864:20::2a")},
       Added("2001:4860:4864:20::2a"),
       {},
       {}},
      {"Exchange Online: hops in parentheses, a build number with three dots",
       "from EUR05-AM6-obe.outbound.protection.outlook.com (2603:10a6:20b:4f1::14) by "
       "AM0PR01MB1234.eurprd01.prod.exchangelabs.com (2603:10a6:208:11a::25) with Microsoft SMTP Server "
       "(version=TLS1_2, cipher=TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384) id 15.20.7544.41; Tue, 14 May 2024",
       {},
       {Nibbles("2603:10a6:20b:4f1::14"), Nibbles("2603:10a6:208:11a::25")},
       Join({Added("2603:10a6:20b:4f1::14"), Added("2603:10a6:208:11a::25"), Invalid("15.20.7544.41")}),
       {},
       Invalid("15.20.7544.41")},
      {"Exchange: link-local hops, one with a zone index",
       "from AM6PR01MB1234.eurprd01.prod.outlook.com ([fe80::1c2d:3e4f:5a6b:7c8d]) by "
       "AM6PR01MB1234.eurprd01.prod.outlook.com ([fe80::1c2d:3e4f:5a6b:7c8d%5]) with mapi id 15.20.7544.041; x",
       {},
       {},
       Join({Reserved("fe80::1c2d:3e4f:5a6b:7c8d", "fe80::1c2d:3e4f:5a6b:7c8d", "link-local fe80::/10"),
             Invalid("fe80::1c2d:3e4f:5a6b:7c8d%5"), Invalid("15.20.7544.041")}),
       {},
       Invalid("15.20.7544.041")},
      {"Gmail: 'by' first, an IPv6 relay after it",
       "by 2002:a05:6a10:a50b:b0:4f0:6da6:1d05 with SMTP id m11csp1234567pxw;        Tue, 14 May 2024 00:12:33 -0700 "
       "(PDT)",
       {},
       {Nibbles("2002:a05:6a10:a50b:b0:4f0:6da6:1d05")},
       Added("2002:a05:6a10:a50b:b0:4f0:6da6:1d05"),
       {},
       {}},
      {"Gmail: a host name ending in a dot before the bracket",
       "from mail-sor-f41.google.com (mail-sor-f41.google.com. [2a00:1450:4864:20::52e])        by mx.google.com with "
       "SMTPS id a640c23a62f3a-a5a1b2c3d4esor1234567.66.2024.05.14.00.12.33        for <user@example.com>        "
       "(Google Transport Security);        Tue, 14 May 2024 00:12:33 -0700 (PDT)",
       {},
       {Nibbles("2a00:1450:4864:20::52e")},
       Join({Invalid("mail-sor-f41.google.com."), Added("2a00:1450:4864:20::52e")}),
       {},
       Invalid("mail-sor-f41.google.com.")},
      {"the ranges that are never looked up",
       "from x (::) [IPv6:2001:db8::25] (ff02::1) (fd12:3456:789a::1) by y",
       {},
       {},
       Join({Reserved("::", "::", "unspecified ::/128"),
             Reserved("2001:db8::25", "2001:db8::25", "documentation 2001:db8::/32"),
             Reserved("ff02::1", "ff02::1", "multicast ff00::/8"),
             Reserved("fd12:3456:789a::1", "fd12:3456:789a::1", "unique local fc00::/7")}),
       {},
       {}},
      {"exclude entries: a CIDR prefix, a whole address, IPv4 entries for mapped addresses",
       "from x [2a00:1450:4864:20::52e] [IPv6:2606:4700:0010:0000:0000:0000:6816:0001] (::ffff:10.1.2.3) by y",
       {"10", "2606:4700:10::6816:1", "2a00:1450::/32"},
       {},
       Join({Excluded("2a00:1450:4864:20::52e", "2a00:1450:4864:20::52e", "2a00:1450::/32"),
             Excluded("2606:4700:0010:0000:0000:0000:6816:0001", "2606:4700:10::6816:1", "2606:4700:10::6816:1"),
             Excluded("::ffff:10.1.2.3", "10.1.2.3", "10")}),
       {},
       Invalid("::ffff:10.1.2.3")},
      {"mapped addresses follow the IPv4 rules (255 is not valid, the loopback is skipped)",
       "from x [::ffff:192.0.2.255] [::ffff:127.0.0.1] (::ffff:c000:207) by y",
       {},
       {"7.2.0.192"},
       Join({Invalid("::ffff:192.0.2.255"), {Checking("::ffff:127.0.0.1"), kExcludeCheck}, Added("::ffff:c000:207")}),
       {},
       Join({Invalid("::ffff:192.0.2.255"), Invalid("::ffff:127.0.0.1")})},
      {"hostile words",
       "from x ::::: 1::2::3 1:2:3:4:5:6:7:8:9 2a00145048640020000000000000052e00000000::1 [IPv6:] ::ffff:1.2.3.4.5 by "
       "y",
       {},
       {},
       Join({Invalid(":::::"), Invalid("1::2::3"), Invalid("1:2:3:4:5:6:7:8:9"),
             Invalid("2a00145048640020000000000000052e00000000::1"), Invalid("::ffff:1.2.3.4.5")}),
       {},
       {}},
      {"words with colons that are not written like addresses pass silently",
       "from x (09:12:33) urn::isbn host.example.org:25 [IPv6:nowhere] mailto:a@b.c.d by y",
       {},
       {},
       {},
       {},
       {}},
      {"letter case of the tag and trailing punctuation",
       "from x ipv6:2001:4860:4864:20::2a, [IPV6:2001:4860:4864:20::2b]. 2001:4860:4864:20::2c> by y",
       {},
       {Nibbles("2001:4860:4864:20::2a"), Nibbles("2001:4860:4864:20::2b"), Nibbles("2001:4860:4864:20::2c")},
       Join({Added("2001:4860:4864:20::2a"), Added("2001:4860:4864:20::2b"), Added("2001:4860:4864:20::2c")}),
       {},
       {}},
  };
  for (const ReceivedCase& c : cases) {
    for (const bool on : {true, false}) {
      // A fresh Capture for each run, so that log lines of one state cannot appear in the
      // comparison of the other.
      Capture capture(c.excludes);
      capture.ctx.CheckIPv6Relays = on;
      Lines candidates;
      scan::CollectHeaderAddresses(c.value, candidates, capture.ctx);
      const Lines& expectedCandidates = on ? c.candidates : c.candidatesOff;
      const Lines& expectedLog = on ? c.log : c.logOff;
      // EXPECT lets the remaining rows run after a mismatch; the name and the "(off)" mark tell
      // which row and state it was.
      EXPECT_EQ(candidates, expectedCandidates) << c.name << (on ? "" : " (off)") << "\n got:\n" << Shown(candidates);
      EXPECT_EQ(capture.log, expectedLog) << c.name << (on ? "" : " (off)") << "\n got log:\n" << Shown(capture.log);
    }
  }
}

#if !defined(_WIN32)
// The reading agrees with the C library's on words made of the pieces that
// matter, and the canonical form with its writing (which differs only for
// the deprecated IPv4-compatible ::a.b.c.d, written here as hex).
TEST(Ipv6Address, AgreesWithInetPton) {
  // Pieces picked for the borders of the grammar: overlong groups, 255 beside 256, a leading zero
  // in "01", a zone sign and a non-hex letter. The single colon is listed twice to be drawn more
  // often, which gives more texts that are nearly or fully valid.
  const std::vector<std::string> pieces{":", ":",   "::",  "0",  "1", "f", "ffff", "00000", "abcd",   "1.2.3.4",
                                        ".", "255", "256", "01", "%", "g", "FFFF", "0:0",   "1:2:3:4"};
  // A fixed seed makes each run try the same texts, so a failure can be repeated.
  std::mt19937 rng(6);
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    // Joins up to eleven pieces; a count of zero leaves the empty text, which both readers must
    // refuse.
    for (size_t n = rng() % 12; n > 0; --n) text += pieces[rng() % pieces.size()];
    unsigned char expected[16];
    // inet_pton returns 1 for a valid address and 0 for text that is not one, hence the comparison
    // with 1.
    const bool valid = inet_pton(AF_INET6, text.c_str(), expected) == 1;
    const std::optional<scan::Ipv6Bytes> address = scan::ParseIpv6(text);
    ASSERT_EQ(address.has_value(), valid) << text;
    if (!valid) continue;
    // Both strings are built from iterator pairs, so zero bytes within the address do not cut the
    // comparison short.
    ASSERT_EQ(std::string(address->begin(), address->end()), std::string(expected, expected + 16)) << text;
    // Set when the first twelve bytes are zero. This also passes over :: and ::1, whose writing
    // the table test covers. Mapped addresses have ff in bytes 10 and 11 and are still compared.
    bool compatible = true;
    for (int i = 0; i < 12; ++i) compatible = compatible && expected[i] == 0;
    if (compatible) continue;
    char written[INET6_ADDRSTRLEN];
    // Has to succeed before written is read, as the array is not initialised.
    ASSERT_NE(inet_ntop(AF_INET6, expected, written, sizeof written), nullptr);
    ASSERT_EQ(scan::FormatIpv6(*address), written) << text;
  }
}
#endif

}  // namespace
