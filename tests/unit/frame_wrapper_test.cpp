// The callback wrapper: its log entries and their levels, the result
// convention, when MessageDone closes a message, and that nothing the plug-in
// object or the log raises reaches the host.
#include <gtest/gtest.h>

#include <regex>

#include "frame_TestSupport.h"

namespace {

using frametest::FrameTest;

// The separator entry that comes before a callback's start entry at level 4.
const std::string kHyphens(55, '-');

// The pattern must cover the whole text, not just a part of it, so a pattern for the beginning
// alone needs a closing ".*".
bool Matches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

// Body and Scanned are called through the same slot of the record; they differ only in the mode in
// which the record was filled.
enum class Callback { Hdr, Html, NoHtml, Body, Scanned };

const char* NameOf(Callback c) {
  switch (c) {
    case Callback::Hdr: return "IsSpamFunc_HDR";
    case Callback::Html: return "HtmlFunc";
    case Callback::NoHtml: return "IsSpamFunc_NOHTML";
    case Callback::Body: return "IsSpamFunc";
    case Callback::Scanned: return "IsSpamFunc_Scanned";
  }
  // Reached only with a value outside the enumeration.
  return "?";
}

class WrapperTest : public FrameTest {
 protected:
  // Makes every check of the plug-in answer `result` with `probability`.
  void Script(int32_t result, double probability = 0.0) {
    plugin.HtmlCheck = true;
    // The three checks copy the result and the probability, because they run long after Script has
    // returned. Calling Script again replaces all of them.
    plugin.checkHeaders = [=](int32_t, const torvane::HeaderRecord*, double& p) {
      p = probability;
      return result;
    };
    plugin.checkText = [=](int32_t, const std::string&, double& p, std::string&) {
      p = probability;
      // The text check answers yes or no, so the result is turned into a bool here; any value
      // other than kSpam means "not spam".
      return result == frame::kSpam;
    };
    plugin.checkBody = [=](int32_t, const std::string&, double& p) {
      p = probability;
      return result;
    };
  }

  // The mode is set before Info(), since filling the record decides which function the IsSpamFunc
  // slot holds. The log is cleared after Info(), which writes an entry of its own, so that the
  // tests find only what the callback wrote.
  int32_t Call(Callback c, int32_t id, const char* text, double* prob) {
    plugin.ScannedMode = c == Callback::Scanned;
    const torvane::PluginInfo& info = Info();
    log.entries.clear();
    switch (c) {
      // This callback takes header fields instead of a text, so the text argument is ignored and
      // may be null.
      case Callback::Hdr: {
        frametest::HeaderList fields{{"Subject", "hello"}};
        return info.IsSpamFunc_HDR(id, fields.Cell(), prob);
      }
      case Callback::Html: return info.HtmlFunc(id, text, prob);
      case Callback::NoHtml: return info.IsSpamFunc_NOHTML(id, text, prob);
      case Callback::Body:
      case Callback::Scanned: return info.IsSpamFunc(id, text, prob);
    }
    // Neither of the two results, so a value that reaches this line fails every comparison in the
    // tests.
    return 99;
  }
};

TEST_F(WrapperTest, LevelFourWritesStartAndEndEntries) {
  Script(frame::kNotSpam);
  double prob = 0;
  EXPECT_EQ(Call(Callback::Hdr, 5, nullptr, &prob), 0);
  const auto texts = log.Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], kHyphens);
  EXPECT_EQ(texts[1], "IsSpamFunc_HDR(id=5)");
  // The time differs from run to run, so only its form is checked. This end entry has level 3, one
  // lower than the two before it, and therefore remains when level 4 is switched off.
  EXPECT_TRUE(Matches(texts[2], R"(IsSpamFunc_HDR\(id=5\) ends - time=\d\d:\d\d:\d\d\.\d\d\d - result=0)")) << texts[2];
  EXPECT_EQ(log.entries[0].level, 4);
  EXPECT_EQ(log.entries[1].level, 4);
  EXPECT_EQ(log.entries[2].level, 3);
}

