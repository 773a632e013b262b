// The header check through the frame's header walk: Received fields looked
// up in the loopback test blacklists, the verdict, the reason and training
// requests sent to the host, and the filter log.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/unit/engine_verdict_TestSupport.h"

namespace {

using verdicttest::Fields;
using verdicttest::kIpZone;
using verdicttest::kIpZone2;
using verdicttest::kUntouched;
using verdicttest::Lines;
using verdicttest::Show;
using verdicttest::VerdictTest;

// Received fields of a message that three servers handled, newest first.
const char kTopHop[] =
    "from relay.example.net (relay.example.net [198.51.100.80]) by mx.example.org (Postfix) with ESMTPS id 4F1A2;"
    " Mon, 15 Jan 2024 10:00:03 +0000";
const char kListedHop[] =
    "from mail.sender.example (unknown [192.0.2.7]) by relay.example.net with ESMTP id 9x; Mon, 15 Jan 2024"
    " 10:00:01 +0000";
const char kSecondListedHop[] =
    "from pc1 ([198.51.100.23]) by mail.sender.example with SMTP; Mon, 15 Jan 2024 10:00:00";

// One header walk and its outcome. The result also fixes the expected HeaderSpamFound, which must
// be set exactly when the result is -1.
struct HeaderCase {
  const char* name;
  // The order here is the order in which the records are linked, and so the order in which the
  // fields are examined.
  Fields fields;
  std::function<void(engine::TRavelin&)> settings;
  int32_t result;
  double probability;
  Lines reasons;     // "id: text"
  Lines noTraining;  // "id: value"
  // Lists the addresses that reached a look-up. Excluded addresses are missing from it, as are
  // those after the first listing.
  Lines tested;      // the "Testing IP: " lines
};

// Runs each row as message 7 through the same filter. A listing here gives SpamProb / 100, so 80
// becomes 0.8, whereas a blacklist listing in the body check gives 1.0 whatever SpamProb is.
TEST_F(VerdictTest, HeaderVerdicts) {
  auto none = [](engine::TRavelin&) {};
  const std::vector<HeaderCase> cases = {
      {"the second of three Received fields is listed; the third is never examined",
       {{"Received", kTopHop}, {"Received", kListedHop}, {"Received", kSecondListedHop}, {"Subject", "Hello"}},
       none,
       -1,
       0.8,
       {"7: 192.0.2.7 in bl.ravelin.test"},
       {"7: -1"},
       {"Testing IP: 198.51.100.80", "Testing IP: 192.0.2.7"}},
      {"SpamProb 100 gives 1.0; SendMessagesTo asks for no training request",
       {{"Received", kListedHop}},
       [](engine::TRavelin& f) {
         // 100 / 100 gives 1.0, which shows that the probability follows the setting and is not
         // fixed at 0.8.
         f.SpamProb = 100;
         // Drops just the request not to train; the reason is still sent to the host.
         f.SendMessagesTo = true;
       },
       -1,
       1.0,
       {"7: 192.0.2.7 in bl.ravelin.test"},
       {},
       {"Testing IP: 192.0.2.7"}},
      {"the address before ' by ' is tried before the one after it",
       {{"Received", "from a.example ([198.51.100.80]) by b.example ([192.0.2.66]) with SMTP"}},
       none,
       -1,
       0.8,
       {"7: 192.0.2.66 in bl.ravelin.test"},
       {"7: -1"},
       {"Testing IP: 198.51.100.80", "Testing IP: 192.0.2.66"}},
      {"fields whose names contain 'received' are examined too",
       {{"Received-SPF",
         "pass (mx.example.org: domain of a@sender.example designates 192.0.2.7 as permitted sender) client-ip=x;"}},
       none,
       -1,
       0.8,
       {"7: 192.0.2.7 in bl.ravelin.test"},
       {"7: -1"},
       {"Testing IP: 192.0.2.7"}},
      {"Received fields without a dotted address",
       {{"Received", "from localhost by mx.example.org"}, {"X-Received", "by 2002:a05::1 with SMTP"}},
       none,
       0,
       kUntouched,
       {},
       {},
       {}},
      {"relayed only through excluded addresses: no look-up",
       {{"Received", "from gw ([10.0.0.5]) by mx.example.org"},
        {"Received", "from ws ([192.168.1.20]) by gw ([192.0.2.7]) with SMTP"}},
       [](engine::TRavelin& f) {
         f.ExcludeIps = {"10", "192.168", "192.0.2.7"};
       },
       0,
       kUntouched,
       {},
       {},
       {}},
      {"a partial exclude entry does not cover a longer first number",
       {{"Received", "from gw ([100.0.0.5]) by mx.example.org"}},
       [](engine::TRavelin& f) { f.ExcludeIps = {"10"}; },
       0,
       kUntouched,
       {},
       {},
       {"Testing IP: 100.0.0.5"}},
      {"the subject is logged, never examined",
       {{"SUBJECT", "from x ([192.0.2.7]) by y"}},
       none,
       0,
       kUntouched,
       {},
       {},
       {}},
      {"an answer of 127.0.0.1 is no listing",
       {{"Received", "from x ([203.0.113.99]) by y"}},
       none,
       0,
       kUntouched,
       {},
       {},
       {"Testing IP: 203.0.113.99"}},
      {"servers are asked in list order; the first listing names its server",
       {{"Received", "from localhost ([127.0.0.2]) by mx.example.org"}},
       [](engine::TRavelin& f) {
         // Puts bl2 ahead of the usual zone, so the reason has to name bl2.
         f.IpServers = {kIpZone2, kIpZone};
       },
       -1,
       0.8,
       {"7: 127.0.0.2 in bl2.ravelin.test"},
       {"7: -1"},
       {"Testing IP: 127.0.0.2"}},
      {"with the IP check off nothing is examined",
       {{"Received", kListedHop}},
       [](engine::TRavelin& f) { f.UseMailDNS = false; },
       0,
       kUntouched,
       {},
       {},
       {}},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRecords();
    // Restores what the rows may change, so that no row depends on the one before it. A setting
    // newly used by a row belongs here too.
    filter->IpServers = {kIpZone};
    filter->ExcludeIps.clear();
    filter->SpamProb = 80;
    filter->SendMessagesTo = false;
    filter->UseMailDNS = true;
    // The rows share identifier 7 and this flag outlasts a walk, so it is cleared to make each row
    // begin as a new message.
    filter->HeaderLogStarted = false;
    c.settings(*filter);

    double prob = kUntouched;
    EXPECT_EQ(Headers(7, c.fields, prob), c.result);
    EXPECT_DOUBLE_EQ(prob, c.probability);
    EXPECT_EQ(Reasons(), c.reasons);
    EXPECT_EQ(NoTrainings(), c.noTraining);
    EXPECT_EQ(LogLinesStarting("Testing IP: "), c.tested) << Show(LogLines());
    // The flag is deliberately absent from the settings put back above. The last row has the check
    // off and follows a listed one, so it passes only if the walk itself drops the old value.
    EXPECT_EQ(filter->HeaderSpamFound, c.result == -1);
    EXPECT_TRUE(ListingCleared()) << "HeadersDone leaves no listing behind";
  }
}

// Checks the complete log of a walk that ends at a listing, with fields both before and after the
// listed one.
TEST_F(VerdictTest, HeaderLogOfAListedMessage) {
  double prob = kUntouched;
  ASSERT_EQ(Headers(7,
                    {{"Return-Path", "<a@sender.example>"},
                     {"Received", kTopHop},
                     {"Received", kListedHop},
                     {"Received", kSecondListedHop},
                     {"From", "Ann <a@sender.example>"},
                     {"To", "bob@example.org"},
                     {"Subject", "Hello"}},
                    prob),
            -1);
  // Nothing follows the listed hop but the closing line: the third Received field, From and
  // Subject leave no trace, although the next test shows that From is logged when nothing is
  // listed. Return-Path comes before the listing and is not logged either.
  const Lines expected = {
      "<date-time> Processing header for message 7---------------------",
      "",
      std::string("Received: ") + kTopHop,
      "",
      "Getting IPs...",
      "Checking string: 198.51.100.80",
      "Checking for excluded mail server IPs...",
      "IP added for checking",
      "",
      "Testing IP: 198.51.100.80",
      "Not listed in bl.ravelin.test",
      "",
      std::string("Received: ") + kListedHop,
      "",
      "Getting IPs...",
      "Checking string: 192.0.2.7",
      "Checking for excluded mail server IPs...",
      "IP added for checking",
      "",
      "Testing IP: 192.0.2.7",
      "FOUND in bl.ravelin.test",
      "<date-time> END of header processing for message 7---------------------",
  };
  EXPECT_EQ(MaskedLog(), expected) << Show(LogLines());
}

TEST_F(VerdictTest, HeaderLogOfACleanMessage) {
  double prob = kUntouched;
  filter->ExcludeIps = {"10"};
  // The lower-case names are recognised and logged as they were given. Date leaves no line. The
  // identifier -1 comes out as 4294967296 - 1 = 4294967295.
  ASSERT_EQ(Headers(-1,
                    {{"received", "from gw ([10.0.0.5]) by mx.example.org with SMTP"},
                     {"Received", "from localhost by mx.example.org"},
                     {"Date", "Mon, 15 Jan 2024 10:00:03 +0000"},
                     {"from", "a@sender.example"}},
                    prob),
            0);
  // The identifier is written as the unsigned number the host's 32 bits are.
  const Lines expected = {
      "<date-time> Processing header for message 4294967295---------------------",
      "",
      "received: from gw ([10.0.0.5]) by mx.example.org with SMTP",
      "",
      "Getting IPs...",
      "Checking string: 10.0.0.5",
      "Checking for excluded mail server IPs...",
      "Found 10.0.0.5 in excluded IP list (10) - skipping this IP",
      "IP found in excluded IP list, not added for checking",
      "Didn't find any IPs in the header",
      "",
      "Received: from localhost by mx.example.org",
      "",
      "Getting IPs...",
      "Didn't find any IPs in the header",
      "",
      "from: a@sender.example",
      "<date-time> END of header processing for message 4294967295---------------------",
  };
  EXPECT_EQ(MaskedLog(), expected) << Show(LogLines());
  // A header without a listing leaves the cell alone and does not write 0.0.
  EXPECT_DOUBLE_EQ(prob, kUntouched);
}

TEST_F(VerdictTest, WithTheIpCheckOffNothingIsLoggedOrReported) {
  filter->UseMailDNS = false;
  filter->HeaderSpamFound = true;  // left from an earlier message
  double prob = kUntouched;
  // This hop gives -1 while the check is on, so the 0 is due to the switch.
  EXPECT_EQ(Headers(7, {{"Received", kListedHop}}, prob), 0);
  EXPECT_TRUE(LogLines().empty()) << Show(LogLines());
  EXPECT_DOUBLE_EQ(prob, kUntouched);
  EXPECT_TRUE(Reasons().empty());
  // A flag kept from the earlier message would make the body check answer -1 for this one.
  EXPECT_FALSE(filter->HeaderSpamFound);
  EXPECT_TRUE(filter->Busy);
}

TEST_F(VerdictTest, ReasonGoesThroughTheHostsTranslation) {
  // Marks the translated text, so the reason below shows that the host's answer is what gets
  // reported and not the string sent for translation.
  host.answer = [](const frametest::HostCall& call) {
    return call.code == torvane::SERV_TRANSLATESTRING ? "translated: " + call.source : call.source;
  };
  double prob = kUntouched;
  EXPECT_EQ(Headers(7, {{"Received", kListedHop}}, prob), -1);
  // Stops the test before the next line reads the first call. One request is expected, holding the
  // complete reason and not its parts.
  ASSERT_EQ(host.CallsOf(torvane::SERV_TRANSLATESTRING).size(), 1u);
  EXPECT_EQ(host.CallsOf(torvane::SERV_TRANSLATESTRING)[0].source, "192.0.2.7 in bl.ravelin.test");
  EXPECT_EQ(Reasons(), Lines{"7: translated: 192.0.2.7 in bl.ravelin.test"});
}

TEST_F(VerdictTest, AListingIsCountedForItsServerOnlyWithSaveStats) {
  filter->IpServers = {kIpZone2, kIpZone};
  filter->IpStats = {"bl2.ravelin.test=0000000003", "bl.ravelin.test=0000000004"};
  double prob = kUntouched;
  filter->SaveStats = false;
  EXPECT_EQ(Headers(7, {{"Received", kListedHop}}, prob), -1);
  // The message is listed all the same; SaveStats affects the counting and not the verdict.
  EXPECT_EQ(filter->IpStats, (Lines{"bl2.ravelin.test=0000000003", "bl.ravelin.test=0000000004"}));
  EXPECT_FALSE(folder.Exists("Sconce.stats"));

  filter->SaveStats = true;
  // The flag is still set after the first walk, so it is cleared to let message 8 start afresh.
  filter->HeaderLogStarted = false;
  EXPECT_EQ(Headers(8, {{"Received", kListedHop}}, prob), -1);
  EXPECT_EQ(filter->IpStats, (Lines{"bl2.ravelin.test=0000000003", "bl.ravelin.test=0000000005"}));
  // The file keeps the entries in the order of the list in memory, with the unchanged server
  // included.
  EXPECT_EQ(folder.SectionLines("Sconce.stats", "DNSstats"),
            (Lines{"bl2.ravelin.test=0000000003", "bl.ravelin.test=0000000005"}));
}

TEST_F(VerdictTest, TheOpeningLineIsWrittenOncePerMessage) {
  double prob = kUntouched;
  // The field has no address, so both walks end without a look-up and their results do not matter
  // here.
  Headers(7, {{"Received", "from x by y"}}, prob);
  Headers(7, {{"Received", "from x by y"}}, prob);  // the same message's fields again
  // Two such lines prove that the second walk did examine its field, so a single opening line
  // cannot come from a skipped walk.
  EXPECT_EQ(LogLinesStarting("Getting IPs...").size(), 2u);
  Lines opening;
  // Reads the masked log because the opening line begins with a date-time, which would defeat the
  // comparison of whole lines below.
  for (const std::string& line : MaskedLog())
    if (line.find(" Processing header for message ") != std::string::npos) opening.push_back(line);
  EXPECT_EQ(opening, Lines{"<date-time> Processing header for message 7---------------------"});
}

}  // namespace
