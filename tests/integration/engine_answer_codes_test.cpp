// What each answer of a blacklist means for the filter, against the real
// rbldnsd of the tests: lists whose entries answer codes of their own
// (codes.ravelin.test), answer rules per entry, the operators' refusals,
// error replies, the cache after a failure, and the first-relay entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FaultCounters.h"
#include "tests/testlib/DnsResponder.h"
#include "tests/unit/engine_TestSupport.h"
#include "tests/unit/engine_verdict_TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

constexpr const char* kCodes = "codes.ravelin.test";
constexpr const char* kBl = "bl.ravelin.test";
constexpr const char* kBits = "bits.ravelin.test";

using AnswerCodes = enginetest::RbldnsdTest;

// The items of codes.ravelin.test, reversed, by the code they answer.
constexpr const char* kSpam2 = "2.2.0.192";         // 127.0.0.2
constexpr const char* kExploit4 = "4.2.0.192";      // 127.0.0.4
constexpr const char* kPolicy10 = "10.2.0.192";     // 127.0.0.10
constexpr const char* kPolicy11 = "11.2.0.192";     // 127.0.0.11
constexpr const char* kRefused1 = "1.2.0.192";      // 127.0.0.1
constexpr const char* kMistyped = "252.2.0.192";    // 127.255.255.252
constexpr const char* kPublic = "254.2.0.192";      // 127.255.255.254
constexpr const char* kQuota = "255.2.0.192";       // 127.255.255.255
constexpr const char* kDomainOnly = "100.2.0.192";  // 127.0.1.255
constexpr const char* kOutside = "50.2.0.192";      // 10.0.0.2
constexpr const char* kUnlisted = "77.2.0.192";     // name error

TEST_F(AnswerCodes, EachCodeWithAndWithoutARule) {
  const std::string rule = std::string(kCodes) + "=127.0.0.[2..9]";
  const std::string mask = std::string(kCodes) + "&0x08";  // 127.0.0.10 and 11 have bit 8 set, 2 and 4 not
  struct Case {
    const char* item;
    std::string entry;
    bool listed;
    Lines log;
  } cases[] = {
      // Without a rule: the lines as they always were for listings and
      // answers that list nothing.
      {kSpam2, kCodes, true, {"FOUND in codes.ravelin.test"}},
      {kPolicy10, kCodes, true, {"FOUND in codes.ravelin.test"}},
      {kOutside, kCodes, false, {"FOUND in codes.ravelin.test", "Not listed in codes.ravelin.test"}},
      {kUnlisted, kCodes, false, {"Not listed in codes.ravelin.test"}},
      // With a rule: the answer is named, and one the rule does not take is
      // said to be none.
      {kSpam2, rule, true, {"FOUND in codes.ravelin.test=127.0.0.[2..9]: 127.0.0.2"}},
      {kExploit4, rule, true, {"FOUND in codes.ravelin.test=127.0.0.[2..9]: 127.0.0.4"}},
      {kPolicy10,
       rule,
       false,
       {"Answer 127.0.0.10 of codes.ravelin.test=127.0.0.[2..9] is no listing by its rule",
        "Not listed in codes.ravelin.test=127.0.0.[2..9]"}},
      {kOutside,
       rule,
       false,
       {"Answer 10.0.0.2 of codes.ravelin.test=127.0.0.[2..9] is no listing by its rule",
        "Not listed in codes.ravelin.test=127.0.0.[2..9]"}},
      {kUnlisted, rule, false, {"Not listed in codes.ravelin.test=127.0.0.[2..9]"}},
      {kPolicy11, mask, true, {"FOUND in codes.ravelin.test&0x08: 127.0.0.11"}},
      {kSpam2,
       mask,
       false,
       {"Answer 127.0.0.2 of codes.ravelin.test&0x08 is no listing by its rule",
        "Not listed in codes.ravelin.test&0x08"}},
      // Refusals, with and without a rule: never a listing, never "not listed".
      {kPublic,
       kCodes,
       false,
       {"DNS REFUSED: codes.ravelin.test answered 127.255.255.254 (queries through public or open DNS resolvers "
        "are refused)"}},
      {kMistyped,
       rule,
       false,
       {"DNS REFUSED: codes.ravelin.test=127.0.0.[2..9] answered 127.255.255.252 (the list does not know this zone "
        "name)"}},
      {kQuota,
       kCodes,
       false,
       {"DNS REFUSED: codes.ravelin.test answered 127.255.255.255 (the free query quota is used up)"}},
      {kDomainOnly,
       std::string(kCodes) + "=127.[0..255].[0..255].[0..255]",
       false,
       {"DNS REFUSED: codes.ravelin.test=127.[0..255].[0..255].[0..255] answered 127.0.1.255 (the list is a domain "
        "list and refuses address queries)"}},
      {kRefused1,
       kCodes,
       false,
       {"DNS REFUSED: codes.ravelin.test answered 127.0.0.1 (a refusal: no list may list 127.0.0.1)"}},
  };
  for (const Case& c : cases) {
    Start({c.entry});
    EXPECT_EQ(filter->LookupItem(c.item, 0), c.listed) << c.item << " in " << c.entry;
    if (c.listed) {
      EXPECT_EQ(filter->ListedBy, c.entry) << c.item;
    }
    EXPECT_EQ(LogLines(), c.log) << c.item << " in " << c.entry;
  }
}

