// Version resources, the call timer, language names, shell open, date-time
// numbers and the printf helper.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "platform/Files.h"
#include "support/DateTime.h"
#include "support/Format.h"
#include "support/Languages.h"
#include "support/ShellOpen.h"
#include "support/Timing.h"
#include "support/VersionInfo.h"
#include "tests/testlib/TestPaths.h"

namespace {

// Checks several independent helpers, mostly with tables of inputs and expected results. Version,
// timer, language and date-time tests compare returned values directly, while the shell-open tests
// install a recording handler and look at what reaches it. The elapsed-time form and the
// shell-open handler are settings shared by the whole program, so the tests that change them save
// the old value and restore it at the end.
TEST(VersionInfo, FormatFileVersion) {
  // Each 32-bit half carries two 16-bit fields, so these words hold 1, 2, 3 and 4. The last
  // argument says how many fields to show; 0 still shows the first.
  const uint32_t high = (1u << 16) | 2, low = (3u << 16) | 4;
  EXPECT_EQ(support::FormatFileVersion(high, low, 4), "1.2.3.4");
  EXPECT_EQ(support::FormatFileVersion(high, low, 3), "1.2.3");
  EXPECT_EQ(support::FormatFileVersion(high, low, 2), "1.2");
  EXPECT_EQ(support::FormatFileVersion(high, low, 1), "1");
  EXPECT_EQ(support::FormatFileVersion(high, low, 0), "1");
  EXPECT_EQ(support::FormatFileVersion(0xFFFFFFFF, 0, 4), "65535.65535.0.0");
}

TEST(VersionInfo, FileWithoutResource) {
  testlib::TempDir dir;
  const std::string path = dir.File("plain.txt");
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // version lookup.
  std::ofstream(path) << "no resource here";
  // A file without a resource and a missing file behave alike: Valid is false, yet the lookups
  // still answer with zeros instead of failing.
  for (const std::string& p : {path, dir.File("missing.dll")}) {
    const support::TVersionInfo info(p);
    EXPECT_FALSE(info.Valid) << p;
    EXPECT_EQ(info.GetVersionText(2), "0.0.0.0") << p;
    EXPECT_EQ(info.GetValue(0), 0u);
    EXPECT_EQ(info.TranslationCount(), 0u);
  }
}

// Windows only: a system library carries a version resource.
TEST(VersionInfo, SystemLibrary) {
  const char* root = std::getenv("SystemRoot");
  // The check for null has to come before the path is built, because a std::string must not be
  // made from a null pointer.
  if (platform::kPathSeparator != '\\' || root == nullptr) GTEST_SKIP() << "no version resources here";
  const support::TVersionInfo info(std::string(root) + "\\system32\\kernel32.dll");
  // Stops the test here, since the values below mean nothing without a resource.
  ASSERT_TRUE(info.Valid);
  EXPECT_EQ(info.GetValue(0), 0xFEEF04BDu);  // the fixed block's signature
  // A version text joins two neighbouring values: the one at the index as the high half and the
  // next as the low half.
  EXPECT_EQ(info.GetVersionText(2), support::FormatFileVersion(info.GetValue(2), info.GetValue(3), 4));
  EXPECT_NE(info.GetVersionText(2), "0.0.0.0");
  // The valid indexes are 0 to 12; on either side of them the answer is 0.
  EXPECT_EQ(info.GetValue(13), 0u);
  EXPECT_EQ(info.GetValue(-1), 0u);
  // Index 12 is the last, so the missing low half counts as 0 instead of being read past the end.
  EXPECT_EQ(info.GetVersionText(12), support::FormatFileVersion(info.GetValue(12), 0, 4));
}

TEST(Timing, ElapsedTextForms) {
  // The short form shows only seconds and milliseconds within the minute, so 61005 gives "01.005".
  // The long form splits 3723004 into 1 hour, 2 minutes, 3 seconds and 4 milliseconds. After 24
  // hours it starts again, and negative times count as zero.
  struct Case {
    int64_t ms;
    std::string shortForm, longForm;
  } cases[] = {
      {1250, "01.250", "00:00:01.250"},    {0, "00.000", "00:00:00.000"},
      {59999, "59.999", "00:00:59.999"},   {61005, "01.005", "00:01:01.005"},
      {3723004, "03.004", "01:02:03.004"}, {25 * 3600000LL, "00.000", "01:00:00.000"},  // hours count within one day
      {-5, "00.000", "00:00:00.000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(support::FormatElapsed(c.ms, false), c.shortForm) << c.ms;
    EXPECT_EQ(support::FormatElapsed(c.ms, true), c.longForm) << c.ms;
  }
  EXPECT_EQ(support::FormatElapsed(1250, true, "took ", " s"), "took 00:00:01.250 s");
}

TEST(Timing, ElapsedTextUsesTheChosenForm) {
  const bool saved = support::ElapsedLongForm();
  support::StartTimer();
  support::SetElapsedLongForm(false);
  const std::string shortText = support::ElapsedText("[", "]");
  support::SetElapsedLongForm(true);
  const std::string longText = support::ElapsedText("[", "]");
  support::SetElapsedLongForm(saved);
  // The elapsed time itself is unknown, so only the shape is checked. The short form has 6
  // characters plus two brackets, with the point at index 3.
  EXPECT_EQ(shortText.size(), 8u) << shortText;
  EXPECT_EQ(shortText.substr(0, 1) + shortText.substr(3, 1) + shortText.substr(7), "[.]") << shortText;
  // The long form has 12 characters plus two brackets; the colons stand at 3 and 6 and the point
  // at 9.
  EXPECT_EQ(longText.size(), 14u) << longText;
  EXPECT_EQ(longText.substr(0, 1) + longText.substr(3, 1) + longText.substr(6, 1) + longText.substr(9, 1) +
                longText.substr(13),
            "[::.]")
      << longText;
}

TEST(Languages, Names) {
  // Numbers without a name give an empty text. That covers gaps inside the range, such as 26 and
  // 40, as well as -1 and 255.
  const std::pair<int, std::string> cases[] = {
      {9, "English"},    {7, "German"},    {1, "Arabic"},  {23, "Rhaeto-Romanic"},
      {62, "Malaysian"}, {25, "Russian"},  {27, "Slovak"}, {41, "Farsi"},
      {45, "Basque"},    {56, "Faeroese"}, {60, "Gaelic"}, {0, ""},
      {26, ""},          {40, ""},         {43, ""},       {44, ""},
      {51, ""},          {55, ""},         {59, ""},       {63, ""},
      {255, ""},         {-1, ""},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(support::LanguageName(id), name) << id;
}

TEST(ShellOpen, SplitsTheCommandLine) {
  // A quoted program runs to the next quote, or to the end if there is none. An unquoted one ends
  // at the first blank, tab or code 160, which is why an unquoted path with a blank is torn apart.
  // Code 160 ends the program but is not trimmed, so it stays at the front of the parameters.
  struct Case {
    std::string line, program, parameters;
  } cases[] = {
      {"\"C:\\Program Files\\Torvane\\Sconce.log\"", "C:\\Program Files\\Torvane\\Sconce.log", ""},
      {"\"a b.exe\"  -x -y  ", "a b.exe", "-x -y"},
      {"\"unterminated path", "unterminated path", ""},
      {"\"\"", "", ""},
      {"notepad.exe file.txt more", "notepad.exe", "file.txt more"},
      {"C:\\Program Files\\x.exe", "C:\\Program", "Files\\x.exe"},
      {"prog\targ", "prog", "arg"},
      {"prog\xA0"
       "arg",
       "prog",
       "\xA0"
       "arg"},  // trimming stops at codes up to 32
      {"  prog  arg ", "prog", "arg"},
      {"prog", "prog", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const support::ShellCommand command = support::SplitCommandLine(c.line);
    EXPECT_EQ(command.program, c.program) << c.line;
    EXPECT_EQ(command.parameters, c.parameters) << c.line;
  }
}

// Record cannot reach a test's local variables, so the calls are collected here and cleared by the
// test.
std::vector<std::string> calls;
void Record(const std::string& program, const std::string& parameters) { calls.push_back(program + "|" + parameters); }

TEST(ShellOpen, OpensOnlyExistingPrograms) {
  testlib::TempDir dir;
  const std::string withBlank = dir.File("my file.txt");
  std::ofstream(withBlank) << "x";
  calls.clear();
  const auto previous = support::SetShellOpenHandler(&Record);
  EXPECT_TRUE(support::ShellOpen("\"" + withBlank + "\""));
  EXPECT_TRUE(support::ShellOpen("\"" + withBlank + "\" --flag"));
  // Unquoted, only the text before the blank is the program, which is absent.
  EXPECT_FALSE(support::ShellOpen(withBlank));
  EXPECT_FALSE(support::ShellOpen("\"" + dir.File("absent.txt") + "\""));
  EXPECT_FALSE(support::ShellOpen(""));
  EXPECT_FALSE(support::ShellOpen("\"" + dir.path() + "\""));  // a folder is no program file
  support::SetShellOpenHandler(previous);
  // Just the two quoted, existing files reach the handler, in order. The four refused calls leave
  // no entry.
  EXPECT_EQ(calls, (std::vector<std::string>{withBlank + "|", withBlank + "|--flag"}));
}

TEST(DateTime, KnownNumbers) {
  // The whole part counts days from 1899-12-30 and the fraction is the time of day, so 18:00 gives
  // .75. Before day zero the fraction still runs forward in time: -1.25 is 29 December at 06:00,
  // not the 28th at 18:00. The first and last rows of the final line are the limits, years 1 and
  // 9999.
  struct Case {
    int y, m, d, h, n, s, ms;
    double value;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0.0},    {1900, 1, 1, 0, 0, 0, 0, 2.0},         {2000, 1, 1, 0, 0, 0, 0, 36526.0},
      {2000, 1, 1, 12, 0, 0, 0, 36526.5}, {1899, 12, 29, 6, 0, 0, 0, -1.25},     {2006, 3, 14, 18, 0, 0, 0, 38790.75},
      {1, 1, 1, 0, 0, 0, 0, -693593.0},   {9999, 12, 31, 0, 0, 0, 0, 2958465.0},
  };
  for (const Case& c : cases) {
    double value = 0;
    ASSERT_TRUE(support::TryEncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms, value)) << c.y << "-" << c.m;
    EXPECT_DOUBLE_EQ(value, c.value) << c.y << "-" << c.m << "-" << c.d;
    const support::CivilTime t = support::DecodeDateTime(c.value);
    EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond}),
              std::vector<int>({c.y, c.m, c.d, c.h, c.n, c.s, c.ms}))
        << c.value;
  }
}

