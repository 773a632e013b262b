// The user's regional settings: date-time texts read back what was written.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

#include "platform/CivilTime.h"
#include "platform/Locale.h"

namespace {

double At(int y, int mo, int d, int h, int mi, int s) {
  platform::CivilTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  return platform::EncodeCivil(t);
}

TEST(Locale, DateTimeTextsReadBackToTheSecond) {
  const double cases[] = {
      At(2006, 3, 14, 9, 5, 7),   At(1999, 12, 31, 23, 59, 59), At(2000, 2, 29, 0, 0, 0),
      At(2024, 7, 4, 12, 0, 0),   At(2024, 7, 4, 12, 30, 1),    At(2024, 7, 4, 0, 30, 1),
      At(2038, 1, 19, 3, 14, 8),  At(2099, 11, 30, 13, 1, 2),   At(1950, 1, 1, 1, 1, 1),
      At(1969, 6, 15, 22, 0, 0),  At(2150, 5, 5, 5, 5, 5),
  };
  for (const double t : cases) {
    const std::string text = platform::FormatLocalDateTime(t);
    ASSERT_FALSE(text.empty()) << t;
    double back = -1;
    ASSERT_TRUE(platform::ParseLocalDateTime(text, back)) << text;
    EXPECT_EQ(std::llround(back * 86400), std::llround(t * 86400)) << text;
  }
}

TEST(Locale, TextsThatAreNoDateTime) {
  const double now = At(2006, 3, 14, 9, 5, 7);
  const std::string good = platform::FormatLocalDateTime(now);
  for (const std::string& text : {std::string(), std::string("garbage"), std::string("1"), good + " trailing",
                                 good.substr(0, good.size() / 2)}) {
    double value = 42;
    EXPECT_FALSE(platform::ParseLocalDateTime(text, value)) << text;
    EXPECT_EQ(value, 42) << text;
  }
}

TEST(Locale, DecimalSeparatorAndUpperCase) {
  const char separator = platform::DecimalSeparator();
  EXPECT_TRUE(std::ispunct(static_cast<unsigned char>(separator))) << separator;
  EXPECT_EQ(platform::UpperChar('a'), 'A');
  EXPECT_EQ(platform::UpperChar('z'), 'Z');
  EXPECT_EQ(platform::UpperChar('Q'), 'Q');
  EXPECT_EQ(platform::UpperChar('1'), '1');
  EXPECT_EQ(platform::UpperChar('-'), '-');
}

}  // namespace
