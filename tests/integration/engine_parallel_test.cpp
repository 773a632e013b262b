// ParallelLookups and MaxLookupItems through the whole check against the
// loopback rbldnsd: the same messages with the setting off and on give the
// same filter log byte for byte (date-times masked), the same verdicts,
// probabilities, reasons, training requests, cache records, server lists,
// settings and statistics files; a server that never answers costs one
// wait per stage; the item bound holds on a hostile message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/Sconce.h"
#include "platform/Clock.h"
#include "platform/UdpClient.h"
#include "tests/testlib/DnsRelay.h"
#include "tests/testlib/PluginSeams.h"
#include "tests/testlib/TestPaths.h"
#include "tests/unit/engine_TestSupport.h"
#include "tests/unit/engine_verdict_TestSupport.h"
#include "tests/unit/frame_TestSupport.h"

namespace {

using enginetest::CrLfLines;
using enginetest::PluginsFolder;
using Lines = std::vector<std::string>;
using Fields = verdicttest::Fields;

constexpr const char* kSilent = "silent.ravelin.test";  // the relay drops its queries

std::string Section(const std::string& name, const Lines& entries) {
  std::string text = "[" + name + "]\r\n";
  for (size_t i = 0; i < entries.size(); ++i) text += name + std::to_string(i) + "=" + entries[i] + "\r\n";
  return text;
}

// The relay in front of rbldnsd: the silent zone's queries get no answer.
class Relay : public testlib::DnsRelay {
 public:
  explicit Relay(const std::string& upstream) : DnsRelay(upstream, {kSilent}) {}
};

struct Message {
  Fields fields;
  std::string body;
};

struct Scenario {
  const char* name;
  std::string main;  // more keys of [Main]
  Lines ip, domain;
  bool relay = false;  // the DNS server is the Relay (silent zone)
  bool noDns = false;  // neither PrimaryDNS nor a system DNS server
  std::string include, exclude, ipExclude;
  std::vector<Message> messages;
};

// Everything a run leaves behind that may not depend on the setting.
struct Outcome {
  std::string log;  // date-times masked
  Lines verdicts;
  Lines hostCalls;
  Lines cache;
  Lines ipServers, domainServers;
  std::string ini;  // the ParallelLookups line masked
  std::string stats;
};

std::string Verdict(int32_t header, int32_t body, double prob) {
  char text[64];
  std::snprintf(text, sizeof text, "header=%d body=%d prob=%.2f", header, body, prob);
  return text;
}

std::string MaskLog(const std::string& raw) {
  std::string out;
  for (const std::string& line : CrLfLines(raw)) out += verdicttest::MaskDateTime(line) + "\r\n";
  return out;
}

std::string MaskIni(const std::string& raw) {
  std::string out;
  for (const std::string& line : CrLfLines(raw))
    out += (line.rfind("ParallelLookups=", 0) == 0 ? std::string("ParallelLookups=?") : line) + "\r\n";
  return out;
}

// The messages of a scenario, checked as the frame does, with the setting
// on or off.
Outcome RunChecks(const Scenario& s, bool parallel, const std::string& dns) {
  PluginsFolder folder;
  testlib::SetTimerClock(&enginetest::FakeClock);
  // The scenario's keys first: the first of two equal keys counts.
  folder.Write("Sconce.ini", "[Main]\r\n" + s.main + "Logging=1\r\nTimeoutInterval=1500\r\n" + "ParallelLookups=" +
                                 (parallel ? "1" : "0") + "\r\nPrimaryDNS=" + (s.noDns ? std::string() : dns) + "\r\n" +
                                 Section("MailDNS", s.ip) + Section("DomainDNS", s.domain));
  if (!s.include.empty()) folder.Write("Sconce-include.txt", s.include);
  if (!s.exclude.empty()) folder.Write("Sconce-exclude.txt", s.exclude);
  if (!s.ipExclude.empty()) folder.Write("Sconce-IP-exclude.txt", s.ipExclude);
  frametest::FakeHost host;
  const torvane::HostServiceFunc saved = frame::HostService;
  frame::HostService = &frametest::FakeHost::Service;

  Outcome o;
  {
    auto filter = std::make_unique<engine::TRavelin>();
    filter->LocalNow = [] { return 45000.5; };
    if (s.noDns) filter->SystemDNS.clear();
    int32_t id = 7;
    for (const Message& m : s.messages) {
      const verdicttest::HeaderRecords records(m.fields);
      double prob = 0.25;
      const int32_t header = filter->CheckHeaders(id, records.First(), prob);
      if (header != 0) filter->MessageDone(id);
      const int32_t body = filter->CheckBody(id, m.body, prob);
      filter->MessageDone(id);
      o.verdicts.push_back(Verdict(header, body, prob));
      ++id;
    }
    o.cache = filter->LookupCache.ToVector();
    o.ipServers = filter->IpServers;
    o.domainServers = filter->DomainServers;
  }
  for (const auto& call : host.calls)
    if (call.code == torvane::SERV_FOUNDSPAMWORDS || call.code == torvane::SERV_NOTRAINING)
      o.hostCalls.push_back(call.code == torvane::SERV_NOTRAINING
                                ? "no training " + std::to_string(call.wParam) + " " + std::to_string(call.lParam)
                                : "reason " + std::to_string(call.wParam) + " " + call.text);
  o.log = MaskLog(folder.Read("Sconce2.log"));
  o.ini = MaskIni(folder.Read("Sconce.ini"));
  o.stats = folder.Read("Sconce.stats");
  frame::HostService = saved;
  testlib::SetTimerClock(nullptr);
  return o;
}

Fields Header(std::initializer_list<const char*> received) {
  Fields fields = {{"Return-Path", "<a@example.net>"}};
  for (const char* value : received) fields.push_back({"Received", value});
  fields.push_back({"From", "A <a@example.net>"});
  fields.push_back({"To", "B <b@example.org>"});
  fields.push_back({"Subject", "Hello"});
  return fields;
}

std::vector<Message> Messages() {
  const std::string longLabel = std::string(64, 'x') + ".example";
  return {
      // The second of three relays is listed in the first list.
      {Header({"from a.example.net (a.example.net [192.0.2.1]) by mx.example.org with ESMTP",
               "from b.example.net (b.example.net [198.51.100.23]) by a.example.net with ESMTP",
               "from c.example.net (c.example.net [192.0.2.9]) by b.example.net"}),
       "see http://www.cheapmeds.example/x\r\n"},
      // A clean header (an answer outside 127.0.0.x, a "refused" 127.0.0.1,
      // a relay only the third list lists) and a body whose one listed
      // domain sorts after several clean ones.
      {Header({"from x.example (x.example [203.0.113.10]) by y.example ([192.0.2.201]) with SMTP",
               "from z.example (z.example [203.0.113.99]) by x.example"}),
       "Links: http://clean.example/ http://www.example.org/a https://refused.example/\r\n"
       "http://" +
           longLabel + "/ and http://www.winprizes.example/win and http://zz.example/\r\n"},
      // One relay twice in a field and again in the next.
      {Header({"from r.example ([192.0.2.33]) by s.example ([192.0.2.33]) with SMTP",
               "from t.example ([192.0.2.33]) by u.example ([192.0.2.34]) with SMTP"}),
       "no links\r\n"},
      // Listed only by the second list; the third list would list another.
      {Header({"from p.example ([198.51.100.45]) by q.example ([192.0.2.200]) with SMTP"}),
       "http://bestpills.example/\r\n"},
      // No address at all; two listed domains, the first in order reported.
      {Header({"by mx.example.org with LMTP"}),
       "http://shop.bestpills.example/ and http://www.spam-shop.example/ and http://friend.example/\r\n"},
      // Relayed by the last listed relay of the first list, the third list's
      // relay and a clean one, in one field.
      {Header({"from m.example ([192.0.2.66]) by n.example ([192.0.2.200]) ([192.0.2.77]) with SMTP"}),
       "http://pharma.example.co.uk/ http://listed.example.org/\r\n"},
      // Clean again, to be asked again (or answered from the cache).
      {Header({"from x.example (x.example [203.0.113.10]) by y.example ([192.0.2.201]) with SMTP"}),
       "http://clean.example/ http://www.winprizes.example/win\r\n"},
  };
}

class ParallelLookups : public ::testing::Test {
 protected:
  void SetUp() override {
    dns = testlib::TestDnsServer();
    if (dns.empty()) GTEST_SKIP() << "needs the test rbldnsd (RAVELIN_TEST_DNS)";
  }
  // Runs the scenario both ways and compares everything.
  void ExpectSame(const Scenario& s) {
    std::unique_ptr<Relay> relay;
    if (s.relay) relay = std::make_unique<Relay>(dns);
    const std::string server = relay ? relay->Address() : dns;
    const Outcome off = RunChecks(s, false, server);
    const Outcome on = RunChecks(s, true, server);
    EXPECT_EQ(on.log, off.log) << s.name;
    EXPECT_EQ(on.verdicts, off.verdicts) << s.name;
    EXPECT_EQ(on.hostCalls, off.hostCalls) << s.name;
    EXPECT_EQ(on.cache, off.cache) << s.name;
    EXPECT_EQ(on.ipServers, off.ipServers) << s.name;
    EXPECT_EQ(on.domainServers, off.domainServers) << s.name;
    EXPECT_EQ(on.ini, off.ini) << s.name;
    EXPECT_EQ(on.stats, off.stats) << s.name;
    // The runs did look something up.
    EXPECT_NE(off.log.find("Testing "), std::string::npos) << s.name;
    last = off;
  }
  std::string dns;
  Outcome last;
};

const Lines kIp = {"bl.ravelin.test", "bl2.ravelin.test", "empty.ravelin.test"};
const Lines kDomain = {"dbl.ravelin.test"};

TEST_F(ParallelLookups, SameLogsAndResultsAsOneQueryAtATime) {
  const std::vector<Message> all = Messages();
  std::vector<Message> twice = all;
  twice.insert(twice.end(), all.begin(), all.end());
  const Scenario scenarios[] = {
      {"three IP lists, one domain list", "", kIp, kDomain, false, false, "", "", "", all},
      {"cache, statistics and tuning",
       "CacheBlacklistQueries=1\r\nSaveStats=1\r\nAutoPerf=1\r\n",
       kIp,
       {"dbl.ravelin.test", "bl.ravelin.test"},
       false,
       false,
       "",
       "",
       "",
       twice},
      {"exclude, include and IP exclude lists", "EnableIncludeExclude=1\r\nSendMessagesTo=1\r\nSpamProb=70\r\n", kIp,
       kDomain, false, false, "spam-shop.example\r\n", "friend.example\r\n", "10\r\n192.0.2.1\r\n203.0.113.99\r\n",
       all},
      {"disabled entries and a zone the server does not serve",
       "",
       {"bl2.ravelin.test (DISABLED)", "unserved.example", "bl.ravelin.test"},
       {"unserved.example", "dbl.ravelin.test"},
       false,
       false,
       "",
       "",
       "",
       all},
      {"a server that never answers, disabled on its first time-out",
       "AutoDisableServers=1\r\nTimeoutInterval=1000\r\n",
       {kSilent, "bl.ravelin.test"},
       {kSilent, "dbl.ravelin.test"},
       true,
       false,
       "",
       "",
       "",
       all},
      {"a server that never answers, kept",
       "TimeoutInterval=1000\r\n",
       {kSilent, "bl.ravelin.test"},
       {"dbl.ravelin.test", kSilent},
       true,
       false,
       "",
       "",
       "",
       {all[0], all[3]}},
      {"no DNS server, servers disabled", "AutoDisableServers=1\r\n", kIp, kDomain, false, true, "", "", "", all},
      {"no DNS server", "", kIp, kDomain, false, true, "", "", "", all},
      {"two items per stage", "MaxLookupItems=2\r\n", kIp, kDomain, false, false, "", "", "", all},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    ExpectSame(s);
  }
}

TEST_F(ParallelLookups, TheLogOfOneScenarioIsWhatTheChecksWrite) {
  // The comparison above is only worth as much as the runs: one of them in
  // full, so that a run that checks nothing cannot pass.
  const std::vector<Message> all = Messages();
  ExpectSame({"first message", "", kIp, kDomain, false, false, "", "", "", {all[0]}});
  const Lines expected = {
      "<date-time> Processing header for message 7---------------------",
      "",
      "Received: from a.example.net (a.example.net [192.0.2.1]) by mx.example.org with ESMTP",
      "",
      "Getting IPs...",
      "Checking string: 192.0.2.1",
      "Checking for excluded mail server IPs...",
      "IP added for checking",
      "",
      "Testing IP: 192.0.2.1",
      "Not listed in bl.ravelin.test",
      "Not listed in bl2.ravelin.test",
      "Not listed in empty.ravelin.test",
      "",
      "Received: from b.example.net (b.example.net [198.51.100.23]) by a.example.net with ESMTP",
      "",
      "Getting IPs...",
      "Checking string: 198.51.100.23",
      "Checking for excluded mail server IPs...",
      "IP added for checking",
      "",
      "Testing IP: 198.51.100.23",
      "FOUND in bl.ravelin.test",
      "<date-time> END of header processing for message 7---------------------",
      "",
  };
  const Lines log = CrLfLines(last.log);
  ASSERT_GE(log.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(log[i], expected[i]) << i;
  EXPECT_EQ(last.verdicts, Lines{"header=-1 body=-1 prob=1.00"});
}

TEST_F(ParallelLookups, ASilentServerCostsOneTimeoutPerStage) {
  // Eight relays in four Received fields and eight domains against a server
  // that never answers (and is not disabled): one query at a time waits
  // sixteen times (at least 16 x 1000 ms); in parallel the header waits once
  // for all its fields and the body once: two waits, where a wait per field
  // would make five.
  Relay relay(dns);
  std::vector<std::string> received(4);
  std::string body;
  for (int i = 0; i < 8; ++i) {
    received[i / 2] +=
        (i % 2 ? " by b ([192.0.2." : "from a ([192.0.2.") + std::to_string(101 + i) + (i % 2 ? "]) with SMTP" : "])");
    body += "http://site" + std::to_string(i) + ".example/\r\n";
  }
  // The shortest timeout the settings allow.
  const Scenario s = {
      "silent",
      "TimeoutInterval=1000\r\n",
      {kSilent},
      {kSilent},
      true,
      false,
      "",
      "",
      "",
      {{Header({received[0].c_str(), received[1].c_str(), received[2].c_str(), received[3].c_str()}), body}}};
  const int64_t start = platform::MonotonicMilliseconds();
  const Outcome on = RunChecks(s, true, relay.Address());
  const int64_t elapsed = platform::MonotonicMilliseconds() - start;
  EXPECT_LT(elapsed, 4 * 1000);
  EXPECT_GE(elapsed, 2 * 1000);  // each stage waited its whole time
  // Every query was sent, and each was answered "timed out".
  EXPECT_EQ(relay.Names().size(), 16u);
  size_t timedOut = 0;
  for (const std::string& line : CrLfLines(on.log)) timedOut += line.rfind("DNS QUERY TIMED OUT: ", 0) == 0;
  EXPECT_EQ(timedOut, 16u);
}

TEST_F(ParallelLookups, FieldsAfterAListingAreAskedInAdvance) {
  // The second of three Received fields is listed: one query at a time
  // never asks about the third field's relay; in parallel the whole header
  // was asked at its start (its answers are not read, the log is the same).
  const std::vector<Message> all = Messages();
  const std::string third = "9.2.0.192.bl.ravelin.test";
  for (bool parallel : {false, true}) {
    Relay relay(dns);
    RunChecks({"first message", "", kIp, kDomain, true, false, "", "", "", {all[0]}}, parallel, relay.Address());
    const Lines names = relay.Names();
    EXPECT_EQ(std::count(names.begin(), names.end(), third), parallel ? 1 : 0) << parallel;
    EXPECT_EQ(std::count(names.begin(), names.end(), "23.100.51.198.bl.ravelin.test"), 1) << parallel;
  }
}

TEST_F(ParallelLookups, NoQueryForWhatTheCacheDecides) {
  // 33.2.0.192 has a clean record, 34.2.0.192 a listing for the second list;
  // 35.2.0.192 nothing. The stage asks 35 in all three lists and 34 in the
  // first only.
  Relay relay(dns);
  PluginsFolder folder;
  testlib::SetTimerClock(&enginetest::FakeClock);
  folder.Write("Sconce.ini",
               "[Main]\r\nParallelLookups=1\r\nPrimaryDNS=" + relay.Address() + "\r\n" + Section("MailDNS", kIp));
  {
    engine::TRavelin filter;
    filter.LookupCache.Add("33.2.0.192.clean,45000.5");
    filter.LookupCache.Add("34.2.0.192.bl2.ravelin.test,45000.5");
    filter.PrefetchLookups({"33.2.0.192", "34.2.0.192", "35.2.0.192", "34.2.0.192"}, engine::kIpServerList);
    const Lines names = relay.Names();
    EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()),
              (std::multiset<std::string>{"34.2.0.192.bl.ravelin.test", "35.2.0.192.bl.ravelin.test",
                                          "35.2.0.192.bl2.ravelin.test", "35.2.0.192.empty.ravelin.test"}));
    // The look-ups read the answers: nothing more is asked.
    EXPECT_FALSE(filter.LookupItem("35.2.0.192", engine::kIpServerList));
    EXPECT_TRUE(filter.LookupItem("34.2.0.192", engine::kIpServerList));
    EXPECT_EQ(filter.ListedBy, "bl2.ravelin.test");
    EXPECT_EQ(relay.Names().size(), 4u);
    // Without the setting nothing is fetched in advance.
    filter.ParallelLookups = false;
    filter.PrefetchLookups({"36.2.0.192"}, engine::kIpServerList);
    EXPECT_EQ(relay.Names().size(), 4u);
  }
  testlib::SetTimerClock(nullptr);
}