TEST_F(WrapperTest, BodyCallbacksLogTheirTextAsOneEntry) {
  Script(frame::kNotSpam);
  for (Callback c : {Callback::NoHtml, Callback::Body, Callback::Scanned}) {
    double prob = 0;
    // The text contains a line break: it must stay inside one entry, which makes four entries in
    // all and not five.
    Call(c, 7, "line one\r\nline two", &prob);
    const auto texts = log.Texts();
    ASSERT_EQ(texts.size(), 4u) << NameOf(c);
    EXPECT_EQ(texts[0], kHyphens);
    EXPECT_EQ(texts[1], std::string(NameOf(c)) + "(id=7)");
    EXPECT_EQ(texts[2], "line one\r\nline two");
    EXPECT_TRUE(Matches(texts[3], std::string(NameOf(c)) + R"(\(id=7\) ends - time=\S+ - result=0)")) << texts[3];
  }
}

TEST_F(WrapperTest, HtmlFuncWritesNoEntries) {
  Script(frame::kSpam, 0.5);
  double prob = 0;
  // Even a spam result with a probability leaves no trace in the log for this callback, neither a
  // start nor an end entry.
  EXPECT_EQ(Call(Callback::Html, 7, "<p>x</p>", &prob), frame::kSpam);
  EXPECT_TRUE(log.entries.empty());
}

TEST_F(WrapperTest, EntriesFollowTheLogLevel) {
  Script(frame::kNotSpam);
  double prob = 0;
  log.Level = 3;
  // Level 3 leaves out the hyphens, the start entry and the text, which all belong to level 4.
  Call(Callback::Body, 1, "text", &prob);
  ASSERT_EQ(log.entries.size(), 1u) << "level 3: only the end entry";
  EXPECT_TRUE(Matches(log.entries[0].text, R"(IsSpamFunc\(id=1\) ends - .*)"));
  log.Level = 2;
  Call(Callback::Body, 1, "text", &prob);
  EXPECT_TRUE(log.entries.empty());
}

TEST_F(WrapperTest, ProbabilityIsShownWithTwoDecimalsWhenNotZero) {
  // Whether the probability is shown depends on the value itself and not on its rounded form:
  // 0.004 is not zero and appears as 0.00, while an exact 0.0 is left out.
  const struct {
    int32_t result;
    double probability;
    const char* tail;
  } cases[] = {
      {frame::kNotSpam, 0.0, " - result=0"},
      {frame::kSpam, 0.85, " - result=-1, probability=0.85"},
      {frame::kSpam, 1.0, " - result=-1, probability=1.00"},
      {frame::kNotSpam, 0.004, " - result=0, probability=0.00"},
  };
  for (const auto& c : cases) {
    Script(c.result, c.probability);
    double prob = 0;
    EXPECT_EQ(Call(Callback::Hdr, 2, nullptr, &prob), c.result);
    EXPECT_DOUBLE_EQ(prob, c.probability);
    const std::string& end = log.entries.back().text;
    // Only the tail is compared, because the time stands before it. The length is tested first,
    // since the subtraction is unsigned and would wrap around for an entry shorter than the tail.
    EXPECT_TRUE(end.size() > std::strlen(c.tail) &&
                end.compare(end.size() - std::strlen(c.tail), std::string::npos, c.tail) == 0)
        << end << " / " << c.probability;
  }
}

TEST_F(WrapperTest, MessageDoneFollowsTheCallbackTable) {
  // The header, HTML and no-HTML callbacks close the message only when they answer spam; the body
  // and scanned ones close it with either answer. No callback closes it twice.
  const struct {
    Callback callback;
    int32_t result;
    size_t messageDone;
  } cases[] = {
      {Callback::Hdr, frame::kNotSpam, 0},     {Callback::Hdr, frame::kSpam, 1},
      {Callback::Html, frame::kNotSpam, 0},    {Callback::Html, frame::kSpam, 1},
      {Callback::NoHtml, frame::kNotSpam, 0},  {Callback::NoHtml, frame::kSpam, 1},
      {Callback::Body, frame::kNotSpam, 1},    {Callback::Body, frame::kSpam, 1},
      {Callback::Scanned, frame::kNotSpam, 1}, {Callback::Scanned, frame::kSpam, 1},
  };
  for (const auto& c : cases) {
    Script(c.result, c.result == frame::kSpam ? 0.7 : 0.0);
    plugin.messageDoneIds.clear();
    double prob = 0;
    // One text serves all callbacks: the scanned one needs a whole message with headers, a blank
    // line and a body, and the others take it as it is.
    EXPECT_EQ(Call(c.callback, 11, "Subject: s\r\n\r\nbody\r\n", &prob), c.result) << NameOf(c.callback);
    EXPECT_EQ(plugin.messageDoneIds.size(), c.messageDone) << NameOf(c.callback) << " result " << c.result;
    for (int32_t id : plugin.messageDoneIds) EXPECT_EQ(id, 11);
  }
}

