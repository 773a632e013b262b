// What makes a forged reply hard to land: the question's letters go out in
// a random case that the reply must repeat byte for byte, identifiers cover
// all 65 536 values, and a burst of datagrams that are not the reply ends
// the query. Once the question was compared without regard to case and the
// identifier 65 535 never drawn, so a local observer who knew the query's
// port had only the identifier to guess: 712 forged listings in 1 000
// look-ups.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dns/DnsMessage.h"
#include "dns/ReplyFilter.h"

namespace {

std::string Query(const std::string& name, uint16_t id = 0x1234) {
  size_t questionLength = 0;
  return dns::BuildQueryMessage(id, dns::kRecursionDesired, {dns::qtA}, name, questionLength);
}

// The reply a server that echoes the question sends: the query with QR set
// and a name error.
std::string Echo(const std::string& query) {
  std::string reply = query;
  reply[2] = static_cast<char>(reply[2] | 0x80);
  reply[3] = 3;
  return reply;
}

std::string Lower(std::string text) {
  for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
  return text;
}

TEST(LetterCase, EveryLetterOfTheQuestionIsDrawnAndNothingElseChanges) {
  const std::string plain = Query("2.0.0.127.bl.Example-Zone.org");
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string mixed = plain;
    dns::MixLetterCase(mixed);
    ASSERT_EQ(Lower(mixed), Lower(plain)) << "only the letters' case changes";
    seen.insert(mixed);
  }
  // 19 letters: 64 draws all differ but by a chance of about 2^-7.
  EXPECT_GE(seen.size(), 60u);
}

TEST(QueryIds, TheWholeRangeIsDrawn) {
  // Once drawn below 65 535: the top identifier never came. (Missing it in
  // 1.5 million draws has a chance of e^-23.)
  bool high = false;
  for (int i = 0; i < 1500000 && !high; ++i) high = dns::NewQueryId() == 65535;
  EXPECT_TRUE(high);
}

TEST(ReplyMatch, TheQuestionMustComeBackByteForByte) {
  std::string query = Query("a.bl.example");
  dns::MixLetterCase(query);
  query[13] = 'a';  // one letter known to be in lower case
  std::string otherCase = Echo(query);
  otherCase[13] = 'A';
  std::string otherId = Echo(query);
  otherId[1] = static_cast<char>(otherId[1] ^ 1);
  EXPECT_EQ(dns::MatchReply(Echo(query), query), dns::ReplyMatch::Answers);
  EXPECT_EQ(dns::MatchReply(otherCase, query), dns::ReplyMatch::CaseDiffers);
  EXPECT_EQ(dns::MatchReply(otherId, query), dns::ReplyMatch::Other);
  EXPECT_FALSE(dns::ReplyAnswersQuery(otherCase, query));
}

// A query of "a.bl.example" whose first letter went out in lower case, and
// what may come to its socket: its reply but for that letter's case, and its
// reply under another identifier.
struct Datagrams {
  Datagrams() {
    query = Query("a.bl.example");
    query[13] = 'a';
    upper = Echo(query);
    upper[13] = 'A';
    otherId = Echo(query);
    otherId[0] = static_cast<char>(otherId[0] ^ 1);
  }
  std::string query, upper, otherId;
};