// A Received field of n distinct relays and a body of n distinct domains.
Message Hostile(int n) {
  std::string received = "from a.example";
  std::string body;
  for (int i = 0; i < n; ++i) {
    received += " [198.18." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250 + 1) + "]";
    body += "http://d" + std::to_string(i) + ".example/ ";
    if (i % 10 == 9) body += "\r\n";
  }
  received += " with SMTP";
  return {Header({received.c_str()}), body};
}

size_t CountStarting(const std::string& log, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& line : CrLfLines(log)) n += line.rfind(prefix, 0) == 0;
  return n;
}

TEST_F(ParallelLookups, TheItemBoundHoldsOnAHostileMessage) {
  // Relays and domains by the thousand: 200 of each are looked up (the
  // default bound), the rest are counted in one line per stage; the server
  // is asked no more than 200 items times the lists, in both modes. With
  // the filter log off, 5 000 of each (the log of each address found would
  // make the run slow under Wine); with it on, 1 000.
  struct Case {
    int items;
    bool logging;
  } cases[] = {{5000, false}, {1000, true}};
  for (const Case& c : cases) {
    for (bool parallel : {false, true}) {
      SCOPED_TRACE(std::to_string(c.items) + (parallel ? " parallel" : " one at a time"));
      Relay relay(dns);
      const Scenario s = {"hostile",
                          c.logging ? "" : "Logging=0\r\n",
                          {"bl.ravelin.test", "bl2.ravelin.test"},
                          kDomain,
                          true,
                          false,
                          "",
                          "",
                          "",
                          {Hostile(c.items)}};
      const Outcome o = RunChecks(s, parallel, relay.Address());
      EXPECT_EQ(o.verdicts, Lines{"header=0 body=0 prob=0.25"});
      EXPECT_EQ(relay.Names().size(), 200u * 2 + 200u * 1);
      if (!c.logging) continue;
      EXPECT_EQ(CountStarting(o.log, "Testing IP: "), 200u);
      EXPECT_EQ(CountStarting(o.log, "Testing URI: "), 200u);
      EXPECT_EQ(CountStarting(o.log, "Look-up limit reached: 800 items not checked"), 2u);
      // The line closes its stage.
      const Lines log = CrLfLines(o.log);
      for (size_t i = 1; i < log.size(); ++i) {
        if (log[i - 1].rfind("Look-up limit reached: ", 0) != 0) continue;
        EXPECT_NE(log[i].find(" END of "), std::string::npos) << log[i];
      }
    }
  }
}

