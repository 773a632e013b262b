// LookupItem against the real rbldnsd of the tests (RAVELIN_TEST_DNS goes
// into PrimaryDNS as "127.0.0.1:PORT"): listings, several zones, the cache,
// servers that never answer or cannot be reached, and the log of each path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/QueryOutcome.h"
#include "platform/Clock.h"
#include "platform/UdpClient.h"
#include "support/FaultCounters.h"
#include "tests/testlib/DnsResponder.h"
#include "tests/unit/engine_TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

constexpr const char* kBl = "bl.ravelin.test";
constexpr const char* kBl2 = "bl2.ravelin.test";
constexpr const char* kDbl = "dbl.ravelin.test";
constexpr const char* kEmpty = "empty.ravelin.test";  // lists neither 127.0.0.2 nor the items below

class Lookup : public enginetest::RbldnsdTest {
 protected:
  std::string Stamp() const { return engine::FormatStamp(now); }
};

TEST_F(Lookup, ListingsAndTheirLogLines) {
  struct Case {
    const char* item;
    int32_t kind;
    Lines servers;
    bool listed;
    std::string by;
    Lines log;
  } cases[] = {
      {"7.2.0.192", 0, {kBl}, true, kBl, {"FOUND in bl.ravelin.test"}},
      {"66.2.0.192", 0, {kBl}, true, kBl, {"FOUND in bl.ravelin.test"}},  // 127.0.0.4
      {"1.2.0.192", 0, {kBl}, false, "", {"Not listed in bl.ravelin.test"}},
      // The zones in list order; the first that lists ends the look-up.
      {"45.100.51.198",
       0,
       {kBl, kBl2, kEmpty},
       true,
       kBl2,
       {"Not listed in bl.ravelin.test", "FOUND in bl2.ravelin.test"}},
      {"2.0.0.127", 0, {"bl.ravelin.test (DISABLED)", kBl2}, true, kBl2, {"FOUND in bl2.ravelin.test"}},
      // An answer outside 127.0.0.x is no listing: the next zone is asked.
      {"10.113.0.203",
       0,
       {kBl, kBl2},
       false,
       "",
       {"FOUND in bl.ravelin.test", "Not listed in bl.ravelin.test", "Not listed in bl2.ravelin.test"}},
      // Neither is 127.0.0.1, with which lists say "query refused": once it
      // marked every such message as spam. It is a refusal, not "not listed".
      {"99.113.0.203",
       0,
       {kBl},
       false,
       "",
       {"DNS REFUSED: bl.ravelin.test answered 127.0.0.1 (a refusal: no list may list 127.0.0.1)"}},
      {"refused.example",
       1,
       {kDbl},
       false,
       "",
       {"DNS REFUSED: dbl.ravelin.test answered 127.0.0.1 (a refusal: no list may list 127.0.0.1)"}},
      {"spam-shop.example", 1, {kDbl}, true, kDbl, {"FOUND in dbl.ravelin.test"}},
      {"clean.example", 1, {kDbl}, false, "", {"Not listed in dbl.ravelin.test"}},
      // A zone the server does not serve (it refuses): the next one is asked.
      {"7.2.0.192",
       0,
       {"nosuch.example", kBl},
       true,
       kBl,
       {"DNS QUERY REFUSED: 7.2.0.192.nosuch.example (response code 5, REFUSED)", "FOUND in bl.ravelin.test"}},
      {"7.2.0.192", 0, {}, false, "", {}},
      {"7.2.0.192", 0, {"bl.ravelin.test (DISABLED)", " (DISABLED)"}, false, "", {}},
  };
  for (const Case& c : cases) {
    if (c.kind == 0)
      Start(c.servers);
    else
      Start({}, c.servers);
    filter->ListedItem = "before";
    filter->ListedBy = "before";
    const bool listed = filter->LookupItem(c.item, c.kind);
    EXPECT_EQ(listed, c.listed) << c.item;
    EXPECT_EQ(filter->ListedItem, c.listed ? c.item : "before") << c.item;
    EXPECT_EQ(filter->ListedBy, c.listed ? c.by : "before") << c.item;
    EXPECT_EQ(LogLines(), c.log) << c.item;
    EXPECT_TRUE(filter->LookupCache.Empty()) << "caching is off";
  }
}

