// `ravelin evaluate` against the test blacklists with a small labelled corpus
// (tests/fixtures/evaluate: six spam message files, an mbox of three ham
// messages): its per-list and combined figures are what `ravelin check`
// gives with each list alone and with the home as configured; the figures
// do not depend on --jobs; a list that never answers shows as timeouts; the
// home stays as it was; the hits, the report and the user's errors.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/testlib/DnsRelay.h"
#include "tests/testlib/TestPaths.h"
#include "tests/testlib/TextFiles.h"

namespace {

using testlib::BuildFile;
using testlib::FixturePath;
using testlib::Lines;
using testlib::Quoted;
using testlib::ReadText;

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

// The number after "key": in text from position at (or -1).
long NumberAfter(const std::string& text, const std::string& key, size_t at = 0) {
  const size_t found = text.find("\"" + key + "\":", at);
  if (found == std::string::npos) return -1;
  return std::strtol(text.c_str() + found + key.size() + 3, nullptr, 10);
}

// The JSON object of one list in the --json output (empty when missing).
std::string ListObject(const std::string& json, const std::string& zone) {
  const size_t at = json.find("\"zone\":\"" + zone + "\"");
  if (at == std::string::npos) return {};
  const size_t start = json.rfind('{', at);
  size_t depth = 0, end = start;
  for (; end < json.size(); ++end) {
    if (json[end] == '{') ++depth;
    if (json[end] == '}' && --depth == 0) break;
  }
  return json.substr(start, end - start + 1);
}

struct Counts {
  long spam = 0, ham = 0;
  bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c) { return out << c.spam << " spam, " << c.ham << " ham"; }

Counts CountsOf(const std::string& object) {
  return {NumberAfter(object, "count", object.find("\"spam_caught\"")),
          NumberAfter(object, "count", object.find("\"ham_flagged\""))};
}

class CliEvaluate : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = BuildFile("ravelin");
    if (!fs::exists(tool_)) GTEST_SKIP() << "native build only";
    dns_ = testlib::TestDnsServer();
    if (dns_.empty()) GTEST_SKIP() << "no test DNS server";
    spam_ = FixturePath("evaluate/spam");
    ham_ = FixturePath("evaluate/ham");
#if !defined(_WIN32)
    // Every run of the test makes its private folders below a $TMPDIR of the
    // test's own, which must hold none of them afterwards.
    if (const char* outer = std::getenv("TMPDIR")) outerTemp_ = outer;
    temp_ = dir_.File("tmp");
    fs::create_directories(temp_);
    ::setenv("TMPDIR", temp_.c_str(), 1);
#endif
  }
  void TearDown() override {
#if !defined(_WIN32)
    if (temp_.empty()) return;
    if (outerTemp_)
      ::setenv("TMPDIR", outerTemp_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    // A run's folder holds its lock file (a folder of that name without
    // one is another program's).
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp_))
      if (entry.path().filename().string().rfind("ravelin-evaluate-", 0) == 0 && fs::exists(entry.path() / "run.lock"))
        left.push_back(entry.path().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "private folders left in $TMPDIR";
#endif
  }

  // A home whose plug-in asks dns, with these lists (as "MailDNS0=zone"
  // lines of the settings file) and extra lines in section Main.
  std::string Home(const std::string& name, const std::vector<std::string>& ip, const std::vector<std::string>& domain,
                   const std::string& dns, const std::string& main = "") const {
    const fs::path plugins = fs::path(dir_.File(name)) / "plugins";
    fs::create_directories(plugins);
    fs::copy_file(BuildFile("plugins/Sconce.so"), plugins / "Sconce.so");
    std::string ini = "[Main]\r\nPrimaryDNS=" + dns + "\r\nTimeoutInterval=1000\r\n" + main + "[MailDNS]\r\n";
    for (size_t i = 0; i < ip.size(); ++i) ini += "MailDNS" + std::to_string(i) + "=" + ip[i] + "\r\n";
    ini += "[DomainDNS]\r\n";
    for (size_t i = 0; i < domain.size(); ++i) ini += "DomainDNS" + std::to_string(i) + "=" + domain[i] + "\r\n";
    std::ofstream(plugins / "Sconce.ini", std::ios::binary) << ini;
    return fs::path(dir_.File(name)).string();
  }

  Outcome Run(const std::string& arguments) const {
    const std::string out = dir_.File("out.txt"), err = dir_.File("err.txt");
    const int raw = std::system((Quoted(tool_) + " " + arguments + " > " + Quoted(out) + " 2> " + Quoted(err)).c_str());
    return {raw == -1 ? -1 : (raw >> 8) & 0xFF, ReadText(out), ReadText(err)};
  }

  Outcome Evaluate(const std::string& home, const std::string& arguments) const {
    return Run("evaluate --home " + Quoted(home) + " --spam " + Quoted(spam_) + " --ham " + Quoted(ham_) + " " +
               arguments);
  }

  // What `ravelin check` gives in home: spam verdicts on the spam and on the ham.
  Counts CheckCounts(const std::string& home) const {
    Counts counts;
    for (const auto& [path, count] : {std::make_pair(spam_, &counts.spam), std::make_pair(ham_, &counts.ham)}) {
      const Outcome run = Run("check --json --home " + Quoted(home) + " " + Quoted(path));
      // 69: the list that refuses with 127.0.0.1 (05-refused-answer.eml)
      // leaves that message unchecked.
      EXPECT_TRUE(run.status == 0 || run.status == 69) << run.err;
      for (const std::string& line : Lines(run.out))
        if (line.find("\"verdict\":\"spam\"") != std::string::npos) ++*count;
    }
    return counts;
  }

  testlib::TempDir dir_;
  std::string tool_, dns_, spam_, ham_, temp_;
  std::optional<std::string> outerTemp_;
};

