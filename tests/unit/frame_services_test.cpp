// The host services: the records and parameter blocks the plug-in sends,
// reading the answers back within their buffers, the answers without a host,
// the text preparation of ReportFoundWords, and the message identifiers that
// the 16-bit parameter cannot carry.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "frame_TestSupport.h"

namespace {

using frametest::FakeHost;
using frametest::FrameTest;
using frametest::HostCall;

TEST_F(FrameTest, EveryRequestCarriesSizeNameAndZeroField) {
  // The arguments are code, wParam and lParam. The two values differ in size and sign, so an
  // exchange of the two would be noticed below.
  frame::CallHost(torvane::SERV_NOTRAINING, 12, -1);
  ASSERT_EQ(host.calls.size(), 1u);
  const HostCall& c = host.calls[0];
  // Compared with sizeof and not with 20, since the record grows with the pointer width.
  EXPECT_EQ(c.cbSize, static_cast<int32_t>(sizeof(torvane::ServiceRecord)));
  EXPECT_EQ(c.name, "Torvane");
  EXPECT_EQ(c.code, torvane::SERV_NOTRAINING);
  EXPECT_EQ(c.wParam, 12);
  EXPECT_EQ(c.zero, 0);
  EXPECT_EQ(c.lParam, -1);
}

TEST_F(FrameTest, TranslateStringSendsAClearedBufferOfFourTimesTheLength) {
  // Any source other than "Hello" is echoed, so a text damaged on its way to the host would show
  // in the result too.
  host.answer = [](const HostCall& c) { return c.source == "Hello" ? "Hallo" : c.source; };
  EXPECT_EQ(frame::TranslateString("Hello"), "Hallo");
  ASSERT_EQ(host.calls.size(), 1u);
  const HostCall& c = host.calls[0];
  EXPECT_EQ(c.code, torvane::SERV_TRANSLATESTRING);
  EXPECT_EQ(c.wParam, 0);
  EXPECT_EQ(c.blockZero, 0);
  EXPECT_EQ(c.source, "Hello");
  // Four bytes for each of the five characters of "Hello".
  EXPECT_EQ(c.bufferSize, 20);
  EXPECT_TRUE(c.bufferCleared);
}

TEST_F(FrameTest, BlankTextsAreNotSentForTranslation) {
  // Empty, only spaces, and only tabs and line breaks: each comes back unchanged, and the host is
  // not asked.
  for (const std::string& text : {std::string(), std::string("   "), std::string("\t\r\n ")}) {
    EXPECT_EQ(frame::TranslateString(text), text);
  }
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(FrameTest, AnswersAreReadBackNoFurtherThanTheBuffer) {
  // A host that fills every byte and writes no NUL.
  host.fillWithoutNul = true;
  // The answer's own length does not matter here. Without a NUL the frame must stop at the size it
  // announced, so each result is as long as its buffer.
  host.answer = [](const HostCall&) { return std::string("abcdefgh"); };
  EXPECT_EQ(frame::TranslateString("xy").size(), 8u);       // 4 x 2
  EXPECT_EQ(frame::GetPlainText("xyz", false).size(), 6u);  // 2 x 3
  // 4 x 1: a header value gets four bytes per source byte, as a translation does.
  EXPECT_EQ(frame::MimeDecode("x", torvane::kMimeHeaderValue).size(), 4u);
}

TEST_F(FrameTest, EveryCallGetsAClearedBufferWhateverTheCallBeforeLeftInIt) {
  // The buffer's memory may serve call after call: what a host wrote into
  // it, answer, no NUL or bytes past its NUL, must not show in the next.
  enum class Writes { Answer, AllWithoutNul, PastItsNul };
  struct Case {
    const char* name;
    int32_t code;
    size_t sourceLength;
    Writes writes;
  };
  // The order matters. The first case uses a buffer of 2 x 300 = 600 bytes and the second only 14,
  // so leftovers of a long answer would lie inside the short buffer; the cases that write no NUL
  // or write past it are followed by others for the same reason. The 800 bytes of the larger plain
  // text exceed what any case before it needed.
  const Case cases[] = {
      {"long plain text", torvane::SERV_GETPLAINTEXT, 300, Writes::Answer},
      {"short plain text", torvane::SERV_GETPLAINTEXT, 7, Writes::Answer},
      {"plain text, no NUL", torvane::SERV_GETPLAINTEXT, 40, Writes::AllWithoutNul},
      {"header value", torvane::SERV_MIMEDECODE, 30, Writes::Answer},
      {"translation past its NUL", torvane::SERV_TRANSLATESTRING, 50, Writes::PastItsNul},
      {"plain text past its NUL", torvane::SERV_GETPLAINTEXT, 60, Writes::PastItsNul},
      {"larger plain text", torvane::SERV_GETPLAINTEXT, 400, Writes::Answer},
      {"header value after all", torvane::SERV_MIMEDECODE, 120, Writes::Answer},
  };
  // Half the source always fits into the buffer with its NUL, so an ordinary answer is never cut
  // and its length is known: 300 gives 150.
  host.answer = [](const HostCall& c) { return c.source.substr(0, c.source.size() / 2); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.calls.clear();
    // Both switches are set anew in each round, so that one case's way of writing does not carry
    // over into the next.
    host.fillWithoutNul = c.writes == Writes::AllWithoutNul;
    host.scribbleAfterNul = c.writes == Writes::PastItsNul;
    const std::string source(c.sourceLength, 'a');
    std::string answer;
    if (c.code == torvane::SERV_GETPLAINTEXT) answer = frame::GetPlainText(source, false);
    if (c.code == torvane::SERV_MIMEDECODE) answer = frame::MimeDecode(source, torvane::kMimeHeaderValue);
    if (c.code == torvane::SERV_TRANSLATESTRING) answer = frame::TranslateString(source);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_TRUE(host.calls[0].bufferCleared);
    // Plain text has two bytes per source byte, the other two services four. Without a NUL the
    // whole buffer comes back, 2 x 40 = 80 characters; otherwise, even with bytes written past the
    // NUL, only half the source length.
    const size_t factor = c.code == torvane::SERV_GETPLAINTEXT ? 2 : 4;
    EXPECT_EQ(answer.size(), c.writes == Writes::AllWithoutNul ? factor * c.sourceLength : c.sourceLength / 2);
  }
  // And once more after all of them, the smallest.
  host.calls.clear();
  host.fillWithoutNul = host.scribbleAfterNul = false;
  // A buffer of 2 x 2 = 4 bytes, and half of "ab" is "a"; anything left over from the larger calls
  // would sit right behind it.
  EXPECT_EQ(frame::GetPlainText("ab", false), "a");
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_TRUE(host.calls[0].bufferCleared);
}

TEST_F(FrameTest, AnswersLongerThanTheBufferAreCutByTheHost) {
  // A hundred characters cannot fit into the 2 x 2 bytes offered. The fake host cuts its answer
  // and still ends it with a NUL, so the frame reads the shortened text as an ordinary answer.
  host.answer = [](const HostCall&) { return std::string(100, 'z'); };
  EXPECT_EQ(frame::GetPlainText("ab", true), std::string(3, 'z'));  // 4 bytes: 3 and the NUL
}

TEST_F(FrameTest, GetPlainTextOfAGivenAwayTextAnswersAsForAKeptOne) {
  // The answer takes over the given text's memory when it fits there: the
  // host must still see the whole source, and answers shorter or longer
  // than the source must come back whole.
  const std::string source = "line one\r\nline two http://www.example.org/\r\n";
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> answer;
  };
  // The source has 44 characters, so the buffer has 88 bytes. The longer answer has 44 + 43 = 87
  // characters and, with its NUL, fills the buffer to the last byte.
  const Case cases[] = {
      {"same", [](const std::string& s) { return s; }},
      {"shorter", [](const std::string& s) { return s.substr(0, 5); }},
      {"longer", [](const std::string& s) { return s + s.substr(0, s.size() - 1); }},
      {"empty", [](const std::string&) { return std::string(); }},
  };
  for (const Case& c : cases) {
    host.calls.clear();
    host.answer = [&](const HostCall& call) { return c.answer(call.source); };
    // Each case gives away a fresh copy, because a moved-from string has no dependable content;
    // the untouched source remains for the comparisons.
    std::string given = source;
    EXPECT_EQ(frame::GetPlainText(std::move(given), false), c.answer(source)) << c.name;
    ASSERT_EQ(host.calls.size(), 1u) << c.name;
    EXPECT_EQ(host.calls[0].source, source) << c.name;
    EXPECT_EQ(host.calls[0].bufferSize, static_cast<int32_t>(2 * source.size())) << c.name;
    EXPECT_TRUE(host.calls[0].bufferCleared) << c.name;
  }
}

TEST_F(FrameTest, GetPlainTextBlock) {
  host.answer = [](const HostCall& c) { return "plain:" + c.source; };
  // The source has 11 characters, so the buffer has 22 bytes, enough for the 17 characters of the
  // answer and its NUL.
  EXPECT_EQ(frame::GetPlainText("<b>bold</b>", true), "plain:<b>bold</b>");
  EXPECT_EQ(frame::GetPlainText("<b>bold</b>", false), "plain:<b>bold</b>");
  // Calls are kept in the order they were made: index 0 is the one with conversion, index 1 the
  // one without.
  const auto calls = host.CallsOf(torvane::SERV_GETPLAINTEXT);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].bufferSize, 22);
  EXPECT_TRUE(calls[0].bufferCleared);
  EXPECT_EQ(calls[0].convert, -1);  // all bits set
  EXPECT_EQ(calls[1].convert, 0);
}