TEST_F(Lookup, CachedResultsAnswerWithoutAQuery) {
  // Caching is off unless this key turns it on, as the other tests here rely on.
  Start({kBl}, {}, "CacheBlacklistQueries=1\r\n");
  EXPECT_TRUE(filter->LookupItem("7.2.0.192", 0));
  EXPECT_FALSE(filter->LookupItem("1.2.0.192", 0));
  EXPECT_EQ(LogLines(), (Lines{"FOUND in bl.ravelin.test", "Added blacklisted address to DNS cache",
                               "Not listed in bl.ravelin.test", "Added non-blacklisted address to DNS cache"}));
  // A record is the item, a dot, then either the listing zone or the word clean, then a comma and
  // the time. The item looked up second comes first here, so the cache does not keep the order in
  // which records were made.
  EXPECT_EQ(filter->LookupCache.ToVector(),
            (Lines{"1.2.0.192.clean," + Stamp(), "7.2.0.192.bl.ravelin.test," + Stamp()}));

  // The server is gone: only the cache can answer now.
  filter->PrimaryDNS = "127.0.0.1:1";
  // Should a query go out after all, it fails after 100 ms instead of the 3000 ms set by Start,
  // and its log line gives it away.
  filter->TimeoutInterval = 100;
  ClearLog();
  // Cleared so that the value checked next must come from the cache hit and not from the first
  // look-up.
  filter->ListedItem.clear();
  EXPECT_TRUE(filter->LookupItem("7.2.0.192", 0));
  EXPECT_EQ(filter->ListedItem, "7.2.0.192");
  EXPECT_EQ(filter->ListedBy, kBl);
  EXPECT_FALSE(filter->LookupItem("1.2.0.192", 0));
  EXPECT_EQ(
      LogLines(),
      (Lines{"Found IP address in cache, no DNS query needed...", "Server is blacklisted, per the cache records",
             "Found IP address in cache, no DNS query needed...", "Server is not blacklisted, per the cache records"}));
  // Answering from the cache adds no second record for the same item.
  EXPECT_EQ(filter->LookupCache.Size(), 2u);
}

TEST_F(Lookup, RecordsCountAlsoWhileCachingIsOff) {
  Start({kBl, kBl2});
  // A clean record names no zone, so it ends the look-up before the first zone is asked, whichever
  // zones are in the list.
  filter->LookupCache.Add("2.0.0.127.clean,1");  // made before bl2 was added: it still counts
  filter->LookupCache.Add("7.2.0.192.bl.ravelin.test,1");
  EXPECT_FALSE(filter->LookupItem("2.0.0.127", 0));
  EXPECT_EQ(LogLines(), (Lines{"Found IP address in cache, no DNS query needed...",
                               "Server is not blacklisted, per the cache records"}));

  // A listing cached for the third zone: the first two are asked again.
  Start({kEmpty, kBl2, kBl});
  // A listing record is found just when its own zone has its turn, here the third. The new Start
  // also gave an empty cache, which is why the record is added again and the size at the end is 1.
  filter->LookupCache.Add("7.2.0.192.bl.ravelin.test,1");
  EXPECT_TRUE(filter->LookupItem("7.2.0.192", 0));
  EXPECT_EQ(LogLines(), (Lines{"Not listed in empty.ravelin.test", "Not listed in bl2.ravelin.test",
                               "Found IP address in cache, no DNS query needed...",
                               "Server is blacklisted, per the cache records"}));
  EXPECT_EQ(filter->LookupCache.Size(), 1u) << "nothing added while caching is off";
}

