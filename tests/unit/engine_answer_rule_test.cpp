// Answer rules: which answers list an item for an entry, which are the
// operators' refusals, and what a malformed rule or entry is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/AnswerRule.h"

namespace {

using engine::AnswerRule;
using engine::AnswerVerdict;
using engine::ReadZoneSpec;
using engine::RefusalOf;
using engine::ZoneNameProblem;
using engine::ZoneSpec;

// One-letter names keep the tables below to one short row per answer. Refusal is apart from
// NoListing because a refusing server has said nothing about the item.
constexpr AnswerVerdict L = AnswerVerdict::Listing;
constexpr AnswerVerdict N = AnswerVerdict::NoListing;
constexpr AnswerVerdict R = AnswerVerdict::Refusal;

// One answer address and the verdict expected for it under the rule of the enclosing RuleCase.
struct Answer {
  const char* address;
  AnswerVerdict verdict;
};

// The rule text does double duty: it is what Parse reads and also what Text() must give back
// afterwards.
struct RuleCase {
  const char* rule;  // "" for an entry without a rule
  std::vector<Answer> answers;
};

// Each rule against answers inside it, outside it, refusals and answers
// outside 127.0.0.0/8.
const RuleCase kRules[] = {
    {"",
     {{"127.0.0.2", L},
      {"127.0.0.255", L},
      {"127.0.0.1", R},
      {"127.0.1.2", N},
      {"127.0.1.255", R},
      {"127.255.255.254", R},
      {"127.255.255.252", R},
      {"127.255.255.255", R},
      {"127.255.255.0", R},
      {"10.0.0.1", N},
      {"0.0.0.0", N}}},
    {"=127.0.0.2", {{"127.0.0.2", L}, {"127.0.0.3", N}, {"127.0.0.1", R}, {"10.0.0.2", N}}},
    {"=127.0.0.[2..9]",
     {{"127.0.0.2", L},
      {"127.0.0.9", L},
      {"127.0.0.5", L},
      {"127.0.0.10", N},
      {"127.0.0.1", R},
      {"127.0.0.0", N},
      {"127.0.1.2", N},
      {"126.0.0.2", N}}},
    {"=127.0.0.[2;4]", {{"127.0.0.2", L}, {"127.0.0.4", L}, {"127.0.0.3", N}, {"127.0.0.10", N}}},
    {"=127.0.0.[2..3;10..11;20]",
     {{"127.0.0.3", L}, {"127.0.0.10", L}, {"127.0.0.11", L}, {"127.0.0.20", L}, {"127.0.0.4", N}, {"127.0.0.12", N}}},
    // A pattern wider than the refusals still never lists them.
    {"=127.[0..255].[0..255].[0..255]",
     {{"127.1.2.3", L},
      {"127.0.1.2", L},
      {"127.0.0.1", R},
      {"127.0.1.255", R},
      {"127.255.255.254", R},
      {"127.255.254.1", L},
      {"128.0.0.2", N}}},
    {"=127.0.1.[2..99]", {{"127.0.1.2", L}, {"127.0.1.99", L}, {"127.0.0.2", N}, {"127.0.1.255", R}}},
    {"=[126..127].0.0.2", {{"127.0.0.2", L}, {"126.0.0.2", N}}},
    // Bit masks, on the last part, inside 127.0.0.0/8 only.
    {"&0x04",
     {{"127.0.0.4", L},
      {"127.0.0.6", L},
      {"127.0.0.12", L},
      {"127.0.0.2", N},
      {"127.0.0.8", N},
      {"127.0.1.4", L},
      {"10.0.0.4", N},
      {"127.0.0.1", R},
      {"127.255.255.252", R}}},
    {"&2", {{"127.0.0.2", L}, {"127.0.0.3", L}, {"127.0.0.4", N}}},
    {"&0X0e", {{"127.0.0.2", L}, {"127.0.0.8", L}, {"127.0.0.16", N}}},
    {"&255", {{"127.0.0.128", L}, {"127.0.0.0", N}, {"127.0.0.1", R}}},
};

TEST(AnswerRule, JudgesEachAnswer) {
  for (const RuleCase& c : kRules) {
    // A fresh rule for each case, so that the "" row is judged by a default-constructed one.
    AnswerRule rule;
    std::string error;
    // Parse fails on an empty text (first row of kMalformed), so an entry without a rule is tested
    // by not calling it.
    if (*c.rule) {
      ASSERT_TRUE(rule.Parse(c.rule, error)) << c.rule << ": " << error;
    }
    // The text comes back as written, not normalised: "&0X0e" keeps its capital X and its leading
    // zero.
    EXPECT_EQ(rule.Text(), c.rule);
    for (const Answer& a : c.answers)
      EXPECT_EQ(rule.Judge(a.address), a.verdict) << "rule \"" << c.rule << "\", answer " << a.address;
  }
}

// With a rule set, an answer that does not read as four parts of 0 to 255 gives NoListing, not an
// error.
TEST(AnswerRule, AnswerTextsThatAreNoAddress) {
  // Only a dotted address is judged by a rule; without one the text test
  // stands as it always did.
  AnswerRule rule;
  std::string error;
  ASSERT_TRUE(rule.Parse("=127.0.0.[2..9]", error));
  for (const char* text : {"", "127.0.0", "127.0.0.2.1", "127.0.0.256", "127.0.0.0002", "127.0.0.2 ", "x"})
    EXPECT_EQ(rule.Judge(text), N) << '"' << text << '"';
  // The same kind of malformed text is a listing here, so setting a rule changes how unreadable
  // answers are judged, not just which numbers match.
  EXPECT_EQ(AnswerRule().Judge("127.0.0.x"), L) << "without a rule: the text test";
}

// A rule text that Parse must turn down. Just a piece of the message is compared, so the wording
// around it may change.
struct Malformed {
  const char* rule;
  const char* message;  // a piece of the message
};

const Malformed kMalformed[] = {
    {"", "starts with \"=\" or \"&\""},
    {"127.0.0.2", "starts with \"=\" or \"&\""},
    {"=", "missing after \"=\""},
    {"=127.0.0", "four parts"},
    {"=127.0.0.2.5", "\".5\" follows them"},
    {"=127.0.0.256", "256 is greater than 255"},
    {"=127.0.0.1000", "1000 is greater than 255"},
    {"=127.0.0.x", "number from 0 to 255 is expected at \"x\""},
    {"=127.0.0.[9..2]", "range 9..2 runs backwards"},
    {"=127.0.0.[2..9", "not closed by \"]\""},
    {"=127.0.0.[2,4]", "\";\" or \"]\" is expected at \",4]\""},
    {"=127.0.0.[]", "number from 0 to 255 is expected at \"]\""},
    {"=127.0.0.[2;]", "number from 0 to 255 is expected at \"]\""},
    {"=127.0.0.[..4]", "number from 0 to 255"},
    {"=127.0.0.-2", "number from 0 to 255"},
    {"=10.0.0.2", "matches no listing"},
    {"=127.0.0.1", "only refusals"},
    {"=127.255.255.[0..255]", "only refusals"},
    {"= 127.0.0.2", "number from 0 to 255"},
    {"&", "missing after \"&\""},
    {"&0", "1 to 255"},
    {"&256", "1 to 255"},
    {"&0x100", "1 to 255"},
    {"&0x", "no number"},
    {"&0xg1", "no number"},
    {"&four", "no number"},
    {"&-1", "no number"},
    {"&99999999999999999999", "no number"},
};

TEST(AnswerRule, MalformedRulesSayWhatIsWrong) {
  for (const Malformed& c : kMalformed) {
    AnswerRule rule;
    std::string error;
    // A good rule goes in first, so that the last check of the loop can tell a failed Parse that
    // leaves the rule alone from one that clears or half overwrites it.
    ASSERT_TRUE(rule.Parse("=127.0.0.2", error));
    EXPECT_FALSE(rule.Parse(c.rule, error)) << c.rule;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.rule << ": " << error;
    EXPECT_EQ(rule.Text(), "=127.0.0.2") << c.rule << ": a rule that does not read changes nothing";
  }
}

TEST(AnswerRule, RefusalCodesTellWhatToDo) {
  struct Case {
    const char* address;
    const char* meaning;  // a piece of it; nullptr: no refusal
    const char* remedy;
  } cases[] = {
      {"127.255.255.254", "public or open DNS resolvers", "DNS server of your own"},
      {"127.255.255.252", "does not know this zone name", "typing error"},
      {"127.255.255.255", "quota", "access key"},
      {"127.255.255.1", "refused", "access key"},
      {"127.0.1.255", "domain list", "URL blacklists"},
      {"127.0.0.1", "no list may list", "DNS server of your own"},
      {"127.0.0.2", nullptr, nullptr},
      {"127.0.1.254", nullptr, nullptr},
      {"127.255.254.255", nullptr, nullptr},
      {"255.255.255.254", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const auto refusal = RefusalOf(c.address);
    // Must stop the test on a mismatch: the lines below dereference the optional and build on
    // c.meaning, which is null in the rows without a refusal.
    ASSERT_EQ(refusal.has_value(), c.meaning != nullptr) << c.address;
    if (!refusal) continue;
    EXPECT_NE(std::string(refusal->meaning).find(c.meaning), std::string::npos) << c.address;
    EXPECT_NE(std::string(refusal->remedy).find(c.remedy), std::string::npos) << c.address;
  }
}

// A text is split into zone, rule and option: "pbl.example=127.0.0.[10;11] first-relay" gives
// "pbl.example", "=127.0.0.[10;11]" and true. The rule keeps its leading "=" or "&". If any piece
// does not read, nothing is split off: the whole text becomes the zone, rule and option stay
// unset, and error says why.
TEST(ZoneSpec, SplitsZoneRuleAndOption) {
  struct Case {
    const char* text;
    const char* zone;
    const char* rule;
    bool firstRelay;
    const char* error;  // a piece of it, "" for none
  } cases[] = {
      {"bl.example", "bl.example", "", false, ""},
      {"zen.example=127.0.0.[2..9]", "zen.example", "=127.0.0.[2..9]", false, ""},
      {"url.example&0x04", "url.example", "&0x04", false, ""},
      {"pbl.example=127.0.0.[10;11] first-relay", "pbl.example", "=127.0.0.[10;11]", true, ""},
      {"pbl.example  FIRST-RELAY", "pbl.example", "", true, ""},
      {"pbl.example\tfirst-relay", "pbl.example", "", true, ""},
      // Texts that do not read stay plain zones, asked as they always were.
      {"combo.local=127.0.0.4x", "combo.local=127.0.0.4x", "", false, "\"x\" follows them"},
      {"=127.0.0.2", "=127.0.0.2", "", false, "zone name is missing"},
      {"bl.example last-relay", "bl.example last-relay", "", false, "\"last-relay\" is no option"},
      {"bl example", "bl example", "", false, "holds no blanks"},
      {"bl.example=127.0.0.2&4", "bl.example=127.0.0.2&4", "", false, "\"&4\" follows them"},
  };
  for (const Case& c : cases) {
    const ZoneSpec zoneSpec = ReadZoneSpec(c.text);
    EXPECT_EQ(zoneSpec.zone, c.zone) << c.text;
    EXPECT_EQ(zoneSpec.rule.Text(), c.rule) << c.text;
    EXPECT_EQ(zoneSpec.firstRelayOnly, c.firstRelay) << c.text;
    if (*c.error)
      EXPECT_NE(zoneSpec.error.find(c.error), std::string::npos) << c.text << ": " << zoneSpec.error;
    else
      EXPECT_EQ(zoneSpec.error, "") << c.text;
    EXPECT_EQ(zoneSpec.Plain(), !*c.rule && !c.firstRelay) << c.text;
  }
}

// ZoneNameProblem returns the complaint itself, and an empty string for a good name. One dot at
// the end is accepted, whereas a leading or doubled dot counts as an empty part.
TEST(ZoneSpec, ZoneNames) {
  struct Case {
    const char* zone;
    const char* problem;  // a piece of it, "" for a good name
  } cases[] = {
      {"bl.example.org", ""},
      {"zen.example.", ""},
      {"multi_bl.example-2.org", ""},
      {"", "empty"},
      {"http://bl.example", "web address"},
      {"bl.example/list", "web address"},
      {"bl .example", "no blanks"},
      {"bl..example", "empty part"},
      {".bl.example", "empty part"},
      {"bl.example=127.0.0.2", "\"=\" cannot stand"},
      {"bl.ex@mple", "\"@\" cannot stand"},
  };
  for (const Case& c : cases) {
    const std::string problem = ZoneNameProblem(c.zone);
    if (*c.problem)
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.zone << ": " << problem;
    else
      EXPECT_EQ(problem, "") << c.zone;
  }
  // The limit for one part of a name from both sides: 64 characters are refused, 63 pass.
  EXPECT_NE(ZoneNameProblem("bl." + std::string(64, 'a') + ".org").find("longer than 63"), std::string::npos);
  EXPECT_EQ(ZoneNameProblem("bl." + std::string(63, 'a') + ".org"), "");
  // 250 + 4 = 254 characters, one over the limit for a whole name. The first part is also longer
  // than 63, yet the message has to mention 253.
  EXPECT_NE(ZoneNameProblem(std::string(250, 'a') + ".org").find("253"), std::string::npos);
}

TEST(ZoneSpec, EntryProblems) {
  struct Case {
    const char* entry;
    // Whether the entry is meant for an IP list; first-relay is refused when it is not.
    bool ip;
    // Asks for the name check on zones without rule or option too. Without it "bl example" still
    // fails, because that text does not read as an entry in the first place.
    bool plainZones;
    const char* problem;  // a piece of it, "" for none
  } cases[] = {
      {"zen.example=127.0.0.[2..9]", true, false, ""},
      {"zen.example=127.0.0.[2..9] (DISABLED)", true, false, ""},
      {"pbl.example=127.0.0.[10;11] first-relay", true, true, ""},
      {"combo.local=127.0.0.4x", true, false, "\"x\" follows them"},
      {"http://bl.example=127.0.0.2", true, false, "web address"},
      {"uri.example&0x04 first-relay", false, false, "for IP blacklists"},
      // A plain zone is checked only where asked for (the dialog takes it as
      // typed, `ravelin config add` does not).
      {"http://bl.example", true, false, ""},
      {"http://bl.example", true, true, "web address"},
      {"bl.example", false, true, ""},
      {"bl example", true, false, "holds no blanks"},
  };
  for (const Case& c : cases) {
    const std::string problem = engine::EntryProblem(c.entry, c.ip, c.plainZones);
    if (*c.problem)
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.entry << ": " << problem;
    else
      EXPECT_EQ(problem, "") << c.entry;
  }
}

}  // namespace
