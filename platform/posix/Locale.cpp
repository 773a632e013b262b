// The environment's locale, read once through newlocale so that the
// process-wide locale (setlocale) is never touched.
#include "platform/Locale.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <cctype>
#include <cstring>

#include "platform/CivilTime.h"
#include "platform/posix/LocalDateTime.h"

namespace platform {

namespace {

locale_t UserLocale() {
  static const locale_t loc = [] {
    locale_t l = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) l = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

// The short date and long time formats as one strftime pattern, as the
// locale gives them.
const std::string& LocalPattern() {
  static const std::string pattern = [] {
    const locale_t loc = UserLocale();
    std::string date = loc ? ::nl_langinfo_l(D_FMT, loc) : "%m/%d/%y";
    std::string time = loc ? ::nl_langinfo_l(T_FMT, loc) : "%H:%M:%S";
    if (date.empty()) date = "%m/%d/%Y";
    if (time.empty()) time = "%H:%M:%S";
    return date + " " + time;
  }();
  return pattern;
}

// The same with a two-digit year widened to four digits, for stored texts.
const std::string& StoredPattern() {
  static const std::string pattern = [] {
    std::string both = LocalPattern();
    for (size_t i = 0; i + 1 < both.size(); ++i) {
      if (both[i] == '%') {
        if (both[i + 1] == 'y') both[i + 1] = 'Y';
        ++i;
      }
    }
    return both;
  }();
  return pattern;
}

struct tm ToTm(double dateTime) {
  const CivilTime t = DecodeCivil(dateTime);
  struct tm out {};
  out.tm_year = t.year - 1900;
  out.tm_mon = t.month - 1;
  out.tm_mday = t.day;
  out.tm_hour = t.hour;
  out.tm_min = t.minute;
  out.tm_sec = t.second;
  // Day of week and year for patterns that show them.
  const int64_t days = DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
  out.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  out.tm_yday = static_cast<int>(days - DaysFromCivil(t.year, 1, 1));
  out.tm_isdst = -1;
  return out;
}

std::string FormatWith(const std::string& pattern, double dateTime) {
  const struct tm parts = ToTm(dateTime);
  char buffer[256];
  const size_t n = UserLocale() ? ::strftime_l(buffer, sizeof buffer, pattern.c_str(), &parts, UserLocale())
                                : ::strftime(buffer, sizeof buffer, pattern.c_str(), &parts);
  return std::string(buffer, n);
}

// Reads the text by the pattern; a year below minYear does not read (a
// four-digit field that met a two-digit year).
bool ParseWith(const std::string& pattern, const std::string& text, double& dateTime, int minYear = 0) {
  struct tm parts {};
  parts.tm_mday = 1;
  const char* end = UserLocale() ? ::strptime_l(text.c_str(), pattern.c_str(), &parts, UserLocale())
                                 : ::strptime(text.c_str(), pattern.c_str(), &parts);
  if (end == nullptr) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return false;
  const CivilTime t = CivilFromTm(parts);
  if (!IsValidCivil(t) || t.year < minYear) return false;
  dateTime = EncodeCivil(t);
  return true;
}

}  // namespace

std::string FormatLocalDateTime(double dateTime) { return FormatWith(LocalPattern(), dateTime); }

bool ParseLocalDateTime(const std::string& text, double& dateTime) { return ParseWith(LocalPattern(), text, dateTime); }

std::string FormatStoredDateTime(double dateTime) { return FormatWith(StoredPattern(), dateTime); }

bool ParseStoredDateTime(const std::string& text, double& dateTime) {
  return ParseWith(StoredPattern(), text, dateTime, kMinStoredYear) || ParseWith(LocalPattern(), text, dateTime);
}

char DecimalSeparator() {
  const locale_t loc = UserLocale();
  const char* radix = loc ? ::nl_langinfo_l(RADIXCHAR, loc) : ".";
  return (radix != nullptr && radix[0] != '\0') ? radix[0] : '.';
}

char UpperChar(char c) {
  const locale_t loc = UserLocale();
  const int u = static_cast<unsigned char>(c);
  return static_cast<char>(loc ? ::toupper_l(u, loc) : std::toupper(u));
}

}  // namespace platform