TEST_F(Lookup, ACacheRecordCountsOnlyForItsWholeKey) {
  // A key ends at the comma. A search by prefix would find 1.2.0.192.bl.ravelin.test inside the
  // .test.au record below, and 7.2.0.192.clean inside the cleanlist one.
  Start({kBl}, {}, "CacheBlacklistQueries=1\r\n");
  // Once the key bl.ravelin.test took this listing of another zone.
  filter->LookupCache.Add("1.2.0.192.bl.ravelin.test.au,1");
  EXPECT_FALSE(filter->LookupItem("1.2.0.192", 0));
  // And a listing by a zone named "clean..." read as "not listed".
  filter->LookupCache.Add("7.2.0.192.cleanlist.example,1");
  EXPECT_TRUE(filter->LookupItem("7.2.0.192", 0));
  EXPECT_EQ(LogLines(), (Lines{"Not listed in bl.ravelin.test", "Added non-blacklisted address to DNS cache",
                               "FOUND in bl.ravelin.test", "Added blacklisted address to DNS cache"}));
}

// A bound loopback port that never answers.
class SilentServer {
 public:
  // Port 0 lets the system choose a free port, so tests running side by side do not collide.
  SilentServer() { socket_.Open(platform::kLoopbackAddress, 0); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(socket_.LocalEndpoint().port); }

 private:
  // Stays open as long as the object lives. Were it closed, the system could report the port as
  // unreachable or give it to another program, and the queries would no longer meet plain silence.
  platform::UdpSocket socket_;
};

TEST_F(Lookup, AServerThatNeverAnswersTimesOut) {
  SilentServer silent;
  Start({kBl, kBl2});
  filter->PrimaryDNS = silent.Address();
  // The zones are asked one after the other, so this look-up waits about 2 x 200 ms.
  filter->TimeoutInterval = 200;
  // Read after Start has written the file; without AutoDisableServers a time-out may change
  // neither the list in memory nor the file.
  const std::string before = folder.Read("Sconce.ini");
  EXPECT_FALSE(filter->LookupItem("7.2.0.192", 0));
  EXPECT_EQ(LogLines(), (Lines{"DNS QUERY TIMED OUT: 7.2.0.192.bl.ravelin.test", "Not listed in bl.ravelin.test",
                               "DNS QUERY TIMED OUT: 7.2.0.192.bl2.ravelin.test", "Not listed in bl2.ravelin.test"}));
  EXPECT_EQ(filter->IpServers, (Lines{kBl, kBl2}));
  EXPECT_EQ(folder.Read("Sconce.ini"), before);
}

TEST_F(Lookup, ATimeoutDisablesTheServerAndWritesTheSettings) {
  SilentServer silent;
  Start({kBl, kBl2}, {}, "AutoDisableServers=1\r\nCacheBlacklistQueries=1\r\n");
  filter->PrimaryDNS = silent.Address();
  filter->TimeoutInterval = 200;
  EXPECT_FALSE(filter->LookupItem("7.2.0.192", 0));
  EXPECT_EQ(LogLines(), (Lines{"DNS DISABLED: bl.ravelin.test (DISABLED) due to timeouts",
                               "Not listed in bl.ravelin.test (DISABLED)",
                               "DNS DISABLED: bl2.ravelin.test (DISABLED) due to timeouts",
                               "Not listed in bl2.ravelin.test (DISABLED)"}));
  EXPECT_EQ(filter->IpServers, (Lines{"bl.ravelin.test (DISABLED)", "bl2.ravelin.test (DISABLED)"}));
  EXPECT_EQ(folder.SectionLines("Sconce.ini", "MailDNS"),
            (Lines{"MailDNS0=bl.ravelin.test (DISABLED)", "MailDNS1=bl2.ravelin.test (DISABLED)"}));
  // No list answered: the item is not stored as clean, so the next message asks again.
  EXPECT_TRUE(filter->LookupCache.Empty());
}