TEST_F(ParallelLookups, TheBoundCountsDistinctItemsOfTheWholeHeader) {
  // Two items per stage: 1 and 2 of the first field are looked up, 3 is
  // not; in the second field 1 is looked up again (it is one of the two)
  // and 4 is not. The body's stage has a bound of its own. 0 is no bound.
  const Message m = {Header({"from a ([192.0.2.1]) by b ([192.0.2.2]) ([192.0.2.3]) with SMTP",
                             "from c ([192.0.2.1]) by d ([192.0.2.4]) with SMTP"}),
                     "http://a.example/ http://b.example/ http://c.example/\r\n"};
  struct Case {
    const char* main;
    Lines tested;
    Lines limitLines;
  } cases[] = {
      {"MaxLookupItems=2\r\n",
       {"Testing IP: 192.0.2.1", "Testing IP: 192.0.2.2", "Testing IP: 192.0.2.1", "Testing URI: a.example",
        "Testing URI: b.example"},
       {"Look-up limit reached: 2 items not checked", "Look-up limit reached: 1 items not checked"}},
      {"MaxLookupItems=0\r\n",
       {"Testing IP: 192.0.2.1", "Testing IP: 192.0.2.2", "Testing IP: 192.0.2.3", "Testing IP: 192.0.2.1",
        "Testing IP: 192.0.2.4", "Testing URI: a.example", "Testing URI: b.example", "Testing URI: c.example"},
       {}},
      // A negative bound is no bound of its own: the default.
      {"MaxLookupItems=-5\r\n",
       {"Testing IP: 192.0.2.1", "Testing IP: 192.0.2.2", "Testing IP: 192.0.2.3", "Testing IP: 192.0.2.1",
        "Testing IP: 192.0.2.4", "Testing URI: a.example", "Testing URI: b.example", "Testing URI: c.example"},
       {}},
  };
  for (const Case& c : cases) {
    for (bool parallel : {false, true}) {
      const Scenario s = {"bound", c.main, {"bl.ravelin.test"}, kDomain, false, false, "", "", "", {m}};
      const Outcome o = RunChecks(s, parallel, dns);
      Lines tested, limits;
      for (const std::string& line : CrLfLines(o.log)) {
        if (line.rfind("Testing ", 0) == 0) tested.push_back(line);
        if (line.rfind("Look-up limit reached: ", 0) == 0) limits.push_back(line);
      }
      EXPECT_EQ(tested, c.tested) << c.main << (parallel ? " parallel" : "");
      EXPECT_EQ(limits, c.limitLines) << c.main << (parallel ? " parallel" : "");
    }
  }
}

