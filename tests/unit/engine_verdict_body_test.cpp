// The body check: the exclude list, the include list and the domain
// blacklists of the loopback rbldnsd, in that order; probabilities, reasons,
// training requests, the filter log and the error block.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/unit/engine_verdict_TestSupport.h"

namespace {

using verdicttest::kDomainZone;
using verdicttest::kUntouched;
using verdicttest::Lines;
using verdicttest::Show;
using verdicttest::VerdictTest;

// Stands in the reason where a blacklist match names its zone, so an include match reads
// "offers.example in the Include Domains URL Exceptions config".
constexpr const char* kIncludeList = "the Include Domains URL Exceptions config";

// Listed in the test domain blacklist: bestpills.example, cheapmeds.example,
// winprizes.example.
const char kTwoListed[] =
    "Dear friend,\r\n"
    "order at http://www.cheapmeds.example/order?ref=77 or\r\n"
    "<a href=\"https://shop.bestpills.example/\">here</a>\r\n"
    "Unsubscribe: http://www.example.org/u\r\n";

// One text, the settings it is checked under and what must be seen afterwards. The three line
// lists are compared whole, so an empty list asserts that nothing of that kind was sent or logged.
struct BodyCase {
  const char* name;
  std::string text;
  // Runs after the loop has put the defaults back, so a row states just what differs from them.
  std::function<void(engine::TRavelin&)> settings;
  int32_t result;
  // kUntouched asserts that the cell was not written, while 0.0 asserts that it was. That is how
  // an excluded message differs from one with nothing found, although both return 0.
  double probability;
  Lines reasons;     // "id: text"
  Lines noTraining;  // "id: value"
  Lines decisions;   // the "Testing URI: ", "Excluded" and "Included" lines
};

// Reduces the log to the lines that show which domains were looked up or matched, in log order. A
// domain missing from the result was not looked up, which is how the rows prove that the check
// stopped early.
Lines Decisions(const Lines& log) {
  Lines out;
  // rfind with a start position of 0 can match at index 0 alone, so each test is a prefix test and
  // "Found URI: " lines drop out.
  for (const std::string& line : log)
    if (line.rfind("Testing URI: ", 0) == 0 || line.rfind("Excluded ", 0) == 0 || line.rfind("Included ", 0) == 0)
      out.push_back(line);
  return out;
}

// Sends each row as message 7 through one shared filter. In kTwoListed the cheapmeds link comes
// first, yet bestpills.example is reported because the domains are sorted before the look-ups;
// example.org sorts after both and is not reached.
TEST_F(VerdictTest, BodyVerdicts) {
  auto none = [](engine::TRavelin&) {};
  // The returned function runs later, in the loop, so it holds copies of both lists. It also turns
  // the lists on, because the loop turns them off before each row.
  auto lists = [](Lines exclude, Lines include) {
    return [exclude, include](engine::TRavelin& f) {
      f.EnableIncludeExclude = true;
      f.ExcludeDomains = exclude;
      f.IncludeDomains = include;
    };
  };
  // Two rows rest on numbers. The text with the NUL passes its length, 42, since a std::string
  // built from the literal alone would end after "Hello". The host 3639551844 is 216*16777216 +
  // 239*65536 + 39*256 + 100, so it has to match the exclude entry 216.239.39.100.
  const std::vector<BodyCase> cases = {
      {"a blacklist listing gives 1.0 whatever SpamProb says; the first domain in sorted order is reported and "
       "the rest not looked up",
       kTwoListed,
       none,
       -1,
       1.0,
       {"7: bestpills.example in dbl.ravelin.test"},
       {"7: -1"},
       {"Testing URI: bestpills.example"}},
      {"a NUL inside the text reads as a blank: the host's services would end the text at it",
       std::string("Hello\0 see http://www.cheapmeds.example/\r\n", 42),
       none,
       -1,
       1.0,
       {"7: cheapmeds.example in dbl.ravelin.test"},
       {"7: -1"},
       {"Testing URI: cheapmeds.example"}},
      {"domains are looked up in sorted order until one is listed",
       "see http://www.example.org/ and http://go.winprizes.example/ and http://example.net/",
       none,
       -1,
       1.0,
       {"7: winprizes.example in dbl.ravelin.test"},
       {"7: -1"},
       {"Testing URI: example.net", "Testing URI: example.org", "Testing URI: winprizes.example"}},
      {"unlisted domains: clean, probability untouched",
       "see http://www.example.org/ and ftp://files.example.net/x",
       none,
       0,
       kUntouched,
       {},
       {},
       {"Testing URI: example.net", "Testing URI: example.org"}},
      {"an answer of 127.0.0.1 is no listing",
       "http://refused.example/",
       none,
       0,
       kUntouched,
       {},
       {},
       {"Testing URI: refused.example"}},
      {"no address at all", "Hello Bob,\r\nsee you tomorrow.\r\n", none, 0, kUntouched, {}, {}, {}},
      {"SendMessagesTo: no training request",
       "http://cheapmeds.example/",
       [](engine::TRavelin& f) { f.SendMessagesTo = true; },
       -1,
       1.0,
       {"7: cheapmeds.example in dbl.ravelin.test"},
       {},
       {"Testing URI: cheapmeds.example"}},
      {"the exclude list beats the include list and the blacklists; probability 0.0",
       std::string(kTwoListed) + "http://www.myexample.com/\r\n",
       lists({"example.com"}, {"cheapmeds"}),
       0,
       0.0,
       {},
       {},
       {"Excluded (whitelisted) domain found: myexample.com - Message is not spam"}},
      {"exclude entries in list order, each against the domains in sorted order",
       "http://www.myexample.com/ http://shop.example.com.au/",
       lists({"nothing", "example.com"}, {}),
       0,
       0.0,
       {},
       {},
       {"Excluded (whitelisted) domain found: example.com.au - Message is not spam"}},
      {"the first exclude entry that matches decides, not the first domain that matches",
       "http://www.myexample.com/ http://shop.example.com.au/",
       lists({"myexample", "example.com"}, {}),
       0,
       0.0,
       {},
       {},
       {"Excluded (whitelisted) domain found: myexample.com - Message is not spam"}},
      {"the exclude test is case-sensitive",
       "http://www.cheapmeds.example/ http://example.org/",
       lists({"Example.org", "CHEAPMEDS"}, {}),
       -1,
       1.0,
       {"7: cheapmeds.example in dbl.ravelin.test"},
       {"7: -1"},
       {"Testing URI: cheapmeds.example"}},
      {"an empty exclude entry matches nothing",
       "http://www.cheapmeds.example/",
       lists({""}, {""}),
       -1,
       1.0,
       {"7: cheapmeds.example in dbl.ravelin.test"},
       {"7: -1"},
       {"Testing URI: cheapmeds.example"}},
      {"the lists match the registered domain: not the subdomain the link names",
       "http://www.cl.cam.ac.uk/ http://www.cheapmeds.example/",
       lists({"cl.cam.ac.uk", "www."}, {}),
       -1,
       1.0,
       {"7: cheapmeds.example in dbl.ravelin.test"},
       {"7: -1"},
       {"Testing URI: cam.ac.uk", "Testing URI: cheapmeds.example"}},
      {"the lists match the registered domain: an address host as four decimal parts",
       "http://3639551844/ http://www.cheapmeds.example/",
       lists({"216.239.39.100"}, {}),
       0,
       0.0,
       {},
       {},
       {"Excluded (whitelisted) domain found: 216.239.39.100 - Message is not spam"}},
      {"an include match gives SpamProb / 100 and no look-up",
       "http://www.offers.example/ http://cheapmeds.example/",
       lists({"example.org"}, {"offers"}),
       -1,
       0.8,
       {std::string("7: offers.example in ") + kIncludeList},
       {"7: -1"},
       {"Included (blacklisted) domain found: offers.example - Message is spam"}},
      {"include: domains in sorted order, each against the entries in list order",
       "http://beta.example/ http://alpha.example/",
       lists({}, {"beta", "alpha"}),
       -1,
       0.8,
       {std::string("7: alpha.example in ") + kIncludeList},
       {"7: -1"},
       {"Included (blacklisted) domain found: alpha.example - Message is spam"}},
      {"include match with SendMessagesTo: no training request",
       "http://www.offers.example/",
       [&](engine::TRavelin& f) {
         // Applies the function that lists() returns to this same filter and then adds one more
         // setting. The expected reason stays and just the training request disappears.
         lists({}, {"offers"})(f);
         f.SendMessagesTo = true;
       },
       -1,
       0.8,
       {std::string("7: offers.example in ") + kIncludeList},
       {},
       {"Included (blacklisted) domain found: offers.example - Message is spam"}},
      {"with the lists switched off neither has any effect",
       kTwoListed,
       [&](engine::TRavelin& f) {
         lists({"bestpills"}, {"example.org"})(f);
         // Has to follow the lists() call, which turns the switch on. Were the lists consulted,
         // the exclude entry "bestpills" would give 0 and 0.0 instead of a listing at 1.0.
         f.EnableIncludeExclude = false;
       },
       -1,
       1.0,
       {"7: bestpills.example in dbl.ravelin.test"},
       {"7: -1"},
       {"Testing URI: bestpills.example"}},
      {"a link after '=00' is still found (the escape is left as it stands)",
       "Total=00 items\r\nhttp://www.cheapmeds.example/\r\n",
       none,
       -1,
       1.0,
       {"7: cheapmeds.example in dbl.ravelin.test"},
       {"7: -1"},
       {"Testing URI: cheapmeds.example"}},
      {"with the domain check off nothing is examined",
       kTwoListed,
       [](engine::TRavelin& f) { f.UseDomainDNS = false; },
       0,
       kUntouched,
       {},
       {},
       {}},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The reasons, training requests and log lines are read from records that keep growing, so
    // they are emptied to hold this row's message alone.
    ResetRecords();
    // Puts back each setting that a row may change, which keeps the rows independent of their
    // order. A row that needs another setting changed must have it added here, or the change
    // carries over into the rows after it.
    filter->EnableIncludeExclude = false;
    filter->ExcludeDomains.clear();
    filter->IncludeDomains.clear();
    filter->SendMessagesTo = false;
    filter->UseDomainDNS = true;
    c.settings(*filter);

    // 0.25 differs from the 0.0, 0.8 and 1.0 that the verdicts write, so a cell that was left
    // alone can be recognised.
    double prob = kUntouched;
    EXPECT_EQ(filter->CheckBody(7, c.text, prob), c.result);
    EXPECT_DOUBLE_EQ(prob, c.probability);
    EXPECT_EQ(Reasons(), c.reasons);
    EXPECT_EQ(NoTrainings(), c.noTraining);
    // The failure text prints the whole log, because the filtered lines lack the steps that led to
    // the decision.
    EXPECT_EQ(Decisions(LogLines()), c.decisions) << Show(LogLines());
    // Holds for listed and unlisted rows alike: a listing left behind could be taken for the next
    // message's.
    EXPECT_TRUE(ListingCleared());
    // Expected even in the row with the domain check off, so a caller cannot read Busy as a sign
    // that look-ups took place.
    EXPECT_TRUE(filter->Busy);
  }
}

// Compares the complete log, so an added, missing or moved line fails the test, not just a wrong
// verdict.
TEST_F(VerdictTest, BodyLogOfAListedMessage) {
  double prob = kUntouched;
  ASSERT_EQ(filter->CheckBody(7, "Visit http://www.cheapmeds.example/buy now\r\n", prob), -1);
  const Lines expected = {
      "<date-time> Processing body of message 7---------------",
      "Body lines count:0",
      "Joining...",
      "Decoding $...",
      "Decoding =...",
      "Decoding %...",
      "Body lines count:1",
      "Found URI: cheapmeds.example",
      "Unique domains in body: 1",
      "",
      "",
      "Testing URI: cheapmeds.example",
      "FOUND in dbl.ravelin.test",
      "<date-time> END of body processing for message 7---------------",
  };
  // The mask replaces a prefix only if it parses as a local date-time, so this comparison also
  // checks the form of the time stamps.
  EXPECT_EQ(MaskedLog(), expected) << Show(LogLines());
}

TEST_F(VerdictTest, BodyLogOfAnExcludedAndOfAnEmptyMessage) {
  double prob = kUntouched;
  filter->EnableIncludeExclude = true;
  filter->ExcludeDomains = {"example.org"};
  // The identifier is logged as an unsigned 32-bit number: 4294967296 - 2 = 4294967294.
  ASSERT_EQ(filter->CheckBody(-2, "http://www.example.org/", prob), 0);
  // There is no "Testing URI: " line, since an excluded domain ends the check before the look-ups.
  Lines expected = {
      "<date-time> Processing body of message 4294967294---------------",
      "Body lines count:0",
      "Joining...",
      "Decoding $...",
      "Decoding =...",
      "Decoding %...",
      "Body lines count:1",
      "Found URI: example.org",
      "Unique domains in body: 1",
      "Excluded (whitelisted) domain found: example.org - Message is not spam",
      "<date-time> END of body processing for message 4294967294---------------",
  };
  EXPECT_EQ(MaskedLog(), expected) << Show(LogLines());

  // Without this the second comparison would still see the first message's lines. The exclude
  // settings stay in force for the empty text.
  ResetRecords();
  // The exclusion has just written 0.0 here, so the cell is refilled to make the last expectation
  // meaningful.
  prob = kUntouched;
  ASSERT_EQ(filter->CheckBody(8, "", prob), 0);
  // An empty text still passes through each decoding step; it ends with no domains and therefore
  // no look-up.
  expected = {
      "<date-time> Processing body of message 8---------------",
      "Body lines count:-1",
      "Joining...",
      "Decoding $...",
      "Decoding =...",
      "Decoding %...",
      "Body lines count:0",
      "Unique domains in body: 0",
      "",
      "<date-time> END of body processing for message 8---------------",
  };
  EXPECT_EQ(MaskedLog(), expected) << Show(LogLines());
  EXPECT_DOUBLE_EQ(prob, kUntouched);
}

// HeaderSpamFound carries the header check's verdict over to the body check, which then returns -1
// without examining the text.
TEST_F(VerdictTest, AMessageTheHeaderFoundListedIsAnsweredAtOnce) {
  filter->HeaderSpamFound = true;
  double prob = kUntouched;
  EXPECT_EQ(filter->CheckBody(7, kTwoListed, prob), -1);
  // The flag has to be used up by this call; if it stayed set, the next body would be answered as
  // spam whatever it contained.
  EXPECT_FALSE(filter->HeaderSpamFound) << "consumed";
  EXPECT_DOUBLE_EQ(prob, kUntouched);
  EXPECT_TRUE(LogLines().empty()) << Show(LogLines());
  // An empty call list also rules out SERV_GETPLAINTEXT, the request that fetches the text to be
  // searched.
  EXPECT_TRUE(host.calls.empty()) << "the text is not rendered, nothing is reported";

  // With the domain check off the answer is 0 even then.
  filter->HeaderSpamFound = true;
  // The flag is set again because the first call consumed it. The switch outranks it, so a header
  // verdict does not turn into a body verdict while the domain check is off.
  filter->UseDomainDNS = false;
  EXPECT_EQ(filter->CheckBody(7, kTwoListed, prob), 0);
  EXPECT_TRUE(LogLines().empty());
}

// The source holds no link and the host's answer holds a listed one, so -1 can come only from
// searching the rendered text.
TEST_F(VerdictTest, TheHostRendersTheTextWithoutConversion) {
  // Other services get their own source back, which lets the translated reason pass through
  // unchanged.
  host.answer = [](const frametest::HostCall& call) {
    return call.code == torvane::SERV_GETPLAINTEXT ? std::string("rendered http://cheapmeds.example/\r\n")
                                                   : call.source;
  };
  double prob = kUntouched;
  EXPECT_EQ(filter->CheckBody(7, "<p>source without links</p>\r\n", prob), -1);
  const auto calls = host.CallsOf(torvane::SERV_GETPLAINTEXT);
  // Stops the test here if there was no call, since the lines below read calls[0].
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].source, "<p>source without links</p>\r\n");
  EXPECT_EQ(calls[0].convert, 0);
}