TEST_F(FrameTest, MimeDecodeBlock) {
  // The answer depends on the kind, so a kind lost on the way would show in the result as well as
  // in the block.
  host.answer = [](const HostCall& c) { return c.kind == torvane::kMimeHeaderValue ? "subject" : "body"; };
  EXPECT_EQ(frame::MimeDecode("=?us-ascii?Q?subject?=", torvane::kMimeHeaderValue), "subject");
  EXPECT_EQ(frame::MimeDecode("Ym9keQ==", torvane::kMimeBase64Body), "body");
  const auto calls = host.CallsOf(torvane::SERV_MIMEDECODE);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, 4);
  EXPECT_EQ(calls[1].kind, 1);
  // The encoded subject is 22 characters long and gets four bytes for each.
  EXPECT_EQ(calls[0].bufferSize, 4 * 22);
  EXPECT_EQ(calls[0].zero2, 0);
  EXPECT_EQ(calls[0].blockZero, 0);
  EXPECT_TRUE(calls[0].bufferCleared);
}

TEST_F(FrameTest, EmptySourceGetsNullBufferAndEmptyResult) {
  // The host has an answer ready, but with a null buffer there is nowhere to put it, and the
  // result must stay empty whatever the host would say.
  host.answer = [](const HostCall&) { return std::string("should not be read"); };
  EXPECT_EQ(frame::GetPlainText("", true), "");
  EXPECT_EQ(frame::MimeDecode("", torvane::kMimeBase64Body), "");
  // Unlike a blank text for translation, an empty source is still sent to the host: one call for
  // each of the two services.
  ASSERT_EQ(host.calls.size(), 2u);
  for (const HostCall& c : host.calls) {
    EXPECT_TRUE(c.bufferNull);
    EXPECT_EQ(c.bufferSize, 0);
  }
}