const std::vector<std::string> kIpLists = {"bl.ravelin.test", "bl2.ravelin.test"};
const std::vector<std::string> kDomainLists = {"dbl.ravelin.test", "dbl3.ravelin.test (DISABLED)"};

TEST_F(CliEvaluate, FiguresAreWhatCheckGivesListByListAndAsConfigured) {
  const std::string home = Home("home", kIpLists, kDomainLists, dns_);
  const Outcome run = Evaluate(home, "--json --jobs 3");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(NumberAfter(run.out, "spam", run.out.find("\"messages\"")), 6);
  EXPECT_EQ(NumberAfter(run.out, "ham", run.out.find("\"messages\"")), 3);

  // Each list, the disabled one too, against check with that list alone.
  struct Case {
    std::string zone;
    bool ip;
    Counts expected;
    long alone;
  };
  const std::vector<Case> cases = {
      {"bl.ravelin.test", true, {3, 0}, 1},     // 192.0.2.7, 198.51.100.23 (second Received), 192.0.2.66 (127.0.0.4)
      {"bl2.ravelin.test", true, {1, 0}, 1},    // 198.51.100.45
      {"dbl.ravelin.test", false, {3, 1}, 0},   // bestpills, winprizes, cheapmeds; the ham's loanoffer
      {"dbl3.ravelin.test", false, {1, 0}, 0},  // winprizes, also in dbl
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    const std::string object = ListObject(run.out, c.zone);
    ASSERT_FALSE(object.empty()) << run.out;
    EXPECT_NE(object.find(c.ip ? "\"kind\":\"ip\"" : "\"kind\":\"domain\""), std::string::npos);
    const std::string alone =
        Home("alone-" + c.zone, c.ip ? std::vector<std::string>{c.zone} : std::vector<std::string>{},
             c.ip ? std::vector<std::string>{} : std::vector<std::string>{c.zone}, dns_);
    EXPECT_EQ(CountsOf(object), CheckCounts(alone));
    EXPECT_EQ(CountsOf(object), c.expected);
    EXPECT_EQ(NumberAfter(object, "spam_caught_alone"), c.alone);
    EXPECT_EQ(NumberAfter(object, "timeouts"), 0);
    EXPECT_EQ(NumberAfter(object, "errors"), 0);
    EXPECT_GT(NumberAfter(object, "answers"), 0);
  }
  // As configured: the disabled list does not take part.
  const std::string combined = run.out.substr(run.out.find("\"combined\""));
  EXPECT_EQ(CountsOf(combined), CheckCounts(home));
  EXPECT_EQ(CountsOf(combined), (Counts{5, 1}));
  // Overlap: two spam messages carry a relay in bl and a domain in dbl.
  EXPECT_NE(run.out.find("{\"a\":\"ip:bl.ravelin.test\",\"b\":\"domain:dbl.ravelin.test\",\"spam_caught_both\":2}"),
            std::string::npos)
      << run.out;
  EXPECT_NE(
      run.out.find("{\"a\":\"domain:dbl.ravelin.test\",\"b\":\"domain:dbl3.ravelin.test\",\"spam_caught_both\":1}"),
      std::string::npos);
  EXPECT_NE(run.out.find("{\"a\":\"ip:bl.ravelin.test\",\"b\":\"ip:bl2.ravelin.test\",\"spam_caught_both\":0}"),
            std::string::npos);
}

// Times aside, any number of workers gives the same figures and hits.
TEST_F(CliEvaluate, OneJobAndEightJobsGiveTheSameFiguresAndHits) {
  const std::string home = Home("home", kIpLists, kDomainLists, dns_);
  auto withoutTimes = [](std::string json) {
    for (const char* key : {"\"answer_ms_median\":", "\"answer_ms_p95\":", "\"seconds\":"})
      for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
        const size_t end = json.find_first_of(",}", at);
        json.erase(at, end - at);
      }
    return json;
  };
  const Outcome one = Evaluate(home, "--json --jobs 1 --hits " + Quoted(dir_.File("hits1")));
  const Outcome eight = Evaluate(home, "--json --jobs 8 --hits " + Quoted(dir_.File("hits8")));
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(eight.status, 0) << eight.err;
  EXPECT_EQ(withoutTimes(one.out), withoutTimes(eight.out));
  EXPECT_EQ(ReadText(dir_.File("hits1")), ReadText(dir_.File("hits8")));

  // Every hit, also those after the first that decided the message: the
  // relay of the second Received field and the domain after it.
  const std::vector<std::string> hits = Lines(ReadText(dir_.File("hits1")));
  ASSERT_EQ(hits.size(), 9u);
  EXPECT_NE(
      hits[2].find(
          "\"label\":\"spam\",\"hits\":[{\"kind\":\"ip\",\"zone\":\"bl.ravelin.test\",\"relay\":\"198.51.100.23\","
          "\"received\":2,\"a\":[\"127.0.0.2\"],\"txt\":\"Listed in test IP blacklist\"},"
          "{\"kind\":\"domain\",\"zone\":\"dbl.ravelin.test\",\"domain\":\"bestpills.example\","
          "\"a\":[\"127.0.0.2\"],\"txt\":\"Listed in test domain blacklist\"}]}"),
      std::string::npos)
      << hits[2];
  EXPECT_NE(hits[5].find(
                "\"relay\":\"192.0.2.66\",\"received\":1,\"a\":[\"127.0.0.4\"],\"txt\":\"Listed with a second code\""),
            std::string::npos)
      << hits[5];
  // 127.0.0.1 is no listing.
  EXPECT_NE(hits[4].find("\"hits\":[]"), std::string::npos) << hits[4];
  EXPECT_NE(hits[7].find("\"file\":"), std::string::npos);
  EXPECT_NE(hits[7].find("\"index\":2,\"label\":\"ham\",\"hits\":[{\"kind\":\"domain\",\"zone\":\"dbl.ravelin.test\","
                         "\"domain\":\"loanoffer.example\""),
            std::string::npos)
      << hits[7];
}

