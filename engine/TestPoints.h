#pragma once
// The two test points of a blacklist (RFC 5782 section 5): a name every
// list must list and one no list may list. An IP list must answer
// 2.0.0.127 (the address 127.0.0.2) with an address in 127.0.0.0/8 that is
// no refusal, and 1.0.0.127 (127.0.0.1) with a name error; a domain list
// the same for 2.0.0.127 or TEST (either may be the listed one) and for
// INVALID. A list that also lists the second point answers for every name
// and would mark all mail as spam; one that lists neither has lapsed or is
// misnamed; one that answers a refusal code does not serve this DNS server.
#include <functional>
#include <string>
#include <vector>

#include "dns/QueryOutcome.h"

namespace engine {

enum class TestPointVerdict {
  Passed,
  NotListed,        // the listed point got no listing (a name error, no address, an address outside 127/8)
  ListsEverything,  // the point no list may list was listed
  Refused,          // a refusal code came instead of an answer
  Failed,           // a query got no answer (timed out, an error reply, ...): the last one asked
};

struct TestPointAnswer {
  std::string name;
  dns::QueryOutcome outcome;
};

struct TestPointResult {
  TestPointVerdict verdict = TestPointVerdict::Failed;
  std::string refusal;                 // the code (Refused)
  std::vector<TestPointAnswer> asked;  // in the order asked; the last one decided a failure
};

// Asks the test points of zone through ask (one question each, type A), in
// the order above, and stops at the first that fails the test. The second
// point of a domain list, TEST, is asked only when 2.0.0.127 is not listed
// (a name error, no listing, or the domain lists' refusal of an address
// query, 127.0.1.255).
TestPointResult RunTestPoints(const std::string& zone, bool ipList,
                              const std::function<dns::QueryOutcome(const std::string& name)>& ask);

// What a test point's answer was, for `ravelin test`: the addresses
// answered ("127.0.0.2"), "name error", "no address", "timed out", ...
std::string AnswerText(const TestPointAnswer& answer);

// The dialog's message for a test that did not pass or fail on a query:
// what went wrong and what the user should do. Empty for Passed and Failed
// (their messages are the server test's own).
std::string TestPointText(TestPointVerdict verdict, const std::string& refusal, bool ipList);

}  // namespace engine
