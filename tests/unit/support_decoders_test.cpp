// The three escape decoders: the defined results, the NUL rule, agreement
// with a literal (slow) reading of the rules on random input, and hostile
// input that would take quadratic time in the literal reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>

#include "support/TextUtils.h"
#include "tests/testlib/ReferenceDecoders.h"

namespace {

using support::DecodeCharRefs;
using support::DecodeEqualsHex;
using support::DecodePercentHex;
using testlib::ReferenceCharRefs;
using testlib::ReferenceHex;

struct Case {
  std::string input, expected;
};

TEST(DecodeCharRefs, DefinedResults) {
  const Case cases[] = {
      {"&#65;&#66;", "AB"},
      {"&#x41;&#x42;", "AB"},
      {"&#X41;&#$42;&#0x43;", "ABC"},
      {"&#300;", "&#300;"},
      {"&#256;", "&#256;"},
      {"&#255;", "\xFF"},
      {"&#y41;", "&#y41;"},
      {"&#;", "&#;"},
      {"&# 65;", "A"},  // the conversion skips leading blanks
      {"&#+65;", "A"},
      {"a&#65b", "a&#65b"},
      {"&#65", "&#65"},
      {"plain text", "plain text"},
      {"", ""},
      // The decoded character can start a further reference.
      {"&#38;#65;", "A"},
      {"&#38;#38;#38;#66;", "B"},
      {"&#38;#x26;#35;", "#"},
      // Searching again starts at the decoded character, never before it.
      {"&#38;&#35;65;", "&#65;"},
      // A failed reference resumes after its ";", skipping what lay inside.
      {"&#&#65;", "&#&#65;"},
      {"&#z&#65;&#66;", "&#z&#65;B"},
      {"x&#65;y&#66;z", "xAyBz"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeCharRefs(c.input), c.expected) << c.input;
}

TEST(HexDecoders, DefinedResults) {
  const Case cases[] = {
      {"a%41b", "aAb"}, {"a%G1", "a%G1"}, {"a%4", "a\x04"},  // fewer digits at the end of the text
      {"%4G", "%4G"},                                        // both characters after the marker must be digits
      {"%", "%"},       {"%%41", "%A"},   {"%e9%E9", "\xE9\xE9"}, {"%41%42%43", "ABC"}, {"100%", "100%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodePercentHex(c.input), c.expected) << c.input;
    std::string equals = c.input, expected = c.expected;
    for (char& ch : equals) ch = ch == '%' ? '=' : ch;
    for (char& ch : expected) ch = ch == '%' ? '=' : ch;
    EXPECT_EQ(DecodeEqualsHex(equals), expected) << equals;
  }
  EXPECT_EQ(DecodeEqualsHex("=3D"), "=");
  // One pass: a decoded marker is not decoded again.
  EXPECT_EQ(DecodePercentHex("%2541"), "%41");
  EXPECT_EQ(DecodeEqualsHex("=3D41"), "=41");
  EXPECT_EQ(DecodeEqualsHex("a%41"), "a%41");
  EXPECT_EQ(DecodePercentHex("a=41"), "a=41");
}

// Regression: an escape of NUL used to produce a NUL character, and the
// message scan splits its text at a NUL, so one "=00" near the top of a
// message hid every later link from the check. Such escapes now stay.
TEST(Decoders, EscapesOfNulStayAsTheyStand) {
  const Case charRefs[] = {
      {"&#0;", "&#0;"},     {"&#x0;", "&#x0;"},   {"&#000;", "&#000;"},
      {"&#$00;", "&#$00;"}, {"&#38;#0;", "&#0;"}, {"a&#0;&#65;", "a&#0;A"},
  };
  for (const Case& c : charRefs) EXPECT_EQ(DecodeCharRefs(c.input), c.expected) << c.input;
  const Case hex[] = {{"%00", "%00"}, {"%0", "%0"}, {"x%00%41", "x%00A"}, {"%000", "%000"}};
  for (const Case& c : hex) EXPECT_EQ(DecodePercentHex(c.input), c.expected) << c.input;
  EXPECT_EQ(DecodeEqualsHex("=00http://listed.example/"), "=00http://listed.example/");
  for (const std::string& s : {DecodeCharRefs("&#0;"), DecodePercentHex("%00%0"), DecodeEqualsHex("=00=0")}) {
    EXPECT_EQ(s.find('\0'), std::string::npos);
  }
}

// A negative number names no character (taken as a byte, "&#-191;" would
// give "A"), so the reference stays.
TEST(DecodeCharRefs, NegativeNumbersStay) {
  for (const std::string s : {"&#-65;", "&#-191;", "&#$FFFFFFFF;", "&#xFFFFFF41;"})
    EXPECT_EQ(DecodeCharRefs(s), s) << s;
}

TEST(Decoders, AgreeWithTheLiteralRulesOnRandomInput) {
  std::mt19937 random(20240601);
  const std::string alphabet = "&&&###;;;%%==x$0123456789aAfFgG -";
  for (int round = 0; round < 20000; ++round) {
    std::string s(random() % 40, ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    ASSERT_EQ(DecodeCharRefs(s), ReferenceCharRefs(s)) << s;
    ASSERT_EQ(DecodePercentHex(s), ReferenceHex(s, '%')) << s;
    ASSERT_EQ(DecodeEqualsHex(s), ReferenceHex(s, '=')) << s;
  }
}

// The Try forms: nothing exactly when nothing decodes, and a decoded line
// break reported exactly when the result holds more CR and LF than the text.
TEST(Decoders, TryFormsTellWhatChanged) {
  std::mt19937 random(20261225);
  const std::string alphabet = "&#;%=0Dda\r\n x";
  const auto breaks = [](const std::string& t) { return std::count(t.begin(), t.end(), '\r') + std::count(t.begin(), t.end(), '\n'); };
  using Try = std::optional<std::string> (*)(std::string_view, bool*);
  using Plain = std::string (*)(std::string_view);
  const std::pair<Try, Plain> decoders[] = {{support::TryDecodeCharRefs, DecodeCharRefs},
                                            {support::TryDecodePercentHex, DecodePercentHex},
                                            {support::TryDecodeEqualsHex, DecodeEqualsHex}};
  for (int round = 0; round < 20000; ++round) {
    std::string s(random() % 24, ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    for (const auto& [tryDecode, decode] : decoders) {
      bool decodedBreak = true;
      const std::optional<std::string> got = tryDecode(s, &decodedBreak);
      const std::string expected = decode(s);
      ASSERT_EQ(got.has_value(), expected != s) << s;
      if (!got) continue;
      ASSERT_EQ(*got, expected) << s;
      ASSERT_EQ(decodedBreak, breaks(expected) > breaks(s)) << s;
    }
  }
}

TEST(Decoders, AgreeOnDecodedAmpersandChains) {
  // Random mixes of the pieces that make references grow out of decoded
  // characters.
  std::mt19937 random(7);
  const std::string pieces[] = {"&#38;", "#38;", "#65;", "&#", ";", "#", "&#x26;", "&#0;", "a", "#x3B;"};
  for (int round = 0; round < 5000; ++round) {
    std::string s;
    for (int k = random() % 12; k > 0; --k) s += pieces[random() % std::size(pieces)];
    ASSERT_EQ(DecodeCharRefs(s), ReferenceCharRefs(s)) << s;
  }
}

TEST(Decoders, HostileInputGivesTheDefinedResult) {
  const size_t n = 200000;
  std::string chain = "&#38;";
  for (size_t i = 0; i < n; ++i) chain += "#38;";
  chain += "#65;";
  EXPECT_EQ(DecodeCharRefs(chain), "A");

  std::string runs;
  for (size_t i = 0; i < n; ++i) runs += "&#";
  EXPECT_EQ(DecodeCharRefs(runs), runs);
  EXPECT_EQ(DecodeCharRefs(runs + ";"), runs + ";");
  EXPECT_EQ(DecodeCharRefs(runs + "65;"), runs + "65;");

  std::string unclosed;
  for (size_t i = 0; i < n; ++i) unclosed += "&#1";
  EXPECT_EQ(DecodeCharRefs(unclosed), unclosed);

  const std::string percents(n, '%'), equals(n, '=');
  EXPECT_EQ(DecodePercentHex(percents), percents);
  EXPECT_EQ(DecodeEqualsHex(equals), equals);
  EXPECT_EQ(DecodePercentHex(percents + "41"), std::string(n - 1, '%') + "A");
}

}  // namespace