TEST_F(Lookup, AnUnresolvableDnsServerIsTheHostNotFoundPath) {
  // A name no resolver will look up (a label of more than 63 characters),
  // so nothing leaves the machine.
  const std::string unresolvable = std::string(70, 'h') + ".invalid";
  Start({kBl});
  filter->PrimaryDNS = unresolvable;
  // Differs from PrimaryDNS so that the log shows which of the two it prints: the line expected
  // below carries the SystemDNS value.
  filter->SystemDNS = "192.0.2.53";
  EXPECT_FALSE(filter->LookupItem("7.2.0.192", 0));
  EXPECT_EQ(LogLines(), (Lines{"HOST NOT FOUND: 192.0.2.53", "Not listed in bl.ravelin.test"}));

  Start({kBl, kBl2}, {}, "AutoDisableServers=1\r\n");
  filter->PrimaryDNS = unresolvable;
  // Compared at the end of this part: a failed server look-up marks the entries in memory but,
  // unlike a time-out, does not write the settings.
  const std::string before = folder.Read("Sconce.ini");
  EXPECT_FALSE(filter->LookupItem("7.2.0.192", 0));
  EXPECT_EQ(LogLines(), (Lines{"DNS DISABLED: bl.ravelin.test (DISABLED) - Server lookup failed",
                               "Not listed in bl.ravelin.test (DISABLED)",
                               "DNS DISABLED: bl2.ravelin.test (DISABLED) - Server lookup failed",
                               "Not listed in bl2.ravelin.test (DISABLED)"}));
  EXPECT_EQ(filter->IpServers, (Lines{"bl.ravelin.test (DISABLED)", "bl2.ravelin.test (DISABLED)"}));
  EXPECT_EQ(folder.Read("Sconce.ini"), before) << "left to the next SaveSettings";

  // No DNS server at all: the same path.
  Start({kBl});
  filter->PrimaryDNS = "";
  filter->SystemDNS = "";
  EXPECT_FALSE(filter->LookupItem("7.2.0.192", 0));
  EXPECT_EQ(LogLines(), (Lines{"HOST NOT FOUND: ", "Not listed in bl.ravelin.test"}));
}

// The failures a host can read back (support/FaultCounters.h): one per
// query that timed out or failed, one per item that found every server
// disabled; a server's "not listed" (a name error) is no failure.
TEST_F(Lookup, FailedQueriesAreCountedForTheHost) {
  using support::Fault;
  // The counts belong to the process and not to the filter, so earlier look-ups are in them too.
  // That is why the checks compare differences and never absolute numbers.
  const auto count = [](Fault kind) { return support::ReadFault(kind).count; };
  // Serves both as a snapshot of the three counters and as the increase wanted; {0, 2, 0} means
  // two failed queries and nothing else.
  struct Expected {
    uint64_t timedOut, failed, notLookedUp;
  };
  const auto expectDelta = [&](const char* what, const Expected& before, const Expected& want) {
    EXPECT_EQ(count(Fault::LookupTimedOut) - before.timedOut, want.timedOut) << what;
    EXPECT_EQ(count(Fault::LookupFailed) - before.failed, want.failed) << what;
    EXPECT_EQ(count(Fault::NoServerEnabled) - before.notLookedUp, want.notLookedUp) << what;
  };
  // Takes a new snapshot, and has to be called right before each look-up that is measured. Within
  // this test the name hides the now that Stamp() uses.
  const auto now = [&]() {
    return Expected{count(Fault::LookupTimedOut), count(Fault::LookupFailed), count(Fault::NoServerEnabled)};
  };

  Start({kBl, kBl2});
  Expected before = now();
  EXPECT_FALSE(filter->LookupItem("1.2.0.192", 0));
  expectDelta("not listed", before, {0, 0, 0});

  SilentServer silent;
  filter->PrimaryDNS = silent.Address();
  filter->TimeoutInterval = 200;
  before = now();
  EXPECT_FALSE(filter->LookupItem("7.2.0.192", 0));
  // Two zones are asked and both time out, hence 2 for a single item.
  expectDelta("timeouts", before, {2, 0, 0});
  // The detail is that of the latest failure: bl2 is the second zone, so its query replaces the
  // text left by the one for bl.
  EXPECT_EQ(support::ReadFault(Fault::LookupTimedOut).detail, "7.2.0.192.bl2.ravelin.test via " + silent.Address());

  filter->PrimaryDNS = std::string(70, 'h') + ".invalid";
  before = now();
  EXPECT_FALSE(filter->LookupItem("7.2.0.192", 0));
  expectDelta("unresolvable DNS server", before, {0, 2, 0});
  EXPECT_NE(support::ReadFault(Fault::LookupFailed).detail.find("7.2.0.192.bl2.ravelin.test via hhh"),
            std::string::npos);

  // Set directly in memory, so no query is sent. The next check wants 1, not 2, as the count goes
  // by item and not by disabled entry.
  filter->IpServers = {"bl.ravelin.test (DISABLED)", "bl2.ravelin.test (DISABLED)"};
  before = now();
  EXPECT_FALSE(filter->LookupItem("7.2.0.192", 0));
  expectDelta("every server disabled", before, {0, 0, 1});
  // An empty list is a choice of settings and not a failure, so the same look-up now counts
  // nothing.
  filter->IpServers.clear();
  before = now();
  EXPECT_FALSE(filter->LookupItem("7.2.0.192", 0));
  expectDelta("no server in the list", before, {0, 0, 0});
}

