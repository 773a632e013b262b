/*
 * Turns calendar fields into day numbers and back through the platform's civil-time functions, and
 * renders such a number as text. Encoding checks the fields before converting them, so the output
 * argument is written only on success. Formatting decodes the number once and then walks the
 * pattern run by run, a run being one letter repeated in either case.
 */
#include "support/DateTime.h"

#include <cstdio>

#include "platform/Ascii.h"
#include "platform/Clock.h"

namespace support {

namespace {

void AppendNumber(std::string& out, int value, int digits) {
  char buffer[16];
  // The width comes from digits and pads with zeros but never cuts: 7 at width 2 gives "07", 123
  // at width 1 gives "123".
  std::snprintf(buffer, sizeof buffer, "%0*d", digits, value);
  out += buffer;
}

}  // namespace

double Now() { return platform::NowLocal(); }

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                       double& dateTime) {
  CivilTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.millisecond = millisecond;
  if (!platform::IsValidCivil(t)) return false;
  dateTime = platform::EncodeCivil(t);
  return true;
}

bool TryEncodeDate(int year, int month, int day, double& dateTime) {
  return TryEncodeDateTime(year, month, day, 0, 0, 0, 0, dateTime);
}

CivilTime DecodeDateTime(double dateTime) { return platform::DecodeCivil(dateTime); }

std::string FormatDateTime(const std::string& pattern, double dateTime) {
  const CivilTime t = platform::DecodeCivil(dateTime);
  std::string out;
  bool afterHour = false;  // "m" right after an hour means minutes
  for (size_t i = 0; i < pattern.size();) {
    const char c = platform::LowerAscii(pattern[i]);
    if (pattern[i] == '"' || pattern[i] == '\'') {
      const size_t close = pattern.find(pattern[i], i + 1);
      // An unclosed quote takes the rest of the pattern. Quoted text leaves afterHour as it is, so
      // the "mm" in "hh'h'mm" still means minutes.
      const size_t end = close == std::string::npos ? pattern.size() : close;
      out.append(pattern, i + 1, end - i - 1);
      i = end == pattern.size() ? end : end + 1;
      continue;
    }
    size_t n = 1;
    while (i + n < pattern.size() && platform::LowerAscii(pattern[i + n]) == c) ++n;
    switch (c) {
      case 'y':
        if (n >= 3) {
          AppendNumber(out, t.year, 4);
        } else {
          // One or two letters give the last two digits: 2006 becomes "06".
          AppendNumber(out, t.year % 100, 2);
        }
        break;
      case 'm':
        if (afterHour) {
          AppendNumber(out, t.minute, n >= 2 ? 2 : 1);
        } else {
          AppendNumber(out, t.month, n >= 2 ? 2 : 1);
        }
        afterHour = false;
        break;
      case 'd': AppendNumber(out, t.day, n >= 2 ? 2 : 1); break;
      case 'h':
        AppendNumber(out, t.hour, n >= 2 ? 2 : 1);
        afterHour = true;
        i += n;
        // Skips the reset below the switch, which would clear the flag just set.
        continue;
      case 'n': AppendNumber(out, t.minute, n >= 2 ? 2 : 1); break;
      case 's': AppendNumber(out, t.second, n >= 2 ? 2 : 1); break;
      case 'z': AppendNumber(out, t.millisecond, n >= 3 ? 3 : 1); break;
      default:
        out.append(pattern, i, n);
        i += n;
        continue;  // separators keep "m after an hour" alive ("hh:mm")
    }
    afterHour = false;
    i += n;
  }
  return out;
}

}  // namespace support