TEST(DateTime, RejectsFieldsOfNoRealDay) {
  // A marker value: a refused date must leave the output as it was, which the last check confirms.
  double value = 123;
  EXPECT_FALSE(support::TryEncodeDate(2007, 2, 29, value));
  EXPECT_FALSE(support::TryEncodeDate(1900, 2, 29, value));
  EXPECT_TRUE(support::TryEncodeDate(2000, 2, 29, value));
  // The valid leap day of 2000 has overwritten the marker, so it is set again for the calls that
  // follow.
  value = 123;
  EXPECT_FALSE(support::TryEncodeDate(2006, 13, 1, value));
  EXPECT_FALSE(support::TryEncodeDate(2006, 0, 1, value));
  EXPECT_FALSE(support::TryEncodeDate(0, 1, 1, value));
  EXPECT_FALSE(support::TryEncodeDate(10000, 1, 1, value));
  EXPECT_FALSE(support::TryEncodeDateTime(2006, 1, 1, 24, 0, 0, 0, value));
  EXPECT_FALSE(support::TryEncodeDateTime(2006, 1, 1, 0, 60, 0, 0, value));
  EXPECT_FALSE(support::TryEncodeDateTime(2006, 1, 1, 0, 0, 0, 1000, value));
  EXPECT_EQ(value, 123);
}