TEST_F(WrapperTest, ErrorInACheckIsLoggedAndAnswersNotSpam) {
  // The probability is written before the error is raised. The result falls back to 0, but the 0.9
  // already written stays and appears in the end entry.
  plugin.checkHeaders = [](int32_t, const torvane::HeaderRecord*, double& p) -> int32_t {
    p = 0.9;
    throw std::runtime_error("lookup failed");
  };
  // An int carries no message, so the log can only say "unknown error"; the wrapper has to catch
  // more than the standard exceptions.
  plugin.checkBody = [](int32_t, const std::string&, double&) -> int32_t { throw 42; };
  double prob = 0;
  EXPECT_EQ(Call(Callback::Hdr, 3, nullptr, &prob), 0);
  EXPECT_TRUE(log.Has(1, "Error: lookup failed"));
  EXPECT_TRUE(Matches(log.entries.back().text, R"(IsSpamFunc_HDR\(id=3\) ends - .* - result=0, probability=0.90)"));
  EXPECT_EQ(Call(Callback::Body, 3, "x", &prob), 0);
  EXPECT_TRUE(log.Has(1, "Error: unknown error"));
  // A failed check does not close the message.
  EXPECT_TRUE(plugin.messageDoneIds.empty());
}

TEST_F(WrapperTest, ErrorInMessageDoneKeepsTheSpamResult) {
  Script(frame::kSpam, 1.0);
  // The error comes after the verdict is known. It is logged, but must not turn a message already
  // judged as spam into one that is not.
  plugin.onMessageDone = [](int32_t) { throw std::runtime_error("cannot write settings"); };
  double prob = 0;
  EXPECT_EQ(Call(Callback::Hdr, 4, nullptr, &prob), frame::kSpam);
  EXPECT_TRUE(log.Has(1, "Error: cannot write settings"));
}

TEST_F(WrapperTest, BrokenLogDoesNotChangeTheAnswer) {
  Script(frame::kSpam, 0.85);
  // From here on the log itself raises errors. The answers must be the same as with a working log.
  log.failing = true;
  double prob = 0;
  for (Callback c : {Callback::Hdr, Callback::Html, Callback::NoHtml, Callback::Body})
    EXPECT_EQ(Call(c, 8, "text", &prob), frame::kSpam) << NameOf(c);
  // Also when the check fails and the error line cannot be written.
  plugin.checkBody = [](int32_t, const std::string&, double&) -> int32_t { throw std::runtime_error("x"); };
  EXPECT_EQ(Call(Callback::Body, 8, "text", &prob), 0);
  const torvane::PluginInfo& info = Info();
  // InitFunc and FreeFunc write entries too, and the release of the object must still happen: Done
  // is counted once even though no line could be written.
  EXPECT_EQ(info.InitFunc(), 0);
  info.FreeFunc();
  EXPECT_EQ(plugin.doneCalls, 1);
}

TEST_F(WrapperTest, MissingArgumentsOfTheHostAreSafe) {
  std::string seenText = "unset";
  // Both start with a value the callback would not pass, so the later comparisons show that the
  // checks really ran. The pointer is only compared, not followed.
  const torvane::HeaderRecord* seenFirst = reinterpret_cast<const torvane::HeaderRecord*>(1);
  plugin.checkBody = [&](int32_t, const std::string& text, double& p) {
    seenText = text;
    p = 0.5;  // written into the wrapper's own cell, not through null
    return frame::kSpam;
  };
  plugin.checkHeaders = [&](int32_t, const torvane::HeaderRecord* first, double&) {
    seenFirst = first;
    return frame::kNotSpam;
  };
  const torvane::PluginInfo& info = Info();
  // A missing text arrives at the check as an empty string, and without a place for the
  // probability the verdict is still returned.
  EXPECT_EQ(info.IsSpamFunc(1, nullptr, nullptr), frame::kSpam);
  EXPECT_EQ(seenText, "");
  // With no cell at all the check receives a null first record, as it would for an empty list.
  EXPECT_EQ(info.IsSpamFunc_HDR(1, nullptr, nullptr), 0);
  EXPECT_EQ(seenFirst, nullptr);
}