// A DNS server where nothing listens at the port: the system says so within
// a millisecond (natively and under Wine), so in both modes the look-up
// fails without waiting for its time-out, once per server, counted and
// logged with the reason.
TEST_F(Lookup, APortWhereNothingListensFailsAtOnceInBothModes) {
  platform::UdpSocket probe;
  probe.Open(platform::kLoopbackAddress, 0);
  const uint16_t port = probe.LocalEndpoint().port;
  probe.Close();
  const auto count = [](support::Fault kind) { return support::ReadFault(kind).count; };
  for (const bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "parallel" : "one by one");
    Start({kBl, kBl2}, {}, parallel ? "ParallelLookups=1\r\n" : "ParallelLookups=0\r\n");
    filter->PrimaryDNS = "127.0.0.1:" + std::to_string(port);
    filter->TimeoutInterval = 5000;
    const uint64_t failed = count(support::Fault::LookupFailed);
    const uint64_t timedOut = count(support::Fault::LookupTimedOut);
    const int64_t start = platform::MonotonicMilliseconds();
    if (parallel) {
      filter->BeginLookupStage();
      filter->PrefetchLookups({"7.2.0.192"}, engine::kIpServerList);
    }
    EXPECT_FALSE(filter->LookupItem("7.2.0.192", engine::kIpServerList));
    if (parallel) filter->EndLookupStage();
    EXPECT_LT(platform::MonotonicMilliseconds() - start, 2000);
    EXPECT_EQ(count(support::Fault::LookupFailed) - failed, 2u);
    EXPECT_EQ(count(support::Fault::LookupTimedOut) - timedOut, 0u);
    const std::string reason = " (" + dns::PortUnreachableText() + ")";
    EXPECT_EQ(LogLines(), (Lines{"DNS SERVER UNREACHABLE: 7.2.0.192.bl.ravelin.test" + reason,
                                 "DNS SERVER UNREACHABLE: 7.2.0.192.bl2.ravelin.test" + reason}));
  }
}

TEST_F(Lookup, ABlankPrimaryDnsSendsTheQueriesToTheSystemServer) {
  Start({kBl});
  // Blanks alone must count as no server given, just like an empty text.
  filter->PrimaryDNS = "   ";
  filter->SystemDNS = "127.0.0.1";
  filter->TimeoutInterval = 100;
  // The result is ignored: whether something answers on port 53 depends on the machine. What
  // matters is where the query was sent, which is checked next.
  filter->LookupItem("7.2.0.192", 0);
  EXPECT_EQ(filter->Resolver->Host, "127.0.0.1");
  EXPECT_EQ(filter->Resolver->LastPeer(), (platform::UdpEndpoint{platform::kLoopbackAddress, 53}));
}