// A list that never answers: its queries time out (each once: the plug-in
// copies get "server failure" from the evaluation's own server instead of
// waiting again), and the other lists' figures stay as they are.
// A query that times out is asked once more before it counts as a time-out.
TEST_F(CliEvaluate, ASilentListShowsAsTimeoutsAndIsAskedTwicePerItem) {
  testlib::DnsRelay relay(dns_, {"silent.ravelin.test"});
  const std::string home = Home("home", {"silent.ravelin.test", "bl.ravelin.test"}, {}, relay.Address());
  const Outcome run = Evaluate(home, "--json --jobs 4");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string silent = ListObject(run.out, "silent.ravelin.test");
  std::map<std::string, int> asked;
  int queries = 0;
  for (const std::string& name : relay.Names())
    if (name.size() > 20 && name.compare(name.size() - 20, 20, ".silent.ravelin.test") == 0) ++asked[name], ++queries;
  // The relays of the corpus: six in the spam, two in the ham, one of them
  // (203.0.113.10) in a spam and a ham message; each message's asked twice,
  // one time-out.
  EXPECT_EQ(asked.size(), 7u);
  EXPECT_EQ(queries, 16);
  EXPECT_EQ(asked["10.113.0.203.silent.ravelin.test"], 4);
  EXPECT_EQ(NumberAfter(silent, "timeouts"), 8);
  EXPECT_EQ(NumberAfter(silent, "answers"), 0);
  EXPECT_NE(silent.find("\"answer_ms_median\":null"), std::string::npos);
  EXPECT_EQ(CountsOf(silent), (Counts{0, 0}));
  EXPECT_EQ(CountsOf(ListObject(run.out, "bl.ravelin.test")), (Counts{3, 0}));
  EXPECT_EQ(CountsOf(run.out.substr(run.out.find("\"combined\""))), (Counts{3, 0}));
}

// The figures without their times: what must not depend on the job count
// or the run.
std::string FiguresWithoutTimes(std::string json) {
  for (const char* key : {"\"answer_ms_median\":", "\"answer_ms_p95\":", "\"seconds\":"})
    for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
      const size_t end = json.find_first_of(",}", at);
      json.erase(at, end - at);
    }
  return json;
}

#if !defined(_WIN32)
// A RAVELIN_DNS_REDIRECT that a user set by hand moves none of the look-ups,
// neither those of evaluate's plug-in copies nor those of check's plug-in:
// the figures and the verdicts are those without it.
TEST_F(CliEvaluate, ARedirectVariableSetByHandMovesNoLookUp) {
  const std::string home = Home("home", kIpLists, kDomainLists, dns_);
  const Outcome plain = Evaluate(home, "--json --jobs 2");
  const Counts checked = CheckCounts(home);
  ::setenv("RAVELIN_DNS_REDIRECT", "127.0.0.1:1", 1);
  const Outcome redirected = Evaluate(home, "--json --jobs 2");
  const Counts checkedRedirected = CheckCounts(home);
  ::unsetenv("RAVELIN_DNS_REDIRECT");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(redirected.status, 0) << redirected.err;
  EXPECT_EQ(FiguresWithoutTimes(redirected.out), FiguresWithoutTimes(plain.out));
  EXPECT_EQ(checkedRedirected, checked);
}
#endif

// Many messages of many relays and links, all asked at once by sixteen
// workers of one DNS server: without a bound on the queries in flight
// rbldnsd drops hundreds of them (time-outs that read as "not listed", and
// figures that change from run to run). Paced, and with a time-out asked
// once more, --jobs 1, --jobs 16 and three runs give the same figures, and
// no query times out.
TEST_F(CliEvaluate, FiguresHoldAcrossJobCountsAndRunsUnderLoad) {
  const std::string corpus = dir_.File("load");
  std::mt19937 random(20270101);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* listedRelays[] = {"192.0.2.7", "198.51.100.23", "198.51.100.45"};
  const char* listedDomains[] = {"spam-shop.example", "cheapmeds.example", "winprizes.example"};
  for (const char* label : {"spam", "ham"}) {
    fs::create_directories(fs::path(corpus) / label);
    for (int m = 0; m < 150; ++m) {
      std::string text;
      for (int r = 0; r < 40; ++r) {
        const std::string relay = pick(50) == 0 ? listedRelays[pick(3)]
                                                : std::to_string(45 + pick(150)) + "." + std::to_string(pick(256)) +
                                                      "." + std::to_string(pick(256)) + "." + std::to_string(1 + pick(254));
        text += "Received: from r" + std::to_string(r) + ".example.net (r.example.net [" + relay + "]) by mx id " +
                std::to_string(r) + "\n";
      }
      text += "From: a@example.org\nTo: b@example.net\nSubject: " + std::to_string(m) + "\n\n";
      for (int l = 0; l < 20; ++l)
        text += std::string("http://") +
                (pick(40) == 0 ? std::string(listedDomains[pick(3)])
                               : "www.site" + std::to_string(pick(100000)) + ".example") +
                "/\n";
      std::ofstream(fs::path(corpus) / label / (std::to_string(m) + ".eml"), std::ios::binary) << text;
    }
  }
  const std::string home = Home("home", {"bl.ravelin.test", "bl2.ravelin.test", "empty.ravelin.test"},
                                {"dbl.ravelin.test"}, dns_);
  const auto run = [&](int jobs) {
    const Outcome outcome = Run("evaluate --home " + Quoted(home) + " --spam " + Quoted(corpus + "/spam") + " --ham " +
                                Quoted(corpus + "/ham") + " --json --jobs " + std::to_string(jobs));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return outcome.out;
  };
  const std::string one = run(1);
  for (const char* zone : {"bl.ravelin.test", "bl2.ravelin.test", "empty.ravelin.test", "dbl.ravelin.test"}) {
    EXPECT_EQ(NumberAfter(ListObject(one, zone), "timeouts"), 0) << zone;
    EXPECT_EQ(NumberAfter(ListObject(one, zone), "errors"), 0) << zone;
  }
  EXPECT_GT(CountsOf(ListObject(one, "bl.ravelin.test")).spam, 0);
  EXPECT_GT(CountsOf(ListObject(one, "dbl.ravelin.test")).ham, 0);
  for (int round = 1; round <= 3; ++round)
    EXPECT_EQ(FiguresWithoutTimes(run(16)), FiguresWithoutTimes(one)) << "--jobs 16, run " << round;
}

