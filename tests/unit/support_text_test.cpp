// The small text functions and the one integer conversion.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "platform/Files.h"
#include "support/TextUtils.h"
#include "tests/testlib/TestPaths.h"

namespace {

using support::PadLeftWith;
using support::PadRightWith;

// Pins down the exact rules of the text helpers, mostly with tables of input and expected output.
// The tests share no state and can run in any order. Several rules recur: positions and word
// numbers count from 1, trimming removes codes up to 32 and nothing else, and changing case leaves
// bytes above 127 alone. The last group works with files in a temporary folder, because there the
// result depends on how a name is spelled on disk.
struct PadCase {
  std::string text;
  char fill;
  int width;
  bool cut;
  std::string right, left;
};

TEST(TextUtils, Padding) {
  // The cut flag matters only when the text is longer than the width. Padding on the right then
  // keeps the first characters and padding on the left the last ones, so "abcdef" at 4 gives
  // "abcd" or "cdef". A width of zero or less leaves nothing with cutting and the whole text
  // without it.
  const PadCase cases[] = {
      {"abc", '*', 5, true, "abc**", "**abc"},
      {"abc", '*', 5, false, "abc**", "**abc"},
      {"abcdef", '*', 4, true, "abcd", "cdef"},
      {"abcdef", '*', 4, false, "abcdef", "abcdef"},
      {"abc", '*', 3, true, "abc", "abc"},
      {"", '-', 2, true, "--", "--"},
      {"abc", '*', 0, true, "", ""},
      {"abc", '*', 0, false, "abc", "abc"},
      {"abc", '*', -3, true, "", ""},
  };
  for (const PadCase& c : cases) {
    EXPECT_EQ(PadRightWith(c.text, c.fill, c.width, c.cut), c.right) << c.text << " " << c.width << " " << c.cut;
    EXPECT_EQ(PadLeftWith(c.text, c.fill, c.width, c.cut), c.left) << c.text << " " << c.width << " " << c.cut;
  }
  // The blank versions take no flag and always cut to the width.
  EXPECT_EQ(support::PadLeftBlank("abcdef", 4), "cdef");
  EXPECT_EQ(support::PadLeftBlank("ab", 4), "  ab");
  EXPECT_EQ(support::PadRightBlank("abcdef", 4), "abcd");
  EXPECT_EQ(support::PadRightBlank("ab", 4), "ab  ");
}

TEST(TextUtils, TranslateChars) {
  // Tabs and line feeds become blanks, carriage returns are deleted.
  EXPECT_EQ(support::TranslateChars("a\tb\r\nc", "\t\n\r", "  "), "a b c");
  // One pass: a replacement is not translated again.
  EXPECT_EQ(support::TranslateChars("abab", "ab", "ba"), "baba");
  // The first occurrence in the from-set counts.
  EXPECT_EQ(support::TranslateChars("a", "aa", "xy"), "x");
  // With an empty from-set nothing matches, and surplus characters in the to-set are ignored.
  EXPECT_EQ(support::TranslateChars("abc", "", "xyz"), "abc");
  EXPECT_EQ(support::TranslateChars("", "a", "b"), "");
  EXPECT_EQ(support::TranslateChars("a\xE9z", "\xE9", "e"), "aez");
}

TEST(TextUtils, TranslateCharsRejectsCharacterBeyondPosition255) {
  // Puts "b" at position 256, one past the limit. The error comes only when the text contains that
  // character; a long from-set alone is accepted, as the "xax" call shows.
  const std::string fromSet = std::string(255, 'a') + "b";
  EXPECT_THROW(support::TranslateChars("xbx", fromSet, ""), std::out_of_range);
  // Characters found within the first 255 positions are fine.
  EXPECT_EQ(support::TranslateChars("xax", fromSet, "A"), "xAx");
}

TEST(TextUtils, WordAt) {
  // Runs of separators count as one, and leading ones are skipped. Codes up to 32 and code 160
  // separate words. A word number below 1 or past the last word gives an empty text.
  struct Case {
    std::string text;
    int n;
    std::string word;
  } cases[] = {
      {"one  two three", 1, "one"},
      {"one  two three", 2, "two"},
      {"one  two three", 3, "three"},
      {"one  two three", 4, ""},
      {"one  two three", 0, ""},
      {"one  two three", -1, ""},
      {"  lead\ttab\x01"
       "ctl",
       2, "tab"},
      {"  lead\ttab\x01"
       "ctl",
       3, "ctl"},
      {"one\xA0two", 2, "two"},
      {"", 1, ""},
      {"   ", 1, ""},
      {"caf\xE9 x", 1, "caf\xE9"},  // codes above 127 other than 160 belong to words
  };
  for (const Case& c : cases) EXPECT_EQ(support::WordAt(c.text, c.n), c.word) << c.text << " #" << c.n;
}

TEST(TextUtils, FindFrom) {
  // Positions count from 1, so 0 is free to mean "not found". The start itself is included: from
  // 2, the ";" at 2 is found. Looking for "bc" in "abcbc" from 3 passes over the match that begins
  // at 2 and gives 4. A start of 0 or past the end, or an empty search text, gives 0.
  struct Case {
    std::string sub, text;
    size_t start, pos;
  } cases[] = {
      {";", "a;b;c", 3, 4}, {";", "a;b;c", 1, 2}, {";", "a;b;c", 2, 2}, {";", "a;b;c", 5, 0},  {";", "a;b;c", 0, 0},
      {";", "a;b;c", 9, 0}, {"", "abc", 1, 0},    {"a", "", 1, 0},      {"bc", "abcbc", 3, 4}, {"abcd", "abc", 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(support::FindFrom(c.sub, c.text, c.start), c.pos) << c.sub << " in " << c.text << " from " << c.start;
  }
}

TEST(TextUtils, ToInteger) {
  // Decimal numbers may have leading blanks and one sign; the hex forms with "$", "x" or "0x" take
  // no sign. The whole text must be used up, so a trailing blank is refused. Values beyond 32 bits
  // give no result instead of wrapping. For hex the value counts, not the number of digits:
  // sixteen digits with leading zeros pass, while "$100000000" needs a 33rd bit and fails.
  struct Case {
    std::string text;
    std::optional<int32_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"   42", 42},
      {"+42", 42},
      {"-42", -42},
      {"00012", 12},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$1F", 31},
      {"x1f", 31},
      {"X1F", 31},
      {"0x1F", 31},
      {"0X1f", 31},
      {"  $ff", 255},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},  // eight hex digits fill the 32 bits
      {"$0000000000000041", 65},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"42 ", std::nullopt},
      {"4 2", std::nullopt},
      {"\t42", std::nullopt},  // only blanks are skipped
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"-$1", std::nullopt},
      {"-0x1", std::nullopt},
      {"$1G", std::nullopt},
      {"1e3", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"$100000000", std::nullopt},
      {"#65", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(support::ToInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextUtils, TrimAndCase) {
  EXPECT_EQ(support::Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(support::TrimLeft("  a "), "a ");
  EXPECT_EQ(support::TrimRight("  a \x01"), "  a");
  EXPECT_EQ(support::Trim("\xA0"
                          "a"),
            "\xA0"
            "a");  // only codes up to 32
  EXPECT_EQ(support::Trim("   "), "");
  EXPECT_EQ(support::TrimView(" \t a b \r\n"), "a b");
  EXPECT_TRUE(support::TrimView("\x01 ").empty());
  // Only the letters A to Z change; the byte C9 stays as it is, whatever the locale makes of it.
  EXPECT_EQ(support::LowerCase("AbC-\xC9"), "abc-\xC9");
  EXPECT_EQ(support::UpperCase("aBc-\xE9"), "ABC-\xE9");
  EXPECT_TRUE(support::SameText("Sconce.INI", "sconce.ini"));
  EXPECT_FALSE(support::SameText("abc", "abd"));
  EXPECT_FALSE(support::SameText("abc", "abcd"));
  EXPECT_EQ(support::CompareText("abc", "ABC"), 0);
  EXPECT_LT(support::CompareText("abc", "ABD"), 0);
  EXPECT_GT(support::CompareText("b", "A"), 0);
  // When one text is the beginning of the other, the shorter one sorts first.
  EXPECT_LT(support::CompareText("ab", "abc"), 0);
  // Letters compare as upper case, so "_" sorts after letters.
  EXPECT_LT(support::CompareText("a", "_"), 0);
  EXPECT_TRUE(support::Contains("received: from", "ved"));
  // Unlike SameText and CompareText, Contains distinguishes upper and lower case.
  EXPECT_FALSE(support::Contains("received", "VED"));
  EXPECT_TRUE(support::StartsWith("delete.Main", "delete."));
  // A text shorter than the prefix is simply no match.
  EXPECT_FALSE(support::StartsWith("del", "delete."));
}

TEST(TextUtils, SplitLines) {
  using Lines = std::vector<std::string_view>;
  struct Case {
    // The resulting lines are views, so the text they were split from must outlive them.
    std::string_view text;
    Lines lines;
  };
  // CR LF is taken as one break before CR and LF are tried alone, so "a\r\r\nb" holds two breaks
  // with one empty line between them. The explicit length of 5 in the last row carries the zero
  // byte into the view; it is an ordinary character, not an end.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},  // a break at the end adds no line
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"\n\r\n\r", {"", "", ""}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two breaks
      {"a\r\r\nb\r\n\r\n", {"a", "", "b", ""}},
      {std::string_view("a\0b\nc", 5), {std::string_view("a\0b", 3), "c"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(support::SplitLines(c.text), c.lines) << testing::PrintToString(std::string(c.text));
}

// Each test gets a new folder, so a file made by one cannot influence the spelling found by
// another.
class DiskFileNameTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.path() + platform::kPathSeparator + name; }
  // The stream is a temporary and closes at once, so the file exists when the next line looks for
  // it.
  void Touch(const std::string& name) const { std::ofstream(Path(name)) << "x"; }
  testlib::TempDir dir_;
};

TEST_F(DiskFileNameTest, TakesTheDiskSpellingOfTheName) {
  Touch("Sconce.DLL");
  // The name comes from the disk, not from the caller: "sconce" and "SCONCE" both give "Sconce".
  // The new extension is used exactly as passed.
  EXPECT_EQ(support::DiskFileNameWithExt(Path("sconce.dll"), ".log"), Path("Sconce.log"));
  EXPECT_EQ(support::DiskFileNameWithExt(Path("SCONCE.dll"), ".ini"), Path("Sconce.ini"));
}

TEST_F(DiskFileNameTest, MissingFileKeepsItsName) {
  EXPECT_EQ(support::DiskFileNameWithExt(Path("Missing.dll"), ".log"), Path("Missing.log"));
  EXPECT_EQ(support::DiskFileNameWithExt(Path("noext"), ".log"), Path("noext.log"));
  // Only the part after the last dot is replaced.
  EXPECT_EQ(support::DiskFileNameWithExt(Path("two.dots.dll"), ".log"), Path("two.dots.log"));
  // An empty name is accepted and leaves just the extension.
  EXPECT_EQ(support::DiskFileNameWithExt("", ".log"), ".log");
}

TEST_F(DiskFileNameTest, DotInFolderIsNoExtension) {
  // The only dot stands before the path separator. Taking it for an extension would cut the path
  // down to "a.log" and lose the file name.
  const std::string folder = std::string("a.b") + platform::kPathSeparator + "name";
  EXPECT_EQ(support::DiskFileNameWithExt(folder, ".log"), folder + ".log");
}

}  // namespace
