// The shared ASCII rules: letter case and the bounded decimal readers that
// the port, address, date and number parsers are built on.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/Ascii.h"

namespace {

using platform::kAnyDigits;

TEST(Ascii, LowerCaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ(platform::LowerAscii(std::string_view("MiXeD-Case 09 @[`{")), "mixed-case 09 @[`{");
  const std::string high = "\xC4\xD6\xDC\xC9";  // Latin-1 capitals stay as they are
  EXPECT_EQ(platform::LowerAscii(std::string_view(high)), high);
}

struct DecimalCase {
  std::string text;
  size_t start;
  size_t maxDigits;
  uint64_t maxValue;
  bool ok;
  uint64_t value;  // when ok
  size_t end;      // pos afterwards (start when it fails)
};

TEST(Ascii, ReadDecimalStopsAtItsBounds) {
  const uint64_t max64 = std::numeric_limits<uint64_t>::max();
  const DecimalCase cases[] = {
      {"255", 0, 3, 255, true, 255, 3},
      {"256", 0, 3, 255, false, 0, 0},    // one past the value bound
      {"1234", 0, 3, 999, true, 123, 3},  // the digit bound stops the run
      {"12.7", 0, 3, 255, true, 12, 2},   // a non-digit ends it
      {"x12", 1, 3, 255, true, 12, 3},    // from the given position
      {"", 0, 3, 255, false, 0, 0},       // nothing to read
      {"abc", 0, 3, 255, false, 0, 0},
      {"000000000000000065535", 0, kAnyDigits, 65535, true, 65535, 21},
      {"65536", 0, kAnyDigits, 65535, false, 0, 0},
      {"9", 0, kAnyDigits, 5, false, 0, 0},  // a first digit already past the bound
      {"18446744073709551615", 0, kAnyDigits, max64, true, max64, 20},
      {"18446744073709551616", 0, kAnyDigits, max64, false, 0, 0},  // would wrap around
      {"99999999999999999999999", 0, kAnyDigits, max64, false, 0, 0},
  };
  for (const DecimalCase& c : cases) {
    size_t pos = c.start;
    uint64_t value = 77;
    EXPECT_EQ(platform::ReadDecimal(c.text, pos, c.maxDigits, c.maxValue, value), c.ok) << c.text;
    EXPECT_EQ(pos, c.end) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 77) << c.text;
  }
}

TEST(Ascii, ParseDecimalWantsTheWholeText) {
  uint64_t value = 0;
  EXPECT_TRUE(platform::ParseDecimal("53", 5, 65535, value));
  EXPECT_EQ(value, 53u);
  EXPECT_FALSE(platform::ParseDecimal("53 ", 5, 65535, value));
  EXPECT_FALSE(platform::ParseDecimal("123456", 5, 999999, value));  // six digits, five allowed
}

TEST(Ascii, ParseSignedDecimalTakesOneSignAndBothBounds) {
  const int64_t min64 = std::numeric_limits<int64_t>::min();
  const int64_t max64 = std::numeric_limits<int64_t>::max();
  struct Case {
    std::string text;
    size_t maxDigits;
    int64_t minValue, maxValue;
    bool ok;
    int64_t value;
  };
  const Case cases[] = {
      {"42", 10, -100, 100, true, 42},
      {"+42", 10, -100, 100, true, 42},
      {"-42", 10, -100, 100, true, -42},
      {"-0", 10, -100, 100, true, 0},
      {"-2147483648", kAnyDigits, INT32_MIN, INT32_MAX, true, INT32_MIN},  // the bounds differ by sign
      {"2147483648", kAnyDigits, INT32_MIN, INT32_MAX, false, 0},
      {"-2147483649", kAnyDigits, INT32_MIN, INT32_MAX, false, 0},
      {"-9223372036854775808", kAnyDigits, min64, max64, true, min64},
      {"9223372036854775808", kAnyDigits, min64, max64, false, 0},
      {"-1", 10, 0, 100, false, 0},  // no negative value allowed
      {"12345678901", 10, min64, max64, false, 0},  // eleven digits, ten allowed
      {"-1234567890", 10, min64, max64, true, -1234567890},  // the sign is no digit
      {"", 10, -100, 100, false, 0},
      {"-", 10, -100, 100, false, 0},
      {"+-1", 10, -100, 100, false, 0},
      {" 1", 10, -100, 100, false, 0},  // blanks are the caller's to trim
      {"1 ", 10, -100, 100, false, 0},
      {"0x10", 10, -100, 100, false, 0},
  };
  for (const Case& c : cases) {
    int64_t value = 77;
    EXPECT_EQ(platform::ParseSignedDecimal(c.text, c.maxDigits, c.minValue, c.maxValue, value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 77) << c.text;
  }
}

TEST(Ascii, OneLineTextJoinsLinesAndTrimsTheEnds) {
  struct Case {
    const char* text;
    const char* oneLine;
  };
  const Case cases[] = {
      {"The system cannot find the file specified.\r\n", "The system cannot find the file specified."},
      {"Socket Error # 10055\r\nNo buffer space available.", "Socket Error # 10055 No buffer space available."},
      {"First line. \r\n  Second line.\r\n", "First line. Second line."},  // blanks around a break are one
      {"a\n\n\nb", "a b"},
      {"a\rb", "a b"},
      {"two  blanks\tand a tab stay", "two  blanks\tand a tab stay"},
      {" \t\r\n", ""},
      {"\r\nlead", "lead"},
      {"", ""},
      {"\xC4\r\n\xD6", "\xC4 \xD6"},  // bytes outside ASCII are kept
  };
  for (const Case& c : cases) EXPECT_EQ(platform::OneLineText(c.text), c.oneLine) << c.text;
}

}  // namespace