// Lists named with --list are tried whatever the home configures; the
// home's files stay byte for byte, and no log appears even with Logging on.
TEST_F(CliEvaluate, ListsFromTheCommandLineAndTheHomeIsLeftAlone) {
  const std::string home = Home("home", {"bl2.ravelin.test"}, {}, dns_,
                                "Logging=1\r\nSaveStats=1\r\nAutoPerf=1\r\nAutoDisableServers=1\r\n");
  std::map<std::string, std::string> before;
  for (const auto& entry : fs::directory_iterator(fs::path(home) / "plugins"))
    before[entry.path().filename().string()] = ReadText(entry.path().string());
  const Outcome run =
      Evaluate(home, "--list ip:bl.ravelin.test --list domain:dbl.ravelin.test --list IP:bl.ravelin.test");
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<std::string, std::string> after;
  for (const auto& entry : fs::directory_iterator(fs::path(home) / "plugins"))
    after[entry.path().filename().string()] = ReadText(entry.path().string());
  EXPECT_EQ(before, after);
  // The table: the two lists named (the third is the first again), then the
  // home as configured (bl2 alone catches one spam).
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[0], "Messages: 6 spam, 3 ham");
  EXPECT_EQ(lines[3].rfind("bl.ravelin.test ", 0), 0u) << run.out;
  EXPECT_NE(lines[3].find("3 (50.0%)"), std::string::npos);
  EXPECT_EQ(lines[4].rfind("dbl.ravelin.test ", 0), 0u);
  EXPECT_NE(lines[4].find("1 (33.3%)"), std::string::npos);
  EXPECT_EQ(lines[5].rfind("as configured ", 0), 0u);
  EXPECT_NE(lines[5].find("1 (16.7%)"), std::string::npos);
  EXPECT_EQ(run.out.find("bl2.ravelin.test"), std::string::npos);
}

// A zone configured in other letter case than --list names it is fetched
// once; the copy as configured gets the answers in its own spelling.
TEST_F(CliEvaluate, AZoneInOtherLetterCaseGetsTheSameAnswers) {
  const std::string home = Home("home", {"BL.Ravelin.Test"}, {}, dns_);
  const Outcome run = Evaluate(home, "--json --list ip:bl.ravelin.test");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(CountsOf(ListObject(run.out, "bl.ravelin.test")), (Counts{3, 0}));
  EXPECT_EQ(CountsOf(run.out.substr(run.out.find("\"combined\""))), CheckCounts(home));
  EXPECT_EQ(CountsOf(run.out.substr(run.out.find("\"combined\""))), (Counts{3, 0}));
}

// An answer rule named with --list is tried as the plug-in would judge it
// (only the 127.0.0.4 listing of 192.0.2.66 counts), and a home's entry
// with a rule is asked under its zone and judged by its rule.
TEST_F(CliEvaluate, AnswerRulesAreTriedAsThePlugInJudges) {
  const std::string home = Home("home", {"bl.ravelin.test=127.0.0.4"}, {}, dns_);
  const Outcome run = Evaluate(home, "--json --list 'ip:bl.ravelin.test=127.0.0.4' --list ip:bl.ravelin.test");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(CountsOf(ListObject(run.out, "bl.ravelin.test=127.0.0.4")), (Counts{1, 0})) << run.out;
  EXPECT_EQ(CountsOf(ListObject(run.out, "bl.ravelin.test")), (Counts{3, 0})) << run.out;
  EXPECT_EQ(CountsOf(run.out.substr(run.out.find("\"combined\""))), (Counts{1, 0}));
  EXPECT_EQ(CountsOf(run.out.substr(run.out.find("\"combined\""))), CheckCounts(home));
  const Outcome bad = Evaluate(home, "--list 'ip:bl.ravelin.test=127.0.0.x'");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("(a number from 0 to 255 is expected at \"x\")"), std::string::npos) << bad.err;
}