TEST_F(VerdictTest, ABlacklistListingIsCountedForItsServerOnlyWithSaveStats) {
  // Starting at 9 makes the increment carry: 0000000009 becomes 0000000010, which checks that the
  // ten-digit width is kept.
  filter->DomainStats = {"dbl.ravelin.test=0000000009"};
  double prob = kUntouched;
  filter->SaveStats = false;
  EXPECT_EQ(filter->CheckBody(7, "http://cheapmeds.example/", prob), -1);
  EXPECT_EQ(filter->DomainStats, Lines{"dbl.ravelin.test=0000000009"});
  // With SaveStats off neither the count in memory nor the file may change.
  EXPECT_FALSE(folder.Exists("Sconce.stats"));

  filter->SaveStats = true;
  EXPECT_EQ(filter->CheckBody(8, "http://cheapmeds.example/", prob), -1);
  EXPECT_EQ(filter->DomainStats, Lines{"dbl.ravelin.test=0000000010"});
  // The file has to hold the new count as soon as CheckBody returns.
  EXPECT_EQ(folder.SectionLines("Sconce.stats", "Domainstats"), Lines{"dbl.ravelin.test=0000000010"});

  // An include match is no server's hit.
  filter->EnableIncludeExclude = true;
  // The domain counted a moment ago now matches the include list first, so no server is asked and
  // the count stays at 10 although SaveStats is still on.
  filter->IncludeDomains = {"cheapmeds"};
  EXPECT_EQ(filter->CheckBody(9, "http://cheapmeds.example/", prob), -1);
  EXPECT_EQ(filter->DomainStats, Lines{"dbl.ravelin.test=0000000010"});
}