// ---------------------------------------------------------------------------
// Server health

TEST_F(Lookup, TheServerTestAsksForTheTestEntryOfTheZone) {
  testlib::DnsResponder responder([](const testlib::DnsResponder::Query& q) {
    return testlib::DnsResponder::Answer(testlib::ReplyBuilder(q.bytes).Bytes());  // no records, no error
  });
  Start({});
  filter->PrimaryDNS = responder.Address();
  EXPECT_FALSE(filter->TestServer("", engine::ServerList::Ip).Passed());
  EXPECT_FALSE(filter->TestServer("  ", engine::ServerList::Ip).Passed());
  EXPECT_EQ(responder.QueryCount(), 0u);
  // An answer without records does not list the test entry; an answer rule
  // is no part of the zone asked.
  EXPECT_EQ(filter->TestServer("zone.example=127.0.0.[2..9] (DISABLED)", engine::ServerList::Ip).kind,
            engine::ServerTestKind::NotListed);
  ASSERT_EQ(responder.QueryCount(), 1u);
  const std::string query = responder.Queries()[0];
  // In any letter case: the resolver mixes it (the name is the same).
  std::string name = query.substr(12, query.size() - 16);
  for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
  EXPECT_EQ(name, testlib::WireName("2.0.0.127.zone.example"));
  EXPECT_EQ(query.substr(query.size() - 4), std::string("\0\1\0\1", 4)) << "type A, class IN";
  EXPECT_FALSE(filter->Resolver->Active()) << "the socket is closed again";
}

TEST_F(Lookup, TheServerTestAgainstRbldnsd) {
  Start({});
  using engine::ServerTestKind;
  struct Case {
    const char* entry;
    engine::ServerList list;
    ServerTestKind kind;
    const char* text;
  } cases[] = {
      {kBl, engine::ServerList::Ip, ServerTestKind::Passed, "Server connection successful."},
      {"bl2.ravelin.test (DISABLED)", engine::ServerList::Ip, ServerTestKind::Passed, "Server connection successful."},
      {kDbl, engine::ServerList::Domain, ServerTestKind::Passed, "Server connection successful."},
      // A name error for the test entry.
      {kEmpty, engine::ServerList::Ip, ServerTestKind::NotListed,
       "The list does not list its test entry 2.0.0.127 (the address 127.0.0.2): it may have closed or moved, or "
       "the zone name is mistyped. Check the zone name on the list's own pages. Disabling server."},
      // The test points of the lists that answer for everything, refuse, or
      // list only TEST.
      {"every.ravelin.test", engine::ServerList::Ip, ServerTestKind::ListsEverything,
       "The list answers for every name, also for 1.0.0.127 (the address 127.0.0.1), which no list may list: it "
       "would mark all mail as spam. Remove it, or ask its operator whether the zone has lapsed. Disabling server."},
      {"refusing.ravelin.test=127.0.0.2", engine::ServerList::Ip, ServerTestKind::Refused,
       "The list refused the test query with 127.255.255.254: queries through public or open DNS resolvers are "
       "refused. Use a DNS server of your own (PrimaryDNS), or the operator's access key. Disabling server."},
      {"testonly.ravelin.test", engine::ServerList::Domain, ServerTestKind::Passed, "Server connection successful."},
      {"nosuch.example", engine::ServerList::Domain, ServerTestKind::Failed,
       "An error occurred: DNS Server Reports Query Refused Error"},
  };
  for (const Case& c : cases) {
    const engine::ServerVerdict verdict = filter->TestServer(c.entry, c.list);
    EXPECT_EQ(verdict.kind, c.kind) << c.entry;
    EXPECT_EQ(verdict.Text(), c.text) << c.entry;
    EXPECT_EQ(verdict.Disables(), !verdict.Passed()) << c.entry;
  }
  SilentServer silent;
  filter->PrimaryDNS = silent.Address();
  filter->TimeoutInterval = 100;
  const engine::ServerVerdict silence = filter->TestServer(kBl, engine::ServerList::Ip);
  EXPECT_EQ(silence.kind, ServerTestKind::TimedOut);
  EXPECT_EQ(silence.Text(), "Connection timed out or server not found. Disabling server.");
}