// Per list, the messages for which it gave each answer: bl.ravelin.test
// answers two listing codes, one outside 127.0.0.0/8 and the 127.0.0.1
// refusal; refusing.ravelin.test refuses every query, which shows as a
// refusal (messages left unchecked, with meaning and remedy), not as a list
// that caught nothing.
TEST_F(CliEvaluate, AnswerCodesPerListAndRefusalsShownAsRefusals) {
  const std::string home = Home("home", {"bl.ravelin.test"}, {}, dns_);
  const std::string lists = "--list ip:bl.ravelin.test --list ip:refusing.ravelin.test";
  const Outcome json = Evaluate(home, "--json " + lists);
  ASSERT_EQ(json.status, 0) << json.err;
  const std::string bl = ListObject(json.out, "bl.ravelin.test"), refusing = ListObject(json.out, "refusing.ravelin.test");
  auto after = [](const std::string& object, const std::string& key) {
    const size_t at = object.find("\"" + key + "\":");
    return at == std::string::npos ? std::string() : object.substr(at);
  };
  EXPECT_EQ(after(bl, "codes"),
            "\"codes\":[{\"answer\":\"10.0.0.1\",\"spam\":1,\"ham\":1,\"refusal\":null},"
            "{\"answer\":\"127.0.0.1\",\"spam\":1,\"ham\":0,\"refusal\":\"a refusal: no list may list 127.0.0.1\"},"
            "{\"answer\":\"127.0.0.2\",\"spam\":2,\"ham\":0,\"refusal\":null},"
            "{\"answer\":\"127.0.0.4\",\"spam\":1,\"ham\":0,\"refusal\":null}]}")
      << json.out;
  EXPECT_NE(bl.find("\"refused\":{\"spam\":1,\"ham\":0}"), std::string::npos) << bl;
  EXPECT_EQ(CountsOf(bl), (Counts{3, 0}));
  EXPECT_EQ(after(refusing, "refused"),
            "\"refused\":{\"spam\":5,\"ham\":2},\"codes\":[{\"answer\":\"127.255.255.254\",\"spam\":5,"
            "\"ham\":2,\"refusal\":\"queries through public or open DNS resolvers are refused\"}]}")
      << json.out;
  EXPECT_EQ(CountsOf(refusing), (Counts{0, 0}));

  const std::string report = dir_.File("report.html");
  const Outcome text = Evaluate(home, lists + " --report " + Quoted(report));
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("\nRefused: refusing.ravelin.test answered 127.255.255.254 (queries through public or open "
                          "DNS resolvers are refused) for 5 spam and 2 ham messages, which it left unchecked: use a DNS "
                          "server of your own (PrimaryDNS), or the operator's access key.\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Refused: bl.ravelin.test answered 127.0.0.1 (a refusal: no list may list 127.0.0.1) for 1 "
                          "spam and 0 ham messages"),
            std::string::npos);
  EXPECT_NE(text.out.find("\nAnswers (messages per answer):\n  bl.ravelin.test\n"
                          "    10.0.0.1               1 spam      1 ham\n"
                          "    127.0.0.1              1 spam      0 ham  refusal: a refusal: no list may list 127.0.0.1\n"
                          "    127.0.0.2              2 spam      0 ham\n"
                          "    127.0.0.4              1 spam      0 ham\n"
                          "  refusing.ravelin.test\n"
                          "    127.255.255.254        5 spam      2 ham  refusal: queries through public or open DNS "
                          "resolvers are refused\n"),
            std::string::npos)
      << text.out;
  const std::string html = ReadText(report);
  EXPECT_NE(html.find("<td>refusing.ravelin.test</td><td>127.255.255.254</td><td class=\"n\">5</td><td "
                      "class=\"n\">2</td><td>refusal: queries through public or open DNS resolvers are refused"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<p class=\"r\">Refused: bl.ravelin.test answered 127.0.0.1 (a refusal: no list may list "
                      "127.0.0.1) for 1 spam and 0 ham messages"),
            std::string::npos);
  EXPECT_NE(html.find("<br>Refused: refusing.ravelin.test answered 127.255.255.254"), std::string::npos);
}

// With CheckIPv6Relays, IPv6 relays are asked and reported as the plug-in
// asks and reports them (RFC 5952 form).
TEST_F(CliEvaluate, IPv6RelaysWhenTheHomeChecksThem) {
  const std::string home = Home("home", {"bl.ravelin.test"}, {}, dns_, "CheckIPv6Relays=1\r\n");
  fs::create_directories(dir_.File("v6"));
  std::ofstream(dir_.File("v6/1.eml"))
      << "Received: from mail.example.com (mail.example.com [IPv6:2a00:1450:4864:20:0:0:0:52e]) by "
         "mx.example.net with ESMTPS id 9; Mon, 1 Jan 2024 10:00:00 +0000\n"
         "From: a@example.com\nTo: b@example.net\nSubject: v6\n\nHello.\n";
  const Outcome run = Run("evaluate --json --home " + Quoted(home) + " --spam " + Quoted(dir_.File("v6")) + " --hits " +
                          Quoted(dir_.File("hits")));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(NumberAfter(ListObject(run.out, "bl.ravelin.test"), "count"), 1) << run.out;
  const Outcome check = Run("check --json --home " + Quoted(home) + " " + Quoted(dir_.File("v6")));
  EXPECT_NE(check.out.find("\"verdict\":\"spam\""), std::string::npos) << check.out;
  EXPECT_NE(
      ReadText(dir_.File("hits")).find("\"relay\":\"2a00:1450:4864:20::52e\",\"received\":1,\"a\":[\"127.0.0.2\"]"),
      std::string::npos)
      << ReadText(dir_.File("hits"));
}

// An address host of a link is asked reversed, as the plug-in asks it.
TEST_F(CliEvaluate, AnAddressHostIsAskedAsTheCheckAsksIt) {
  const std::string home = Home("home", {}, {"dbl.ravelin.test"}, dns_);
  fs::create_directories(dir_.File("links"));
  std::ofstream(dir_.File("links/1.eml")) << "Received: from a (a [192.0.2.1]) by b with SMTP\n"
                                             "From: a@example.com\nTo: b@example.net\nSubject: links\n\n"
                                             "See HTTP://0xC6.51.100.77/promo and http://3639551844/.\n";
  const Outcome run = Run("evaluate --json --home " + Quoted(home) + " --spam " + Quoted(dir_.File("links")) +
                          " --hits " + Quoted(dir_.File("hits")));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(NumberAfter(ListObject(run.out, "dbl.ravelin.test"), "count"), 1) << run.out;
  const Outcome check = Run("check --json --home " + Quoted(home) + " " + Quoted(dir_.File("links")));
  EXPECT_NE(check.out.find("\"verdict\":\"spam\""), std::string::npos) << check.out;
  // The hit names the address as the link and the check's reason do.
  EXPECT_NE(ReadText(dir_.File("hits")).find("\"domain\":\"198.51.100.77\",\"a\":[\"127.0.0.2\"]"),
            std::string::npos)
      << ReadText(dir_.File("hits"));
}