TEST_F(ParallelLookups, AddressHostsAreAskedReversedAndCountedLikeDomains) {
  // An address host in any form is asked reversed, one the IP exceptions
  // hold is not asked, nor an IPv6 literal or a public suffix; a listed
  // address is reported as written.
  const Message m = {Header({"from a ([192.0.2.1]) by b with SMTP"}),
                     "http://3639551844/ http://10.0.0.9/ HTTP://www.Cheap-Pills.example/ http://[2001:db8::1]/ "
                     "http://co.uk/ http://0xC6.51.100.77/promo\r\n"};
  const Lines all = {"100.39.239.216.dbl.ravelin.test", "77.100.51.198.dbl.ravelin.test",
                     "cheap-pills.example.dbl.ravelin.test"};
  struct Case {
    const char* ipExclude;
    const char* verdict;
    Lines tested;
    Lines hostCalls;
    Lines asked;  // of the domain list, in order, one at a time
  } cases[] = {
      {"10\r\n",
       "header=0 body=-1 prob=1.00",
       {"Testing URI: 198.51.100.77"},
       {"reason 7 198.51.100.77 in dbl.ravelin.test", "no training 7 -1"},
       {"77.100.51.198.dbl.ravelin.test"}},
      {"10\r\n198.51.100.0/24\r\n",
       "header=0 body=0 prob=0.25",
       {"Testing URI: 216.239.39.100", "Testing URI: cheap-pills.example"},
       {},
       {"100.39.239.216.dbl.ravelin.test", "cheap-pills.example.dbl.ravelin.test"}},
  };
  for (const Case& c : cases) {
    for (bool parallel : {false, true}) {
      SCOPED_TRACE(std::string(c.ipExclude) + (parallel ? " parallel" : " one at a time"));
      Relay relay(dns);
      const Scenario s = {"addresses", "", {}, kDomain, true, false, "", "", c.ipExclude, {m}};
      const Outcome o = RunChecks(s, parallel, relay.Address());
      EXPECT_EQ(o.verdicts, Lines{c.verdict});
      EXPECT_EQ(o.hostCalls, c.hostCalls);
      Lines tested;
      for (const std::string& line : CrLfLines(o.log))
        if (line.rfind("Testing URI: ", 0) == 0) tested.push_back(line);
      EXPECT_EQ(tested, c.tested);
      EXPECT_NE(o.log.find("Found 10.0.0.9 in excluded IP list (10) - skipping this IP"), std::string::npos);
      EXPECT_NE(o.log.find("URI host not looked up (an IPv6 address): [2001:db8::1]"), std::string::npos);
      EXPECT_NE(o.log.find("URI host not looked up (a public suffix): co.uk"), std::string::npos);
      Lines asked;
      for (const std::string& name : relay.Names())
        if (name.find("dbl.ravelin.test") != std::string::npos) asked.push_back(name);
      if (parallel) {
        // The stage's items go out together, and no other name.
        std::sort(asked.begin(), asked.end());
        Lines expected = c.asked.size() == 1 ? all : c.asked;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(asked, expected);
      } else {
        EXPECT_EQ(asked, c.asked);
      }
    }
  }
  // The bound counts addresses like domains (they sort before the names).
  for (bool parallel : {false, true}) {
    Relay relay(dns);
    const Message two = {Header({"from a ([192.0.2.1]) by b with SMTP"}),
                         "http://3639551844/ http://www.cheap-pills.example/\r\n"};
    const Scenario s = {"bound", "MaxLookupItems=1\r\n", {}, kDomain, true, false, "", "", "", {two}};
    const Outcome o = RunChecks(s, parallel, relay.Address());
    EXPECT_EQ(o.verdicts, Lines{"header=0 body=0 prob=0.25"});
    EXPECT_EQ(CountStarting(o.log, "Testing URI: "), 1u);
    EXPECT_EQ(CountStarting(o.log, "Testing URI: 216.239.39.100"), 1u);
    EXPECT_EQ(CountStarting(o.log, "Look-up limit reached: 1 items not checked"), 1u);
    EXPECT_EQ(relay.Names(), Lines{"100.39.239.216.dbl.ravelin.test"});
  }
}

