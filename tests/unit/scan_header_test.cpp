// Relay addresses from Received values: candidates and the filter log lines
// that explain each decision.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/HeaderAddresses.h"
#include "tests/unit/scan_TestSupport.h"

namespace {

using scantest::Capture;
using scantest::Shown;
using Lines = std::vector<std::string>;

using scantest::AddedLines;
using scantest::Checking;
using scantest::Join;
using scantest::kAdded;
using scantest::kExcludeCheck;
using scantest::kExcluded;
using scantest::kNotValid;

struct HeaderCase {
  const char* name;
  std::string value;
  Lines excludes;
  Lines candidates;
  Lines log;
};

void RunCases(const std::vector<HeaderCase>& cases) {
  for (const HeaderCase& c : cases) {
    Capture capture(c.excludes);
    Lines candidates;
    scan::CollectHeaderAddresses(c.value, candidates, capture.ctx);
    EXPECT_EQ(candidates, c.candidates) << c.name << ": " << Shown(c.value) << "\n got:\n" << Shown(candidates);
    EXPECT_EQ(capture.log, c.log) << c.name << ": " << Shown(c.value) << "\n got log:\n" << Shown(capture.log);
  }
}

TEST(HeaderAddresses, RulesOfTheWordScan) {
  RunCases({
      {"bracketed relay, host names passed over silently",
       "from mail.example.org ([192.0.2.7]) by mx.example.net with SMTP",
       {},
       {"7.2.0.192"},
       AddedLines("192.0.2.7")},
      {"helo= is removed", "x (helo=192.0.2.9) by y", {}, {"9.2.0.192"}, AddedLines("192.0.2.9")},
      {"HELO= in capitals stays and fails", "x HELO=192.0.2.9 by y", {}, {}, {Checking("HELO=192.0.2.9"), kNotValid}},
      {"host name with three dots is checked and rejected",
       "from smtp.mail.example.org by y",
       {},
       {},
       {Checking("smtp.mail.example.org"), kNotValid}},
      {"255 is above the limit", "a 192.0.2.255 by b", {}, {}, {Checking("192.0.2.255"), kNotValid}},
      {"254 is the limit", "a 254.254.254.254 by b", {}, {"254.254.254.254"}, AddedLines("254.254.254.254")},
      {"0.0.0.0 is accepted", "a 0.0.0.0 by b", {}, {"0.0.0.0"}, AddedLines("0.0.0.0")},
      {"empty part fails", "a 1..2.3 by b", {}, {}, {Checking("1..2.3"), kNotValid}},
      {"four dots are passed over", "a 1.2.3.4. by b", {}, {}, {}},
      {"two dots are passed over", "a 1.2.3 by b", {}, {}, {}},
      {"hexadecimal parts convert and are kept as written",
       "a [0x7f.$0A.x1.1] by b",
       {},
       {"1.x1.$0A.0x7f"},
       AddedLines("0x7f.$0A.x1.1")},
      {"first word of the value is never examined", "192.0.2.1 by x", {}, {}, {}},
      {"last word of the value is never examined", "from x by y 192.0.2.1", {}, {}, {}},
      {"same address twice gives two candidates",
       "a 192.0.2.3 192.0.2.3 by b",
       {},
       {"3.2.0.192", "3.2.0.192"},
       Join({AddedLines("192.0.2.3"), AddedLines("192.0.2.3")})},
      {"loopback gives neither candidate nor closing line",
       "a 127.0.0.1 by b",
       {},
       {},
       {Checking("127.0.0.1"), kExcludeCheck}},
      {"loopback written otherwise is a candidate",
       "a 127.000.000.001 by b",
       {},
       {"001.000.000.127"},
       AddedLines("127.000.000.001")},
      {"without ' by ' the text from the third character is scanned",
       "ab 192.0.2.5 c",
       {},
       {"5.2.0.192"},
       AddedLines("192.0.2.5")},
      {"' by ' is case-sensitive; the text before the first blank of the rest is no word",
       "x 192.0.2.5 BY 192.0.2.6 y",
       {},
       {"6.2.0.192"},
       AddedLines("192.0.2.6")},
      {"words on both sides of 'by' are examined",
       "from 192.0.2.1 by 192.0.2.2 with",
       {},
       {"1.2.0.192", "2.2.0.192"},
       Join({AddedLines("192.0.2.1"), AddedLines("192.0.2.2")})},
      {"tabs separate words", "from\t[192.0.2.8]\tby\tmx", {}, {"8.2.0.192"}, AddedLines("192.0.2.8")},
      {"a tab and a blank around 'by' cut the value",
       "from 192.0.2.1\tby 192.0.2.2\twith",
       {},
       {"1.2.0.192", "2.2.0.192"},
       Join({AddedLines("192.0.2.1"), AddedLines("192.0.2.2")})},
      {"'by' inside a word does not cut it: the first three characters and all from the third",
       "192.0.2.3 nearby\t192.0.2.4 x",
       {},
       {"4.2.0.192"},
       AddedLines("192.0.2.4")},
      {"control characters at the ends are trimmed",
       "a \x01[192.0.2.8];\r\n by b",
       {},
       {"8.2.0.192"},
       AddedLines("192.0.2.8")},
      {"removals go before helo= (he(lo= becomes helo=)",
       "a he(lo=192.0.2.1 by b",
       {},
       {"1.2.0.192"},
       AddedLines("192.0.2.1")},
      {"empty value", "", {}, {}, {}},
      {"shorter than three characters", " .", {}, {}, {}},
      {"consecutive blanks hold empty words", "a  192.0.2.4  by  b", {}, {"4.2.0.192"}, AddedLines("192.0.2.4")},
  });
}

TEST(HeaderAddresses, ExcludeList) {
  const Lines excludes{"10", "192.168", "198.51.100.7"};
  auto found = [](const std::string& address, const std::string& entry) {
    return Lines{Checking(address), kExcludeCheck,
                 "Found " + address + " in excluded IP list (" + entry + ") - skipping this IP", kExcluded};
  };
  RunCases({
      {"partial entry matches at a dot", "a 10.9.8.7 by b", excludes, {}, found("10.9.8.7", "10")},
      {"partial entry does not match a longer number",
       "a 100.9.8.7 by b",
       excludes,
       {"7.8.9.100"},
       AddedLines("100.9.8.7")},
      {"two-part entry", "a (192.168.0.5) by b", excludes, {}, found("192.168.0.5", "192.168")},
      {"two-part entry needs both parts", "a 192.169.0.5 by b", excludes, {"5.0.169.192"}, AddedLines("192.169.0.5")},
      {"whole address matches that address",
       "a 198.51.100.7 by b",
       excludes,
       {},
       found("198.51.100.7", "198.51.100.7")},
      {"whole address does not match a longer one",
       "a 198.51.100.70 by b",
       excludes,
       {"70.100.51.198"},
       AddedLines("198.51.100.70")},
      {"first matching entry is named", "a 10.0.0.1 by b", {"192.168", "10.0", "10"}, {}, found("10.0.0.1", "10.0")},
      {"excluded loopback is reported as excluded", "a 127.0.0.1 by b", {"127"}, {}, found("127.0.0.1", "127")},
      {"an empty entry matches nothing", "a 10.0.0.1 by b", {""}, {"1.0.0.10"}, AddedLines("10.0.0.1")},
      {"entry longer than the address", "a 1.2.3.4 by b", {"1.2.3.4.5.6"}, {"4.3.2.1"}, AddedLines("1.2.3.4")},
  });
}

TEST(ExcludeEntryMatches, Table) {
  struct Case {
    const char* address;
    const char* entry;
    bool match;
  };
  const Case cases[] = {
      {"10.0.0.1", "10", true},         {"100.0.0.1", "10", false},       {"10.0.0.1", "10.0", true},
      {"10.0.0.1", "10.0.0", true},     {"10.0.0.1", "10.0.0.1", true},   {"10.0.0.10", "10.0.0.1", false},
      {"10.0.0.1", "10.0.0.10", false}, {"10.0.0.1", "", false},          {"10.0.0.1", "10.", false},
      {"10.0.0.1", "10.0.0.", false},   {"10.0.0.1", "10.0.0.1.", false}, {"10.0.0.1", "1", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scan::ExcludeEntryMatches(c.address, c.entry), c.match) << c.address << " / " << c.entry;
}

// Received lines as the common mail servers write them (addresses from the
// documentation ranges).
TEST(HeaderAddresses, RealWorldReceivedLines) {
  RunCases({
      {"Postfix",
       "from mail-out.example.org (mail-out.example.org [198.51.100.23]) by mx1.example.net (Postfix) "
       "with ESMTPS id 4F2A81C0042 for <user@example.net>; Tue, 14 May 2024 09:12:33 +0200 (CEST)",
       {},
       {"23.100.51.198"},
       AddedLines("198.51.100.23")},
      {"Postfix, unknown client",
       "from unknown (unknown [203.0.113.99])\r\n\tby mx1.example.net (Postfix) with SMTP id 8C3B2A; "
       "Tue, 14 May 2024 09:12:33 +0200 (CEST)",
       {},
       {"99.113.0.203"},
       AddedLines("203.0.113.99")},
      {"Exim with helo address",
       "from host.example.com ([192.0.2.9] helo=192.0.2.9) by smtp.example.net with esmtp (Exim 4.96) "
       "(envelope-from <sender@example.com>) id 1rABCD-0001xY-2Z; Mon, 13 May 2024 18:01:02 +0000",
       {},
       {"9.2.0.192", "9.2.0.192"},
       Join({AddedLines("192.0.2.9"), AddedLines("192.0.2.9")})},
      {"Exim, submission",
       "from [203.0.113.45] (helo=client.example.com) by smtp.example.net with esmtpsa (TLS1.3) "
       "tls TLS_AES_256_GCM_SHA384 (Exim 4.96) id 1rABCE-0002aa-3b; Mon, 13 May 2024 18:01:02 +0000",
       {},
       {"45.113.0.203"},
       AddedLines("203.0.113.45")},
      {"Sendmail",
       "from client.example.org (client.example.org [192.0.2.44]) by mail.example.net (8.15.2/8.15.2) "
       "with ESMTP id 44E7C1a3012345 for <bob@example.net>; Tue, 14 May 2024 07:12:01 -0400",
       {},
       {"44.2.0.192"},
       AddedLines("192.0.2.44")},
      {"Sendmail, ident and may be forged",
       "from relay.example.org (root@relay.example.org [198.51.100.8] (may be forged)) "
       "by mail.example.net (8.17.1/8.17.1) with ESMTP id 44E7C1a3; Tue, 14 May 2024 07:12:01 -0400",
       {},
       {"8.100.51.198"},
       AddedLines("198.51.100.8")},
      {"Exchange, internal hops",
       "from EXCH01.corp.example.com (10.20.30.40) by EXCH02.corp.example.com (10.20.30.41) with "
       "Microsoft SMTP Server (version=TLS1_2, cipher=TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384) id "
       "15.1.2507.35; Tue, 14 May 2024 11:04:19 +0000",
       {},
       {"40.30.20.10", "41.30.20.10"},
       Join({{Checking("EXCH01.corp.example.com"), kNotValid},
             AddedLines("10.20.30.40"),
             {Checking("EXCH02.corp.example.com"), kNotValid},
             AddedLines("10.20.30.41"),
             {Checking("15.1.2507.35"), kNotValid}})},
      {"Exchange, internal hops excluded",
       "from EXCH01.corp.example.com (10.20.30.40) by EXCH02.corp.example.com (10.20.30.41) with "
       "Microsoft SMTP Server id 15.1.2507.35; Tue, 14 May 2024 11:04:19 +0000",
       {"10"},
       {},
       Join({{Checking("EXCH01.corp.example.com"), kNotValid},
             {Checking("10.20.30.40"), kExcludeCheck, "Found 10.20.30.40 in excluded IP list (10) - skipping this IP",
              kExcluded},
             {Checking("EXCH02.corp.example.com"), kNotValid},
             {Checking("10.20.30.41"), kExcludeCheck, "Found 10.20.30.41 in excluded IP list (10) - skipping this IP",
              kExcluded},
             {Checking("15.1.2507.35"), kNotValid}})},
      {"qmail, from network",
       "from unknown (HELO mail.example.org) (198.51.100.77) by mx.example.net with SMTP; "
       "14 May 2024 10:00:01 -0000",
       {},
       {"77.100.51.198"},
       AddedLines("198.51.100.77")},
      {"qmail, invoked by uid", "(qmail 12345 invoked by uid 89); 14 May 2024 10:00:00 -0000", {}, {}, {}},
      {"Gmail, outgoing",
       "from mail-sor-f41.google.com (mail-sor-f41.google.com. [209.85.220.41]) by mx.google.com with "
       "SMTPS id a1sor123456pgb.12.2024.05.14.02.03.04 for <user@gmail.com> (Google Transport "
       "Security); Tue, 14 May 2024 02:03:04 -0700 (PDT)",
       {},
       {"41.220.85.209"},
       Join({{Checking("mail-sor-f41.google.com."), kNotValid}, AddedLines("209.85.220.41")})},
      {"Gmail, internal IPv6 hop",
       "by 2002:a05:6a10:1234:b0:4a1:5c2d:8e3f with SMTP id abc123csp456789pxb; Tue, 14 May 2024 "
       "02:03:04 -0700 (PDT)",
       {},
       {},
       {}},
  });
}

TEST(HeaderAddresses, AppendsToTheCallersList) {
  Capture capture;
  Lines candidates{"kept"};
  scan::CollectHeaderAddresses("a 192.0.2.1 by b", candidates, capture.ctx);
  EXPECT_EQ(candidates, (Lines{"kept", "1.2.0.192"}));
}

TEST(HeaderAddresses, LoggingOffWritesNothing) {
  Capture capture({"10"});
  capture.ctx.Logging = false;
  Lines candidates;
  scan::CollectHeaderAddresses("a 10.0.0.1 192.0.2.1 smtp.mail.example.org by b", candidates, capture.ctx);
  EXPECT_EQ(candidates, Lines{"1.2.0.192"});
  EXPECT_TRUE(capture.log.empty());
}

TEST(HeaderAddresses, ScanOfOnePartOnlyLooksBetweenBlanks) {
  Capture capture;
  Lines candidates;
  scan::ScanAddressWords("1.1.1.1 2.2.2.2 3.3.3.3", candidates, capture.ctx);
  EXPECT_EQ(candidates, Lines{"2.2.2.2"});
  scan::ScanAddressWords(" 4.4.4.4 ", candidates, capture.ctx);
  EXPECT_EQ(candidates, (Lines{"2.2.2.2", "4.4.4.4"}));
}

// A field of 100 000 addresses gives 100 000 candidates, in order.
TEST(HeaderAddresses, ManyWords) {
  std::string value = "from";
  for (int i = 0; i < 100000; ++i) value += " 10." + std::to_string(i % 250) + ".0." + std::to_string(i / 1000);
  value += " by mx.example.net";
  Capture capture;
  capture.ctx.Logging = false;
  Lines candidates;
  scan::CollectHeaderAddresses(value, candidates, capture.ctx);
  ASSERT_EQ(candidates.size(), 100000u);
  EXPECT_EQ(candidates.front(), "0.0.0.10");
  EXPECT_EQ(candidates.back(), "99.0.249.10");
}

TEST(IsReceivedField, NamesHoldingReceivedInAnyCase) {
  const struct {
    const char* name;
    bool received;
  } cases[] = {
      {"Received", true},       {"received", true},    {"RECEIVED", true},    {"X-Received", true},
      {"Received-SPF", true},   {"ARC-Received", true}, {"xreceivedx", true}, {"ReceiveD", true},
      {"Receive", false},       {"Recieved", false},   {"eceived", false},    {"", false},
      {"R-eceived", false},     {"RECEIVE\x04", false}, {"receivedd", true},  {"rreceived", true},
  };
  for (const auto& c : cases) EXPECT_EQ(scan::IsReceivedField(c.name), c.received) << c.name;
}

TEST(ReverseAddress, Table) {
  struct Case {
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {"192.0.2.7", "7.2.0.192"},
      {"7.2.0.192", "192.0.2.7"},
      {" 1.2.3.4\r\n", "4.3.2.1"},
      {"001.000.000.127", "127.000.000.001"},
      {"a.b.c.d.e", "d.e.c.b.a"},
      {"a.b", "b.a"},
      {"a", "a"},
      {"", ""},
      {"...", "..."},
      {"1.2.3.", ".3.2.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan::ReverseAddress(c.input), c.output) << Shown(c.input);
}

}  // namespace