TEST(DateTime, RoundTripsToTheMillisecond) {
  // The fixed seed gives the same dates on each run, so a failure can be repeated.
  std::mt19937 random(99);
  for (int i = 0; i < 20000; ++i) {
    const int y = 1 + static_cast<int>(random() % 9999), m = 1 + static_cast<int>(random() % 12);
    // The day is drawn from the real length of the month, so each combination is valid and
    // encoding must succeed.
    const int d = 1 + static_cast<int>(random() % platform::DaysInMonth(y, m));
    const int h = static_cast<int>(random() % 24), n = static_cast<int>(random() % 60);
    const int s = static_cast<int>(random() % 60), ms = static_cast<int>(random() % 1000);
    double value = 0;
    ASSERT_TRUE(support::TryEncodeDateTime(y, m, d, h, n, s, ms, value));
    // Most times of day have no exact binary fraction. Even in year 9999 a double resolves steps
    // of about 0.04 ms, so rounding to the nearest millisecond recovers the fields, while cutting
    // off would sometimes land one too low.
    const support::CivilTime t = support::DecodeDateTime(value);
    ASSERT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond}),
              std::vector<int>({y, m, d, h, n, s, ms}))
        << value;
  }
}

TEST(DateTime, NonsenseNumbersDecodeToTheEpoch) {
  // Numbers far outside the calendar, and NaN, decode to day zero instead of being forced into an
  // integer, which would be undefined.
  for (double v : {1e300, -1e300, std::nan("")}) {
    const support::CivilTime t = support::DecodeDateTime(v);
    EXPECT_EQ(t.year, 1899);
    EXPECT_EQ(t.month, 12);
    EXPECT_EQ(t.day, 30);
  }
}