TEST_F(Lookup, ReenablingTestsEveryDisabledEntryAndSaves) {
  // A list that answers for every name stays disabled as one that lists
  // nothing does; a domain list that lists only TEST comes back.
  Start({"bl.ravelin.test (DISABLED)", "empty.ravelin.test (DISABLED)", kBl2, "every.ravelin.test (DISABLED)"},
        {"dbl.ravelin.test  (DISABLED)", "testonly.ravelin.test (DISABLED)"});
  filter->IpServers = {"changed in memory"};  // ReenableServers starts from the file
  filter->ReenableServers();
  const Lines ip = {kBl, "empty.ravelin.test (DISABLED)", kBl2, "every.ravelin.test (DISABLED)"};
  EXPECT_EQ(filter->IpServers, ip);
  EXPECT_EQ(filter->DomainServers, (Lines{kDbl, "testonly.ravelin.test"}));
  EXPECT_EQ(folder.SectionLines("Sconce.ini", "MailDNS"),
            (Lines{"MailDNS0=bl.ravelin.test", "MailDNS1=empty.ravelin.test (DISABLED)", "MailDNS2=bl2.ravelin.test",
                   "MailDNS3=every.ravelin.test (DISABLED)"}));
  EXPECT_EQ(folder.SectionLines("Sconce.ini", "DomainDNS"),
            (Lines{"DomainDNS0=dbl.ravelin.test", "DomainDNS1=testonly.ravelin.test"}));
  EXPECT_EQ(LogLines(), Lines{}) << "nothing is logged";

  // While a message is checked nothing happens.
  folder.Write("Sconce.ini", "[Main]\r\nPrimaryDNS=" + dns + "\r\n" +
                                 enginetest::IniSection("MailDNS", {"bl.ravelin.test (DISABLED)"}));
  filter->Busy = true;
  filter->ReenableServers();
  EXPECT_EQ(filter->IpServers, ip);
  EXPECT_EQ(folder.SectionLines("Sconce.ini", "MailDNS"), (Lines{"MailDNS0=bl.ravelin.test (DISABLED)"}));
}

TEST_F(Lookup, TheReenableTimerRunsEveryDisableTimeMinutesWhenNotBusy) {
  // DisableTime is in minutes and AdvanceTimers takes milliseconds, so one interval is 60 x 60000.
  const std::string disabled = "AutoDisableServers=1\r\nDisableTime=60\r\n";
  Start({"bl.ravelin.test (DISABLED)"}, {}, disabled);
  ASSERT_TRUE(filter->ReenableTimer->Enabled());
  filter->Busy = true;
  // The tick at minute 60 finds the filter busy and is lost, not put off until the filter is free.
  AdvanceTimers(60 * 60000);
  EXPECT_EQ(filter->IpServers, (Lines{"bl.ravelin.test (DISABLED)"})) << "the tick came while busy";
  filter->Busy = false;
  // This reaches minute 119, one short of the second tick; the step after it reaches minute 120,
  // where the entry is tested and enabled.
  AdvanceTimers(59 * 60000);
  EXPECT_EQ(filter->IpServers, (Lines{"bl.ravelin.test (DISABLED)"}));
  AdvanceTimers(60000);
  EXPECT_EQ(filter->IpServers, (Lines{kBl}));

  // With AutoDisableServers off there are no ticks.
  Start({"bl.ravelin.test (DISABLED)"});
  EXPECT_FALSE(filter->ReenableTimer->Enabled());
  // A whole day, 24 intervals of the length used above, passes without the entry being tested.
  AdvanceTimers(24 * 60 * 60000);
  EXPECT_EQ(filter->IpServers, (Lines{"bl.ravelin.test (DISABLED)"}));
}

}  // namespace