TEST_F(VerdictTest, AnErrorDuringTheCheckIsLoggedWithTheCounts) {
  // Throws while the text is being rendered, before any domain has been collected. The exception
  // must not leave CheckBody, which answers 0.
  host.answer = [](const frametest::HostCall& call) -> std::string {
    if (call.code == torvane::SERV_GETPLAINTEXT) throw std::runtime_error("plain text service failed");
    return call.source;
  };
  // Three entries make the logged count 2, because the error block gives the index of the last
  // entry; an empty list gives -1.
  filter->IncludeDomains = {"a", "b", "c"};
  double prob = kUntouched;
  EXPECT_EQ(filter->CheckBody(7, "line one\r\nline two http://cheapmeds.example/\r\n", prob), 0);
  // The block follows the last step that succeeded, and the closing line is still written after
  // it.
  const Lines expected = {
      "<date-time> Processing body of message 7---------------",
      "Body lines count:1",
      "MSG (7) ERROR: plain text service failed",
      "URL Count: -1",
      "M Count: 1",
      "includeURLs Count:2",
      "excludeURLs Count:-1",
      "<date-time> END of body processing for message 7---------------",
  };
  EXPECT_EQ(MaskedLog(), expected) << Show(LogLines());
  EXPECT_DOUBLE_EQ(prob, kUntouched);
}