TEST_F(WrapperTest, InitFuncLogsVersionsAndAnswersInit) {
  // The fake host gives its numeric answer as a packed version; InitFunc must unpack it into the
  // 3.1.2 expected in the log.
  host.numericAnswer = static_cast<torvane::ServiceResult>(torvane::MakeVersion(3, 1, 2));
  plugin.Version = torvane::MakeVersion(0, 9, 0);
  plugin.initResult = 7;
  const torvane::PluginInfo& info = Info();
  log.entries.clear();
  // Only the increase counts, since entries written before InitFunc may have been flushed already.
  const int flushesBefore = log.flushes;
  EXPECT_EQ(info.InitFunc(), 7);
  const auto texts = log.Texts();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], "InitFunc()");
  EXPECT_TRUE(Matches(texts[1], R"(Torvane version      = 3\.1\.2 / \d+\.\d+\.\d+\.\d+)")) << texts[1];
  EXPECT_TRUE(Matches(texts[2], R"(Plugin version       = 0\.9\.0 / \d+\.\d+\.\d+\.\d+)")) << texts[2];
  EXPECT_EQ(texts[3], "Logging level        = Debug-Mode");
  EXPECT_EQ(texts.back(), "InitFunc() ends");
  EXPECT_GT(log.flushes, flushesBefore);
  EXPECT_FALSE(plugin.FileVersion.empty());
}

TEST_F(WrapperTest, InitFuncBelowLevelTwoAsksNoVersions) {
  log.Level = 1;
  const torvane::PluginInfo& info = Info();
  info.InitFunc();
  EXPECT_TRUE(log.entries.empty());
  // The version is needed only for the log, so at this level the host is not asked for it at all.
  EXPECT_TRUE(host.CallsOf(torvane::SERV_GETTORVANEVER).empty());
}

TEST_F(WrapperTest, InitFuncWithoutObjectShowsUnknownPluginVersion) {
  const torvane::PluginInfo& info = Info();
  // The object is taken away after the record was filled: the callbacks look for it at each call,
  // so the slots remain usable and InitFunc answers 0.
  frame::SpamPlugin = nullptr;
  log.entries.clear();
  EXPECT_EQ(info.InitFunc(), 0);
  EXPECT_TRUE(Matches(log.Texts()[2], R"(Plugin version       = unknown / .*)")) << log.Texts()[2];
}

TEST_F(WrapperTest, FreeFuncReleasesTheObjectAndTheFrameLeavesItAlone) {
  Script(frame::kSpam, 1.0);
  const torvane::PluginInfo& info = Info();
  log.entries.clear();
  info.FreeFunc();
  EXPECT_EQ(plugin.doneCalls, 1);
  // The outer parentheses keep the commas of the list from being taken as separate macro
  // arguments.
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"FreeFunc()", "FreeFunc() ends"}));
  // The object has released its lists: checks after FreeFunc do not reach it.
  double prob = 0;
  // The script would answer spam; the 0 and the empty list of checked bodies show that the object
  // was not asked.
  EXPECT_EQ(info.IsSpamFunc(1, "x", &prob), 0);
  EXPECT_TRUE(plugin.bodiesChecked.empty());
  // A second FreeFunc from the host must not release the object again, so the count stays at 1.
  info.FreeFunc();
  EXPECT_EQ(plugin.doneCalls, 1);
  info.ConfigFunc(5);
  EXPECT_EQ(plugin.configureCalls, 0);
}

TEST_F(WrapperTest, ConfigFuncPassesTheValueAndWritesNothing) {
  const torvane::PluginInfo& info = Info();
  log.entries.clear();
  // The value is handed on unchanged, and unlike InitFunc and FreeFunc this callback writes no
  // start or end entry.
  info.ConfigFunc(1234);
  EXPECT_EQ(plugin.configureCalls, 1);
  EXPECT_EQ(plugin.configureValue, 1234);
  EXPECT_TRUE(log.entries.empty());
}

}  // namespace