TEST_F(FrameTest, WithoutHostServiceNothingFails) {
  frame::HostService = nullptr;
  // Translation falls back on its own input, so the caller still has a text to show. The decoding
  // services have no such fallback and answer with an empty string, the numeric ones with 0.
  EXPECT_EQ(frame::TranslateString("Hello"), "Hello");
  EXPECT_EQ(frame::GetPlainText("text", true), "");
  EXPECT_EQ(frame::MimeDecode("text", torvane::kMimeHeaderValue), "");
  EXPECT_EQ(frame::GetHostVersion(), 0u);
  EXPECT_EQ(frame::NoTraining(1, -1), 0);
  EXPECT_EQ(frame::CallHost(torvane::SERV_GETTORVANEVER, 0, 0), 0);
  // These two return nothing; they only have to come back without a host to call.
  frame::ReportFoundWords(1, "reason");
  frame::TranslateWindow(1);
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(FrameTest, ReportFoundWordsPreparesTheText) {
  // A tab becomes a space, and a CR LF pair becomes one space, not two. A trailing space is kept,
  // while a text of nothing but white space is not sent at all. Capitalising looks at the first
  // character only: "\tlisted" starts with a space after the replacement, so its l stays small.
  const struct {
    const char* text;
    bool capitalise;
    const char* sent;  // null: nothing sent
  } cases[] = {
      {"", false, nullptr},
      {" \r\n\t \r\n", false, nullptr},
      {"a\tb\r\nc", false, "a b c"},
      {"listed by bl.example", false, "listed by bl.example"},
      {"listed by bl.example", true, "Listed by bl.example"},
      {"\tlisted", true, " listed"},
      {"line\r\n", false, "line "},
  };
  for (const auto& c : cases) {
    host.calls.clear();
    frame::ReportFoundWords(33, c.text, c.capitalise);
    const auto calls = host.CallsOf(torvane::SERV_FOUNDSPAMWORDS);
    // With no text expected, the check ends here, as there is no call whose fields could be read.
    if (!c.sent) {
      EXPECT_TRUE(calls.empty()) << '"' << c.text << '"';
      continue;
    }
    ASSERT_EQ(calls.size(), 1u) << c.text;
    EXPECT_EQ(calls[0].text, c.sent) << c.text;
    EXPECT_EQ(calls[0].wParam, 33);
  }
}

// Regression: an identifier the 16-bit parameter cannot carry used to raise a
// range error, which turned every spam verdict into "not spam" once the
// host's identifiers passed 32767 and skipped the message's clean-up.
TEST_F(FrameTest, IdentifiersOutsideTheSixteenBitRangeAreNotSent) {
  // An answer other than 0 tells a request that reached the host from one that was held back,
  // which answers 0.
  host.numericAnswer = 5;
  const struct {
    int32_t id;
    bool sent;
  } cases[] = {{0, true}, {32767, true}, {32768, false}, {100000, false}, {-1, false}, {INT32_MIN, false}};
  // 32767 is the last value that is sent and 32768 the first that is not. Negative identifiers are
  // held back too, although -1 would fit into 16 signed bits.
  for (const auto& c : cases) {
    host.calls.clear();
    // Both records are emptied for each identifier, so the counts and log lines below belong to
    // this one alone.
    log.entries.clear();
    frame::ReportFoundWords(c.id, "reason");
    const int32_t answer = frame::NoTraining(c.id, -1);
    // Each identifier goes through two services, so either both calls arrive or none.
    EXPECT_EQ(host.calls.size(), c.sent ? 2u : 0u) << c.id;
    EXPECT_EQ(answer, c.sent ? 5 : 0) << c.id;
    if (c.sent) {
      EXPECT_EQ(host.calls[0].wParam, static_cast<int16_t>(c.id));
      EXPECT_TRUE(log.entries.empty());
    } else {
      const std::string id = std::to_string(c.id);
      EXPECT_TRUE(log.Has(1, "ReportFoundWords(id=" + id + "): message id outside 0..32767, not sent to the host"));
      EXPECT_TRUE(log.Has(1, "NoTraining(id=" + id + "): message id outside 0..32767, not sent to the host"));
    }
  }
}

TEST_F(FrameTest, SpamVerdictStandsForALargeIdentifier) {
  plugin.headersDone = [](int32_t, double& p, std::string& found) {
    p = 0.9;
    found = "listed by bl.example";
    return true;
  };
  frametest::HeaderList fields{{"Received", "from x"}};
  double prob = 0;
  // 40000 is too large for the 16-bit parameter. Only the report of the reason is dropped: the
  // verdict, the probability and MessageDone, which gets the full 32-bit identifier, are
  // unaffected.
  EXPECT_EQ(GetSpamCheckPluginInfo()->IsSpamFunc_HDR(40000, fields.Cell(), &prob), frame::kSpam);
  EXPECT_DOUBLE_EQ(prob, 0.9);
  EXPECT_EQ(plugin.messageDoneIds, std::vector<int32_t>{40000});
  EXPECT_TRUE(host.CallsOf(torvane::SERV_FOUNDSPAMWORDS).empty());
  // Searching backwards from position 0 can only match at the very start, so this rejects lines
  // that begin with "Error:" and leaves other lines, such as the notice about the identifier,
  // alone.
  for (const auto& e : log.entries) EXPECT_NE(e.text.rfind("Error:", 0), 0u) << e.text;
  // The same message with a small identifier reports its reason, capitalised.
  EXPECT_EQ(GetSpamCheckPluginInfo()->IsSpamFunc_HDR(400, fields.Cell(), &prob), frame::kSpam);
  // The calls were not cleared in between. The first message sent no report, so the single one
  // found here belongs to identifier 400.
  const auto reports = host.CallsOf(torvane::SERV_FOUNDSPAMWORDS);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "Listed by bl.example");
}

