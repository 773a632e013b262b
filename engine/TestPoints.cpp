/*
 * Tests a blacklist with one name it must list and one it must not, and words the outcome.
 * RunTestPoints sends each question through the caller's ask function, keeps the reply in
 * result.asked and has Read reduce it to three facts: answered, listed and refused. The first
 * point that fails settles the verdict, so the second is asked only after the first was listed.
 * TestPointText turns a verdict into a message, AnswerText a single reply into a short text.
 */
#include "engine/TestPoints.h"

#include <optional>

#include "engine/AnswerRule.h"

namespace engine {

namespace {

constexpr const char* kListedAddressPoint = "2.0.0.127";    // 127.0.0.2
constexpr const char* kUnlistedAddressPoint = "1.0.0.127";  // 127.0.0.1
constexpr const char* kListedDomainPoint = "TEST";
constexpr const char* kUnlistedDomainPoint = "INVALID";
// Compared as text with the refusal code that Read keeps.
constexpr const char* kAddressOfDomainList = "127.0.1.255";

// What the answers to one test point say.
struct PointAnswer {
  bool answered = false;
  bool listed = false;  // an address in 127.0.0.0/8 that is no refusal
  std::string refusal;  // the first refusal code among the addresses
};

PointAnswer Read(const TestPointAnswer& point) {
  PointAnswer read;
  // A name error is a reply too, and the one expected for the unlisted point, so it must not end
  // as Failed.
  read.answered = point.outcome.IsAnswered() || point.outcome.Status == dns::QueryStatus::NameError;
  for (const dns::TARecord* a : point.outcome.AnswerAddresses(point.name)) {
    if (RefusalOf(a->IPAddress)) {
      if (read.refusal.empty()) read.refusal = a->IPAddress;
      continue;
    }
    const std::optional<uint32_t> value = ReadDottedAddress(a->IPAddress);
    if (value && (*value >> 24) == 127) read.listed = true;
  }
  return read;
}

}  // namespace

TestPointResult RunTestPoints(const std::string& zone, bool ipList,
                              const std::function<dns::QueryOutcome(const std::string& name)>& ask) {
  TestPointResult result;
  const auto askPoint = [&](const char* point) -> PointAnswer {
    const std::string name = std::string(point) + "." + zone;
    result.asked.push_back({name, ask(name)});
    return Read(result.asked.back());
  };
  // Sets the verdict and returns true when the test must end. A refusal that comes together with a
  // real listing does not count.
  const auto fails = [&](const PointAnswer& answer) {
    if (!answer.refusal.empty() && !answer.listed) {
      result.verdict = TestPointVerdict::Refused;
      result.refusal = answer.refusal;
      return true;
    }
    if (!answer.answered) {
      result.verdict = TestPointVerdict::Failed;
      return true;
    }
    return false;
  };

  // A reply to TEST replaces this one, so the checks below judge only the later reply. A query
  // that got no answer does not lead on to TEST.
  PointAnswer listed = askPoint(kListedAddressPoint);
  // A domain list may list TEST alone, and refuse an address query.
  if (!ipList && !listed.listed && (listed.refusal.empty() ? listed.answered : listed.refusal == kAddressOfDomainList))
    listed = askPoint(kListedDomainPoint);
  // Must come before the NotListed test: a refused or unanswered query is not listed either and
  // would get the wrong verdict.
  if (fails(listed)) return result;
  if (!listed.listed) {
    result.verdict = TestPointVerdict::NotListed;
    return result;
  }
  const PointAnswer unlisted = askPoint(ipList ? kUnlistedAddressPoint : kUnlistedDomainPoint);
  if (unlisted.listed) {
    result.verdict = TestPointVerdict::ListsEverything;
    return result;
  }
  if (fails(unlisted)) return result;
  result.verdict = TestPointVerdict::Passed;
  return result;
}

std::string AnswerText(const TestPointAnswer& answer) {
  const dns::QueryOutcome& outcome = answer.outcome;
  if (outcome.IsAnswered()) {
    std::string text;
    for (const dns::TARecord* a : outcome.AnswerAddresses(answer.name)) {
      text += (text.empty() ? "" : ", ") + a->IPAddress;
      if (RefusalOf(a->IPAddress)) text += " (a refusal)";
    }
    return text.empty() ? "no address" : text;
  }
  if (outcome.Status == dns::QueryStatus::NameError) return "name error";
  return std::string(dns::StatusName(outcome.Status)) + (outcome.Error.empty() ? "" : ": " + outcome.Error);
}

std::string TestPointText(TestPointVerdict verdict, const std::string& refusalCode, bool ipList) {
  const std::string unlisted = ipList ? "1.0.0.127 (the address 127.0.0.1)" : "INVALID";
  const std::string listed = ipList ? "2.0.0.127 (the address 127.0.0.2)" : "2.0.0.127 or TEST";
  switch (verdict) {
    case TestPointVerdict::Refused: {
      const std::optional<RefusalCode> refusal = RefusalOf(refusalCode);
      std::string remedy = refusal ? refusal->remedy : "see the list's terms of use";
      // The arithmetic holds only for a lower-case ASCII letter, 's' (115) becoming 'S' (83), so
      // each remedy text has to begin with one.
      remedy[0] = static_cast<char>(remedy[0] - 'a' + 'A');
      return "The list refused the test query with " + refusalCode +
             (refusal ? std::string(": ") + refusal->meaning : std::string()) + ". " + remedy + ". Disabling server.";
    }
    case TestPointVerdict::ListsEverything:
      return "The list answers for every name, also for " + unlisted +
             ", which no list may list: it would mark all mail as spam. Remove it, or ask its operator whether the "
             "zone has lapsed. Disabling server.";
    case TestPointVerdict::NotListed:
      return "The list does not list its test entry " + listed +
             ": it may have closed or moved, or the zone name is mistyped. Check the zone name on the list's own "
             "pages. Disabling server.";
    case TestPointVerdict::Passed:
    case TestPointVerdict::Failed: break;
  }
  return "";
}

}  // namespace engine