TEST(DateTime, FormatPatterns) {
  double t = 0;
  ASSERT_TRUE(support::TryEncodeDateTime(2006, 3, 14, 9, 5, 7, 42, t));
  // A doubled letter pads to two digits and a single one does not, so 9:05:07 gives "9:5:7" or
  // "09:05:07". Quoted text is copied without its quotes, and the other kind of quote inside it is
  // an ordinary character.
  const std::pair<std::string, std::string> cases[] = {
      {"yyyy-mm-dd hh:nn", "2006-03-14 09:05"},
      {"yy/m/d h:n:s", "06/3/14 9:5:7"},
      {"hh:mm", "09:05"},  // minutes right after an hour
      {"dd.mm.yyyy hh:nn:ss.zzz", "14.03.2006 09:05:07.042"},
      {"'at' hh \"o'clock\"", "at 09 o'clock"},
      {"[yyyy]", "[2006]"},
      {"", ""},
  };
  for (const auto& [pattern, text] : cases) EXPECT_EQ(support::FormatDateTime(pattern, t), text) << pattern;
}

// Day 45000 is 15 March 2023, so the test needs a machine clock set later than that.
TEST(DateTime, NowIsARecentDay) { EXPECT_GT(support::Now(), 45000.0); }  // after 2023

TEST(Format, PrintfIntoString) {
  EXPECT_EQ(support::Format("%d-%s-%.2d", 5, "x", 7), "5-x-07");
  // A long argument shows that the result grows with the text and is not cut at some fixed buffer
  // size.
  const std::string big(1000, 'y');
  EXPECT_EQ(support::Format("<%s>", big.c_str()), "<" + big + ">");
  EXPECT_EQ(support::Format("%s", ""), "");
}

}  // namespace