TEST(FrameFormat, TextsFromTranslationsFillOnlyTheirPlaceholders) {
  // Only %s takes a text and %% becomes a single percent sign; %d, %n, %x and a lone % at the end
  // are copied as they are, so a faulty translation cannot make the formatter read arguments that
  // do not exist. A %s with no text left becomes empty, and texts left over are ignored.
  const struct {
    const char* format;
    const char* result;
  } cases[] = {
      {"Mail from: %s; subject: %s", "Mail from: a@b; subject: Hi"},
      {"%s %s %s", "a@b Hi "},
      {"%d %n %x %s", "%d %n %x a@b"},
      {"100%% %s", "100% a@b"},
      {"trailing %", "trailing %"},
  };
  for (const auto& c : cases) EXPECT_EQ(frame::FormatTexts(c.format, {"a@b", "Hi"}), c.result) << c.format;
}

TEST(FrameFormat, Versions) {
  EXPECT_EQ(torvane::MakeVersion(1, 2, 3), 0x010203u);
  EXPECT_EQ(frame::FormatVersion(torvane::MakeVersion(0, 9, 8)), "0.9.8");
  // The top byte is not part of the version and is left out: 0xFF010203 reads as 1.2.3.
  EXPECT_EQ(frame::FormatVersion(0xFF010203u), "1.2.3");
  EXPECT_EQ(frame::FormatVersion(torvane::MakeVersion(255, 255, 255)), "255.255.255");
}

}  // namespace