TEST_F(VerdictTest, AnErrorAfterAListingAnswersSpamAndDropsTheListing) {
  // Throws when the reason is sent for translation, by which time the verdict and the probability
  // are already set.
  host.answer = [](const frametest::HostCall& call) -> std::string {
    if (call.code == torvane::SERV_TRANSLATESTRING) throw std::runtime_error("translation failed");
    return call.source;
  };
  double prob = kUntouched;
  EXPECT_EQ(filter->CheckBody(7, "http://cheapmeds.example/ http://www.example.org/", prob), -1)
      << "the result as it stood";
  EXPECT_DOUBLE_EQ(prob, 1.0);
  // The listing is dropped on the error path too, so it cannot reach the next message.
  EXPECT_TRUE(ListingCleared());
  const Lines log = LogLines();
  // The last six lines are the error, the four counts and the closing line.
  const Lines tail(log.end() - 6, log.end());
  EXPECT_EQ(tail[0], "MSG (7) ERROR: translation failed") << Show(log);
  // Two domains were collected, cheapmeds.example and example.org, so the last index is 1.
  EXPECT_EQ(tail[1], "URL Count: 1");
  EXPECT_EQ(tail[2], "M Count: 1");
  EXPECT_EQ(tail[3], "includeURLs Count:-1");
  EXPECT_EQ(tail[4], "excludeURLs Count:-1");
}

// Logging governs the file alone: the verdict and the reason to the host are the same as with it
// on.
TEST_F(VerdictTest, WithoutLoggingNothingIsWritten) {
  filter->Logging = false;
  double prob = kUntouched;
  EXPECT_EQ(filter->CheckBody(7, kTwoListed, prob), -1);
  EXPECT_EQ(Reasons(), Lines{"7: bestpills.example in dbl.ravelin.test"});
  EXPECT_FALSE(folder.Exists("Sconce2.log"));
}

}  // namespace