TEST_F(CliEvaluate, ClearErrorsForWhatAUserGetsWrong) {
  const std::string home = Home("home", kIpLists, {}, dns_);
  fs::create_directories(dir_.File("empty"));
  fs::create_directories(dir_.File("mixed"));
  fs::copy_file(spam_ + "/01-listed-relay.eml", dir_.File("mixed/1.eml"));
  std::ofstream(dir_.File("mixed/2.txt")) << "not a message, no header at all\n\n";
  fs::create_directories(dir_.File("bare/plugins"));
  struct Case {
    std::string arguments, error;
  };
  const std::vector<Case> cases = {
      {"--home " + Quoted(home) + " --spam " + Quoted(spam_) + " --jobs 0",
       "--jobs needs a number from 1 to 256, not 0"},
      {"--home " + Quoted(home) + " --spam " + Quoted(spam_) + " --jobs x", "--jobs needs a number"},
      {"--home " + Quoted(home) + " --spam " + Quoted(dir_.File("empty")), "holds no mail"},
      {"--home " + Quoted(home) + " --spam " + Quoted(dir_.File("missing")), "holds no mail"},
      {"--home " + Quoted(home) + " --spam " + Quoted(spam_) + " --ham " + Quoted(dir_.File("empty")), "holds no mail"},
      {"--home " + Quoted(dir_.File("bare")) + " --spam " + Quoted(spam_), "no plug-in (looked for "},
      {"--home " + Quoted(dir_.File("nowhere")) + " --spam " + Quoted(spam_), "no plug-in"},
      {"--home " + Quoted(home) + " --ham " + Quoted(ham_), "no --spam PATH given"},
      {"--home " + Quoted(home) + " --spam " + Quoted(spam_) + " --list bl.ravelin.test",
       "--list needs ip:ZONE or domain:ZONE"},
      {"--home " + Quoted(home) + " --spam " + Quoted(spam_) + " --list ip:", "--list needs ip:ZONE or domain:ZONE"},
      {"--home " + Quoted(home) + " " + Quoted(spam_), "a PATH belongs after --spam or --ham"},
      {"--home " + Quoted(home) + " --spam " + Quoted(spam_) + " --fast", "unknown option --fast"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome run = Run("evaluate " + c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("ravelin: evaluate: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
  // A home without lists.
  const Outcome none = Run("evaluate --home " + Quoted(Home("nolists", {}, {}, dns_)) + " --spam " + Quoted(spam_));
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("no blacklists configured; name some with --list"), std::string::npos) << none.err;
  // A file that is not mail beside mail: named, the rest evaluated, status 1.
  const Outcome mixed = Run("evaluate --home " + Quoted(home) + " --spam " + Quoted(spam_) + " " +
                            Quoted(dir_.File("mixed")) + " --json");
  EXPECT_EQ(mixed.status, 1) << mixed.err;
  EXPECT_NE(mixed.err.find("2.txt: not a mail message"), std::string::npos) << mixed.err;
  EXPECT_NE(mixed.out.find("\"messages\":{\"spam\":7,\"ham\":0,\"unreadable\":1}"), std::string::npos) << mixed.out;
}

// The SpamAssassin corpus of the npm registry keeps a JSON file beside each
// message, whose first line reads as a header field: evaluate takes the
// messages that check takes, no more, counts the files it refused and says
// how many and why (naming the first few), and -r reads a Maildir's
// Maildir++ folders as check -r does.
TEST_F(CliEvaluate, ReadsExactlyTheMailThatCheckReads) {
  const std::string home = Home("home", {"bl.ravelin.test"}, {}, dns_);
  const std::string corpus = dir_.File("corpus");
  fs::create_directories(corpus);
  size_t messages = 0;
  for (const auto& entry : fs::directory_iterator(spam_)) {
    const std::string id = std::to_string(10000 + messages++);
    fs::copy_file(entry.path(), fs::path(corpus) / (id + ".txt"));
    std::ofstream(fs::path(corpus) / (id + ".json"), std::ios::binary)
        << "{\"id\":\"" << id << "\",\"group\":\"spam-1\",\"text\":\"From: a@example.org\\n\\nHello\"}\n";
  }
  ASSERT_GT(messages, 5u);
  const Outcome run = Run("evaluate --home " + Quoted(home) + " --spam " + Quoted(corpus) + " --json");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("\"messages\":{\"spam\":" + std::to_string(messages) + ",\"ham\":0,\"unreadable\":" +
                         std::to_string(messages) + "}"),
            std::string::npos)
      << run.out;
  const std::string why = "not a mail message (no field that mail carries (From, Date, Received, ...) in its header)";
  EXPECT_NE(run.err.find("ravelin: evaluate: skipped " + std::to_string(messages) + " files: " +
                         std::to_string(messages) + " " + why + "\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("10000.json: " + why), std::string::npos) << run.err;
  const Outcome check = Run("check --json --home " + Quoted(home) + " " + Quoted(corpus));
  size_t checked = 0;
  for (const std::string& line : Lines(check.out)) checked += line.find("\"verdict\":\"error\"") == std::string::npos;
  EXPECT_EQ(checked, messages + 1) << "the messages and the summary";
  EXPECT_EQ(CountsOf(ListObject(run.out, "bl.ravelin.test")).spam, 3);

  // Many refused files: the first ten named, all counted.
  for (int i = 0; i < 30; ++i) std::ofstream(fs::path(corpus) / ("x" + std::to_string(i) + ".json")) << "{\"id\":1}\n";
  const Outcome many = Run("evaluate --home " + Quoted(home) + " --spam " + Quoted(corpus));
  size_t named = 0;
  for (const std::string& line : Lines(many.err)) named += line.find(".json: not a mail message") != std::string::npos;
  EXPECT_EQ(named, 10u) << many.err;
  EXPECT_NE(many.err.find("skipped " + std::to_string(messages + 30) + " files: "), std::string::npos) << many.err;
  // The summary says the same: they were read, and skipped.
  EXPECT_NE(many.out.find("Messages: " + std::to_string(messages) + " spam, 0 ham (" + std::to_string(messages + 30) +
                          " files skipped: not mail or not readable)\n"),
            std::string::npos)
      << many.out;

  // Maildir++ folders: left out (and said so) without -r, read with it.
  const std::string maildir = dir_.File("Maildir");
  fs::create_directories(fs::path(maildir) / "cur");
  fs::create_directories(fs::path(maildir) / ".Spam" / "cur");
  fs::copy_file(spam_ + "/01-listed-relay.eml", fs::path(maildir) / "cur" / "1.host:2,S");
  fs::copy_file(spam_ + "/01-listed-relay.eml", fs::path(maildir) / ".Spam" / "cur" / "2.host:2,S");
  const Outcome flat = Run("evaluate --home " + Quoted(home) + " --spam " + Quoted(maildir) + " --json");
  EXPECT_EQ(flat.status, 0) << flat.err;
  EXPECT_NE(flat.out.find("\"messages\":{\"spam\":1,"), std::string::npos) << flat.out;
  EXPECT_NE(flat.err.find("ravelin: evaluate: warning: 1 Maildir++ folder left out (-r reads them): " + maildir +
                          "/.Spam"),
            std::string::npos)
      << flat.err;
  const Outcome deep = Run("evaluate -r --home " + Quoted(home) + " --spam " + Quoted(maildir) + " --json");
  EXPECT_NE(deep.out.find("\"messages\":{\"spam\":2,"), std::string::npos) << deep.out << deep.err;
}

// Stopped while its workers wait for a list that never answers, the run
// ends at once and leaves no private copies behind.
TEST_F(CliEvaluate, AnInterruptedRunRemovesItsPrivateCopies) {
  testlib::DnsRelay relay(dns_, {"silent.ravelin.test"});
  const std::string home = Home("home", {"silent.ravelin.test"}, {}, relay.Address(), "TimeoutInterval=30000\r\n");
  const std::string temp = dir_.File("tmp");
  fs::create_directories(temp);
  // The run is signalled a second after its start (group: its whole process
  // group, the workers too, as a terminal's Ctrl-C reaches them); then its
  // workers are looked at (alive: in /proc and no zombie).
  const auto runAndSignal = [&](const char* signal, bool group) {
    const std::string script =
        "TMPDIR=" + Quoted(temp) + " " + (group ? "setsid " : "") + Quoted(tool_) + " evaluate --home " +
        Quoted(home) + " --spam " + Quoted(spam_) + " --jobs 2 > /dev/null 2> " + Quoted(dir_.File("err.txt")) +
        " & pid=$!; sleep 1; kids=$(pgrep -P $pid); kill -" + signal + (group ? " -- -$pid" : " $pid") +
        "; wait $pid; echo $? > " +
        Quoted(dir_.File("status.txt")) + "; sleep 0.5; alive=0; for k in $kids; do " +
        "if [ -d /proc/$k ] && ! grep -q '^State:.*Z' /proc/$k/status; then alive=$((alive+1)); fi; done; " +
        "echo $alive > " + Quoted(dir_.File("alive.txt"));
    return std::system(("bash -c " + Quoted(script)).c_str());
  };
  struct Case {
    const char* signal;
    bool group;
    const char* status;
    bool cleared;  // the run removes its folder itself
  } cases[] = {{"INT", false, "130\n", true},  {"INT", true, "130\n", true},   {"TERM", false, "143\n", true},
               {"HUP", false, "143\n", true}, {"KILL", false, "137\n", false}};
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runAndSignal(c.signal, c.group), 0) << c.signal;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.signal;  // not the 30 s timeout
    EXPECT_EQ(ReadText(dir_.File("status.txt")), c.status) << c.signal;
    EXPECT_EQ(ReadText(dir_.File("alive.txt")), "0\n") << c.signal << ": the workers end with the run";
    if (c.cleared) {
      EXPECT_NE(ReadText(dir_.File("err.txt")).find("ravelin: evaluate: interrupted"), std::string::npos) << c.signal;
      EXPECT_TRUE(fs::is_empty(temp)) << c.signal;
    }
  }
  // The killed run's folder stays behind, until the next run clears it; a
  // folder in use (its lock held) and one of another program stay.
  ASSERT_FALSE(fs::is_empty(temp));
  fs::create_directories(fs::path(temp) / "ravelin-evaluate-other");
  const std::string again =
      "TMPDIR=" + Quoted(temp) + " " + Quoted(tool_) + " evaluate --home " + Quoted(home) +
      " --list ip:bl.ravelin.test --spam " + Quoted(spam_) + " > /dev/null 2> " + Quoted(dir_.File("err.txt"));
  ASSERT_EQ(std::system(("bash -c " + Quoted(again)).c_str()), 0);
  EXPECT_EQ(ReadText(dir_.File("err.txt")).rfind("ravelin: evaluate: removed 1 private folder of earlier runs that were "
                                                 "killed (",
                                                 0),
            0u)
      << ReadText(dir_.File("err.txt"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(temp)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, (std::vector<std::string>{"ravelin-evaluate-other"}));
}

// On a terminal (script(1) gives one) the bar shows done / total, the rate
// and the time left, and is gone before the table; with standard error in
// a file there is no bar.
TEST_F(CliEvaluate, ProgressBarOnATerminalOnly) {
  testlib::DnsRelay relay(dns_, {"silent.ravelin.test"});  // a run of a second or more
  const std::string home = Home("home", {"silent.ravelin.test"}, {}, relay.Address());
  const std::string run = "RAVELIN_PROGRESS_AFTER_MS=0 " + Quoted(tool_) + " evaluate --jobs 9 --home " + Quoted(home) +
                          " --spam " + Quoted(spam_) + " --ham " + Quoted(ham_);
  const Outcome plain = Run("evaluate --jobs 9 --home " + Quoted(home) + " --spam " + Quoted(spam_));
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err.find('\r'), std::string::npos) << plain.err;
  if (std::system("script --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is missing";
  const std::string screen = dir_.File("screen.txt");
  ASSERT_EQ(std::system(("script -qfec " + Quoted(run) + " /dev/null > " + Quoted(screen)).c_str()), 0);
  const std::string text = ReadText(screen);
  const size_t bar = text.find("\r[");
  ASSERT_NE(bar, std::string::npos) << text;
  EXPECT_NE(text.find("/9 messages  ", bar), std::string::npos) << text;
  EXPECT_NE(text.find(" left", bar), std::string::npos) << text;
  const size_t table = text.find("Messages: 6 spam, 3 ham");
  ASSERT_NE(table, std::string::npos) << text;
  EXPECT_LT(text.rfind("\r[", table), text.rfind("\r\033[K", table)) << "the bar is erased before the table";
}

TEST_F(CliEvaluate, HelpDescribesEveryOption) {
  const Outcome run = Run("help evaluate");
  EXPECT_EQ(run.status, 0);
  for (const char* option :
       {"--home",           "--spam",        "--ham",    "--list ip:ZONE", "--list domain:ZONE", "--jobs", "--in-flight", "--rate", "-r",
        "--json",           "--report",      "--hits",   "spam_caught",    "so_ratio",           "spam_caught_alone",
        "answer_ms_median", "answer_ms_p95", "timeouts", "errors",         "\"combined\"",       "\"overlap\"",
        "\"messages\"",     "\"codes\"",         "\"refused\"",       "\"refusal\"",        "Exit status"})
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  EXPECT_EQ(Run("evaluate --help").out, run.out);
  EXPECT_NE(Run("help").out.find("evaluate"), std::string::npos);
}

}  // namespace

namespace {

// The first of the browsers that can render a page headless, or empty.
std::string HeadlessBrowser() {
  for (const char* name : {"chromium-headless-shell", "chromium"})
    if (std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0) return name;
  return {};
}

struct Box {
  long width = 0, height = 0, x = 0, y = 0;
  double pixels = 0;  // of the colour
};

// Where the pixels of one exact colour lie in a PNG, and how many there are
// (ImageMagick).
Box ColourBox(const std::string& png, const std::string& colour, const std::string& scratch) {
  const std::string mask =
      "convert " + Quoted(png) + " -fill black +opaque " + Quoted(colour) + " -fill white -opaque " + Quoted(colour);
  Box box;
  if (std::system((mask + " -format '%[fx:mean*w*h] ' info: > " + Quoted(scratch) + " 2>/dev/null").c_str()) != 0 ||
      std::system((mask + " -trim -format '%w %h %X %Y' info: >> " + Quoted(scratch) + " 2>/dev/null").c_str()) != 0)
    return box;
  std::sscanf(ReadText(scratch).c_str(), "%lf %ld %ld %ld %ld", &box.pixels, &box.width, &box.height, &box.x, &box.y);
  return box;
}

}  // namespace

// The report is a page that needs nothing from elsewhere, and a real
// browser draws its three charts, in order, in their colours.
TEST_F(CliEvaluate, TheReportDrawsItsChartsInABrowser) {
  const std::string home = Home("home", kIpLists, kDomainLists, dns_);
  const std::string report = dir_.File("report.html");
  const Outcome run = Evaluate(home, "--jobs 2 --report " + Quoted(report));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string html = ReadText(report);
  for (const char* outside : {"<script", "src=", "href=", "url(", "@import"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  EXPECT_NE(html.find("<td>dbl3.ravelin.test</td><td>domain</td><td class=\"n\">1 (16.7%)</td>"), std::string::npos);

  const std::string browser = HeadlessBrowser();
  if (browser.empty())
    GTEST_SKIP() << "no headless Chromium (scripts/install-deps.sh installs chromium-headless-shell)";
  if (std::system("command -v convert > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  const std::string png = dir_.File("report.png");
  const std::string render = browser +
                             " --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=960,1500" +
                             " --user-data-dir=" + Quoted(dir_.File("browser")) + " --screenshot=" + Quoted(png) + " " +
                             Quoted("file://" + report) + " > /dev/null 2>&1";
  ASSERT_EQ(std::system(render.c_str()), 0) << render;
  const std::string scratch = dir_.File("box.txt");
  const Box spam = ColourBox(png, "#1f77b4", scratch), ham = ColourBox(png, "#d62728", scratch);
  const Box heat = ColourBox(png, "#d94801", scratch), times = ColourBox(png, "#2ca02c", scratch);
  // Bars 12 px high, 460 px at 100%: the spam caught by the four lists and
  // as configured (50 + 16.7 + 50 + 16.7 + 83.3%), the ham flagged by dbl
  // and as configured (33.3% each); a 12 px square each in the legend.
  EXPECT_NEAR(spam.pixels, 12 * 460 * 2.167 + 144, 250);
  EXPECT_NEAR(ham.pixels, 12 * 460 * 0.667 + 144, 120);
  // The heat map's hottest cells, bl and dbl on the diagonal (3 spam each),
  // 62 px squares less their white digits.
  EXPECT_GT(heat.pixels, 2 * 3500);
  EXPECT_LT(heat.pixels, 2 * 3844 + 1);
  // A histogram of answer times per list, four rows.
  EXPECT_GT(times.pixels, 200);
  EXPECT_GT(times.height, 3 * 44);
  // In the page's order: rates, overlap, answer times.
  EXPECT_LT(spam.y + spam.height, heat.y);
  EXPECT_LT(heat.y + heat.height, times.y);
}