TEST_F(ParallelLookups, SettingsDefaultsAndOrder) {
  PluginsFolder folder;
  testlib::SetTimerClock(&enginetest::FakeClock);
  {
    engine::TRavelin filter;
    EXPECT_TRUE(filter.ParallelLookups) << "on when the key is missing";
    EXPECT_EQ(filter.MaxLookupItems, 200);
    filter.SaveSettings();
    const Lines main = folder.SectionLines("Sconce.ini", "Main");
    ASSERT_GE(main.size(), 16u);
    EXPECT_EQ(main[13], "CacheInterval=24");
    EXPECT_EQ(main[14], "ParallelLookups=1");
    EXPECT_EQ(main[15], "MaxLookupItems=200");
  }
  folder.Write("Sconce.ini", "[Main]\r\nParallelLookups=5\r\nMaxLookupItems=abc\r\n");
  {
    engine::TRavelin filter;
    EXPECT_TRUE(filter.ParallelLookups);
    EXPECT_EQ(filter.MaxLookupItems, 200);
  }
  folder.Write("Sconce.ini", "[Main]\r\nParallelLookups=0\r\n");
  {
    engine::TRavelin filter;
    EXPECT_FALSE(filter.ParallelLookups) << "a stored 0 stays off";
  }
  testlib::SetTimerClock(nullptr);
}

}  // namespace
