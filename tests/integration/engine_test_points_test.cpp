// The two test points of each list against the real rbldnsd of the tests:
// what is asked, in which order, and the verdict for a working list, one
// that lists every address or name, one that refuses every query, a domain
// list that lists only TEST, and one that lists nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/IdDNSResolver.h"
#include "engine/AnswerRule.h"
#include "engine/TestPoints.h"
#include "tests/testlib/TestPaths.h"

namespace {

using engine::TestPointVerdict;
using Lines = std::vector<std::string>;

class TestPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dns = testlib::TestDnsServer();
    if (dns.empty()) GTEST_SKIP() << "needs the rbldnsd of tests/testlib/with-rbldnsd.sh";
    const size_t colon = dns.find(':');
    resolver.Host = dns.substr(0, colon);
    resolver.Port = std::stoi(dns.substr(colon + 1));
    resolver.ReceiveTimeout = 3000;
    resolver.QueryRecords = dns::TQueryType{dns::qtA};
  }
  engine::TestPointResult Run(const std::string& zone, bool ipList) {
    return engine::RunTestPoints(zone, ipList, [this](const std::string& name) {
      resolver.QueryResult.Clear();
      return resolver.Ask(name);
    });
  }
  static Lines Asked(const engine::TestPointResult& result) {
    Lines lines;
    for (const engine::TestPointAnswer& answer : result.asked)
      lines.push_back(answer.name + ": " + engine::AnswerText(answer));
    return lines;
  }
  dns::TIdDNSResolver resolver;
};

TEST_F(TestPoints, EachKindOfList) {
  struct Case {
    const char* zone;
    bool ip;
    TestPointVerdict verdict;
    Lines asked;
    const char* text;  // a piece of the dialog's message, "" for none
  } cases[] = {
      {"bl.ravelin.test",
       true,
       TestPointVerdict::Passed,
       {"2.0.0.127.bl.ravelin.test: 127.0.0.2", "1.0.0.127.bl.ravelin.test: name error"},
       ""},
      {"dbl.ravelin.test",
       false,
       TestPointVerdict::Passed,
       {"2.0.0.127.dbl.ravelin.test: 127.0.0.2", "INVALID.dbl.ravelin.test: name error"},
       ""},
      // A domain list that lists TEST and not the address test point.
      {"testonly.ravelin.test",
       false,
       TestPointVerdict::Passed,
       {"2.0.0.127.testonly.ravelin.test: name error", "TEST.testonly.ravelin.test: 127.0.0.2",
        "INVALID.testonly.ravelin.test: name error"},
       ""},
      // As an IP list it lists nothing.
      {"testonly.ravelin.test",
       true,
       TestPointVerdict::NotListed,
       {"2.0.0.127.testonly.ravelin.test: name error"},
       "does not list its test entry 2.0.0.127 (the address 127.0.0.2)"},
      {"empty.ravelin.test",
       true,
       TestPointVerdict::NotListed,
       {"2.0.0.127.empty.ravelin.test: name error"},
       "it may have closed or moved"},
      // Lists that answer for every name pass the first point only.
      {"every.ravelin.test",
       true,
       TestPointVerdict::ListsEverything,
       {"2.0.0.127.every.ravelin.test: 127.0.0.2", "1.0.0.127.every.ravelin.test: 127.0.0.2"},
       "it would mark all mail as spam"},
      {"everydomain.ravelin.test",
       false,
       TestPointVerdict::ListsEverything,
       {"2.0.0.127.everydomain.ravelin.test: 127.0.0.2", "INVALID.everydomain.ravelin.test: 127.0.0.2"},
       "also for INVALID"},
      {"refusing.ravelin.test",
       true,
       TestPointVerdict::Refused,
       {"2.0.0.127.refusing.ravelin.test: 127.255.255.254 (a refusal)"},
       "refused the test query with 127.255.255.254: queries through public or open DNS resolvers are refused. Use "
       "a DNS server of your own"},
      // A zone the DNS server does not serve: an error reply.
      {"nosuch.example",
       true,
       TestPointVerdict::Failed,
       {"2.0.0.127.nosuch.example: refused: DNS Server Reports Query Refused Error"},
       ""},
  };
  for (const Case& c : cases) {
    const engine::TestPointResult result = Run(c.zone, c.ip);
    EXPECT_EQ(result.verdict, c.verdict) << c.zone;
    EXPECT_EQ(Asked(result), c.asked) << c.zone;
    const std::string text = engine::TestPointText(result.verdict, result.refusal, c.ip);
    if (*c.text)
      EXPECT_NE(text.find(c.text), std::string::npos) << c.zone << ": " << text;
    else
      EXPECT_EQ(text, "") << c.zone;
  }
}

TEST_F(TestPoints, ANoAnswerIsAFailureOfThePointAsked) {
  resolver.Port = 1;  // nothing listens there
  resolver.ReceiveTimeout = 200;
  const engine::TestPointResult result = Run("bl.ravelin.test", true);
  EXPECT_EQ(result.verdict, TestPointVerdict::Failed);
  ASSERT_EQ(result.asked.size(), 1u);
  EXPECT_EQ(result.asked[0].name, "2.0.0.127.bl.ravelin.test");
}

}  // namespace
