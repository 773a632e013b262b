// The user's regional settings: date-time texts read back what was written.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <langinfo.h>
#include <locale.h>
#endif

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

// Whether the user's short date writes the year with two digits.
bool ShortDateHasTwoDigitYear() {
#if defined(_WIN32)
  char picture[128] = {};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, picture, sizeof picture) <= 1) return false;
  const std::string text(picture);
  return text.find("yy") != std::string::npos && text.find("yyy") == std::string::npos;
#else
  const locale_t loc = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return false;
  const bool two = std::string(::nl_langinfo_l(D_FMT, loc)).find("%y") != std::string::npos;
  ::freelocale(loc);
  return two;
#endif
}

TEST(Locale, StoredDateTimeTextsReadBackToTheSecond) {
  const double cases[] = {
      At(2006, 3, 14, 9, 5, 7),  At(1999, 12, 31, 23, 59, 59), At(2000, 2, 29, 0, 0, 0),  At(2024, 7, 4, 12, 0, 0),
      At(2024, 7, 4, 12, 30, 1), At(2024, 7, 4, 0, 30, 1),     At(2038, 1, 19, 3, 14, 8), At(2099, 11, 30, 13, 1, 2),
      At(1950, 1, 1, 1, 1, 1),   At(1969, 6, 15, 22, 0, 0),    At(2150, 5, 5, 5, 5, 5),
  };
  for (const double t : cases) {
    const std::string text = platform::FormatStoredDateTime(t);
    ASSERT_FALSE(text.empty()) << t;
    double back = -1;
    ASSERT_TRUE(platform::ParseStoredDateTime(text, back)) << text;
    EXPECT_EQ(std::llround(back * 86400), std::llround(t * 86400)) << text;
  }
}

TEST(Locale, LogStampsKeepTheLocalesFormatAsItStands) {
  // The widening of two-digit years, meant for stored dates, once changed
  // the filter log's stamps too ("12/25/2026" where the locale gives
  // "12/25/26").
  const double christmas = At(2026, 12, 25, 9, 5, 7);
  const std::string stamp = platform::FormatLocalDateTime(christmas);
  const std::string stored = platform::FormatStoredDateTime(christmas);
  EXPECT_NE(stored.find("2026"), std::string::npos) << stored;
  if (ShortDateHasTwoDigitYear()) {
    EXPECT_EQ(stamp.find("2026"), std::string::npos) << stamp;
    EXPECT_NE(stamp.find("26"), std::string::npos) << stamp;
    EXPECT_NE(stamp, stored);
  } else {
    EXPECT_EQ(stamp, stored);
  }
  // A stamp reads back as the same moment (within the century window).
  double back = -1;
  ASSERT_TRUE(platform::ParseLocalDateTime(stamp, back)) << stamp;
  EXPECT_EQ(std::llround(back * 86400), std::llround(christmas * 86400)) << stamp;
  // A stored date written in the locale's own format (two-digit year) reads
  // as that day, not as the year 26.
  ASSERT_TRUE(platform::ParseStoredDateTime(stamp, back)) << stamp;
  EXPECT_EQ(std::llround(back * 86400), std::llround(christmas * 86400)) << stamp;
}

TEST(Locale, TextsThatAreNoDateTime) {
  const double now = At(2006, 3, 14, 9, 5, 7);
  for (const std::string& good : {platform::FormatLocalDateTime(now), platform::FormatStoredDateTime(now)}) {
    for (const std::string& text : {std::string(), std::string("garbage"), std::string("1"), good + " trailing",
                                    good.substr(0, good.size() / 2)}) {
      double value = 42;
      EXPECT_FALSE(platform::ParseLocalDateTime(text, value)) << text;
      EXPECT_FALSE(platform::ParseStoredDateTime(text, value)) << text;
      EXPECT_EQ(value, 42) << text;
    }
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