TEST_F(AnswerCodes, TheSameZoneTwiceWithRulesOfItsOwn) {
  // Spam codes for every relay, policy codes checked after them.
  Start({std::string(kCodes) + "=127.0.0.[2..9]", std::string(kCodes) + "=127.0.0.[10;11]"});
  EXPECT_TRUE(filter->LookupItem(kPolicy11, 0));
  EXPECT_EQ(filter->ListedBy, "codes.ravelin.test=127.0.0.[10;11]");
  EXPECT_EQ(LogLines(), (Lines{"Answer 127.0.0.11 of codes.ravelin.test=127.0.0.[2..9] is no listing by its rule",
                               "Not listed in codes.ravelin.test=127.0.0.[2..9]",
                               "FOUND in codes.ravelin.test=127.0.0.[10;11]: 127.0.0.11"}));
}

TEST_F(AnswerCodes, BitCodedUrlList) {
  Start({}, {std::string(kBits) + "&0x04"});
  EXPECT_TRUE(filter->LookupItem("greyred.example", 1));
  EXPECT_FALSE(filter->LookupItem("red.example", 1));
  EXPECT_FALSE(filter->LookupItem("refused.example", 1));
  EXPECT_EQ(LogLines(),
            (Lines{"FOUND in bits.ravelin.test&0x04: 127.0.0.12",
                   "Answer 127.0.0.8 of bits.ravelin.test&0x04 is no listing by its rule",
                   "Not listed in bits.ravelin.test&0x04",
                   "DNS REFUSED: bits.ravelin.test&0x04 answered 127.0.0.1 (a refusal: no list may list 127.0.0.1)"}));
}

TEST_F(AnswerCodes, ARefusalIsAFailureOfItsOwnKind) {
  using support::Fault;
  Start({kCodes, kBl});
  const uint64_t refused = support::ReadFault(Fault::LookupRefused).count;
  const uint64_t failed = support::ReadFault(Fault::LookupFailed).count;
  EXPECT_FALSE(filter->LookupItem(kPublic, 0));
  EXPECT_EQ(support::ReadFault(Fault::LookupRefused).count, refused + 1);
  EXPECT_EQ(support::ReadFault(Fault::LookupFailed).count, failed);
  const std::string detail = "\n" + support::ReadFault(Fault::LookupRefused).detail + "\n";
  EXPECT_NE(detail.find("\ncodes.ravelin.test answered 127.255.255.254\n"), std::string::npos) << detail;
  EXPECT_EQ(LogLines(), (Lines{"DNS REFUSED: codes.ravelin.test answered 127.255.255.254 (queries through public or "
                               "open DNS resolvers are refused)",
                               "Not listed in bl.ravelin.test"}))
      << "the next list is asked";
}

TEST_F(AnswerCodes, ARefusalDisablesTheListAsATimeOutDoes) {
  Start({kCodes, kBl}, {}, "AutoDisableServers=1\r\n");
  EXPECT_FALSE(filter->LookupItem(kPublic, 0));
  EXPECT_EQ(LogLines(),
            (Lines{"DNS REFUSED: codes.ravelin.test answered 127.255.255.254 (queries through public or "
                   "open DNS resolvers are refused)",
                   "DNS DISABLED: codes.ravelin.test (DISABLED) due to refusals", "Not listed in bl.ravelin.test"}));
  EXPECT_EQ(filter->IpServers, (Lines{"codes.ravelin.test (DISABLED)", kBl}));
  EXPECT_EQ(folder.SectionLines("Sconce.ini", "MailDNS"),
            (Lines{"MailDNS0=codes.ravelin.test (DISABLED)", "MailDNS1=bl.ravelin.test"}));
}