TEST(ReplyFilter, ABurstOfWrongRepliesEndsTheQueryAndCaseBlindServersAreFoundAlone) {
  dns::ForgetCaseBlindServers();
  const platform::UdpEndpoint server{platform::kLoopbackAddress, 53};
  const platform::UdpEndpoint stranger{platform::kLoopbackAddress, 54};
  const Datagrams d;
  const std::string &query = d.query, &upper = d.upper, &otherId = d.otherId;
  using Verdict = dns::ReplyFilter::Verdict;
  {
    // Wrong identifiers, a wrong sender, the case guessed wrong after them:
    // dropped, and the limit-th ends the query.
    dns::ReplyFilter filter(server, query);
    EXPECT_EQ(filter.Judge(stranger, Echo(query)), Verdict::Drop);
    for (int i = 1; i < dns::kUnwantedReplyLimit - 1; ++i) EXPECT_EQ(filter.Judge(server, otherId), Verdict::Drop) << i;
    EXPECT_EQ(filter.Judge(server, upper), Verdict::GiveUp) << "a case that differs after other datagrams";
    EXPECT_FALSE(dns::IsCaseBlindServer(server));
  }
  {
    // The reply alone, but for the case: held, and taken when the time is
    // up with nothing else come; the server that does not echo the case is
    // known once it did so kCaseBlindEvidence times in a row.
    for (int i = 1; i <= dns::kCaseBlindEvidence; ++i) {
      dns::ReplyFilter filter(server, query);
      EXPECT_EQ(filter.Judge(server, upper), Verdict::Hold) << i;
      EXPECT_FALSE(dns::IsCaseBlindServer(server)) << i << ": not before the time is up";
      std::string reply;
      ASSERT_TRUE(filter.TakeHeld(reply)) << i;
      EXPECT_EQ(reply, upper) << i;
      EXPECT_EQ(dns::IsCaseBlindServer(server), i == dns::kCaseBlindEvidence) << i;
      if (i < dns::kCaseBlindEvidence) EXPECT_EQ(filter.Notice(), "") << i;
      else
        EXPECT_EQ(filter.Notice(),
                  "DNS server 127.0.0.1:53 does not repeat the letter case of the questions: its replies are matched "
                  "without regard to case from now on");
    }
    EXPECT_FALSE(dns::IsCaseBlindServer(stranger));
  }
  {
    dns::ReplyFilter filter(server, query);
    EXPECT_EQ(filter.Judge(server, otherId), Verdict::Drop);
    EXPECT_EQ(filter.Judge(server, upper), Verdict::Take) << "from now on, also after other datagrams";
    EXPECT_EQ(filter.Notice(), "") << "said once";
  }
  dns::ForgetCaseBlindServers();
}

TEST(ReplyFilter, AForgerWhoGuessesTheIdentifierLandsNothing) {
  // A flood's first datagram carries the identifier by a chance of 1 in
  // 65 536, in the wrong case. Taken at once, it would land a listing; were
  // it enough to match the server without case, every later query would
  // give the flood eight guesses. Each row is a run of queries, each named
  // by the datagrams that came to its socket before its time was up: C the
  // reply but for the case, A the reply, X a wrong identifier.
  const platform::UdpEndpoint server{platform::kLoopbackAddress, 53};
  const Datagrams d;
  const std::string &query = d.query, &upper = d.upper, &otherId = d.otherId;
  struct Case {
    const char* queries;  // queries parted by blanks
    const char* taken;    // per query: A its reply, C the one but for the case, - none
    bool caseBlind;
  };
  const Case cases[] = {
      {"C", "C", false},
      {"C C", "CC", false},
      {"C C C", "CCC", true},
      {"CA", "A", false},  // the flood's lucky guess, then the server's own reply
      {"CX", "-", false},  // the lucky guess and more of the flood: nothing
      {"X C X C X C", "-C-C-C", false},
      {"C C A C C", "CCACC", false},
      {"C C XC C", "CC-C", false},
      {"C C XC C C C", "CC-CCC", true},
      {"A C C C", "ACCC", true},
      {"CA CA CA", "AAA", false},
  };
  for (const Case& c : cases) {
    dns::ForgetCaseBlindServers();
    std::string taken;
    const std::string queries = c.queries;
    size_t start = 0;
    while (start <= queries.size()) {
      size_t end = queries.find(' ', start);
      if (end == std::string::npos) end = queries.size();
      dns::ReplyFilter filter(server, query);
      char got = '-';
      for (size_t k = start; k < end && got == '-'; ++k) {
        const std::string& datagram = queries[k] == 'C' ? upper : queries[k] == 'A' ? Echo(query) : otherId;
        if (filter.Judge(server, datagram) == dns::ReplyFilter::Verdict::Take) got = queries[k];
      }
      std::string held;
      if (got == '-' && filter.TakeHeld(held)) got = held == upper ? 'C' : '?';
      taken += got;
      start = end + 1;
    }
    EXPECT_EQ(taken, c.taken) << c.queries;
    EXPECT_EQ(dns::IsCaseBlindServer(server), c.caseBlind) << c.queries;
    // What a forger's case-differing guess after a wrong one gets.
    dns::ReplyFilter later(server, query);
    later.Judge(server, otherId);
    EXPECT_EQ(later.Judge(server, upper), c.caseBlind ? dns::ReplyFilter::Verdict::Take : dns::ReplyFilter::Verdict::Drop)
        << c.queries;
  }
  dns::ForgetCaseBlindServers();
}

}  // namespace