TEST_F(AnswerCodes, ErrorRepliesAreNamedNotTakenForNotListed) {
  using testlib::DnsResponder;
  using testlib::ReplyBuilder;
  struct Case {
    int rcode;
    const char* line;
  } cases[] = {
      {5, "DNS QUERY REFUSED: 7.2.0.192.bl.example (response code 5, REFUSED)"},
      {2, "DNS SERVER FAILURE: 7.2.0.192.bl.example (response code 2, SERVFAIL)"},
      {4, "DNS QUERY FAILED: 7.2.0.192.bl.example (response code 4)"},
  };
  for (const Case& c : cases) {
    DnsResponder responder([&](const DnsResponder::Query& q) {
      return DnsResponder::Answer(ReplyBuilder(q.bytes).RCode(c.rcode).Bytes());
    });
    Start({"bl.example"}, {}, "CacheBlacklistQueries=1\r\n");
    filter->PrimaryDNS = responder.Address();
    EXPECT_FALSE(filter->LookupItem("7.2.0.192", 0));
    EXPECT_EQ(LogLines(), (Lines{c.line})) << "no clean record either";
    EXPECT_TRUE(filter->LookupCache.Empty()) << c.rcode;
  }
}

TEST_F(AnswerCodes, NoFailureIsCachedAsClean) {
  // A list that times out: the item is not stored as clean, so the next
  // message asks again.
  using testlib::DnsResponder;
  using testlib::ReplyBuilder;
  DnsResponder silent([](const DnsResponder::Query&) { return DnsResponder::Silence(); });
  Start({kBl}, {}, "CacheBlacklistQueries=1\r\n");
  filter->PrimaryDNS = silent.Address();
  filter->TimeoutInterval = 200;
  EXPECT_FALSE(filter->LookupItem("7.2.0.192", 0));
  EXPECT_EQ(LogLines(), (Lines{"DNS QUERY TIMED OUT: 7.2.0.192.bl.ravelin.test", "Not listed in bl.ravelin.test"}));
  EXPECT_TRUE(filter->LookupCache.Empty());

  // A refusal leaves no record either; a name error from every list does.
  filter->PrimaryDNS = dns;
  filter->IpServers = {kCodes};
  EXPECT_FALSE(filter->LookupItem(kPublic, 0));
  EXPECT_TRUE(filter->LookupCache.Empty());
  EXPECT_FALSE(filter->LookupItem(kUnlisted, 0));
  EXPECT_EQ(filter->LookupCache.ToVector(), (Lines{std::string(kUnlisted) + ".clean," + engine::FormatStamp(now)}));
}

}  // namespace

// The first-relay entries through the header check, in both look-up modes:
// only the relay of the topmost Received field outside the IP exceptions is
// asked of them.
class FirstRelay : public verdicttest::VerdictTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FirstRelay, OnlyTheTopmostExternalRelayIsAsked) {
  filter->ParallelLookups = GetParam();
  filter->ExcludeIps = {"10", "203.0.113.0/24"};
  filter->IpServers = {std::string(kCodes) + "=127.0.0.[2..9]", std::string(kCodes) + "=127.0.0.[10;11] first-relay"};
  const auto header = [](std::initializer_list<const char*> relays) {
    verdicttest::Fields fields;
    for (const char* relay : relays)
      fields.push_back({"Received", std::string("from h.example ([") + relay + "]) by mx.example with SMTP"});
    fields.push_back({"Subject", "Hello"});
    return fields;
  };
  const std::string spam = std::string(kCodes) + "=127.0.0.[2..9]";
  const std::string policy = std::string(kCodes) + "=127.0.0.[10;11] first-relay";

  // The provider's own hops are exceptions; the next relay is end-user
  // address space, which the policy entry lists.
  double prob = 0;
  EXPECT_EQ(Headers(1, header({"10.0.0.5", "203.0.113.7", "192.0.2.11", "192.0.2.10"}), prob), -1);
  EXPECT_EQ(LogLinesStarting("FOUND in"), (Lines{"FOUND in " + policy + ": 127.0.0.11"}));
  filter->MessageDone(1);
  ClearLog();

  // The end-user address deeper down, as good mail sent through a provider
  // carries it, is not asked of the policy entry.
  EXPECT_EQ(Headers(2, header({"10.0.0.5", "192.0.2.77", "192.0.2.10"}), prob), 0);
  EXPECT_EQ(LogLinesStarting("Skipping"),
            (Lines{"Skipping " + policy + ": asked about the first external relay only"}));
  EXPECT_EQ(LogLinesStarting("Answer"), (Lines{"Answer 127.0.0.10 of " + spam + " is no listing by its rule"}));
  EXPECT_EQ(LogLinesStarting("FOUND in"), Lines{});
  filter->MessageDone(2);
}

INSTANTIATE_TEST_SUITE_P(BothModes, FirstRelay, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Parallel" : "Sequential";
                         });
