#pragma once
// The date-time number used throughout the plug-in: days since 1899-12-30
// with the time of day as the fraction. Before that day the number is
// negative while its fraction still counts forward from midnight
// (-1.25 is 1899-12-29 06:00). Pure arithmetic, shared by every platform.
#include <cmath>
#include <cstdint>

namespace platform {

struct CivilTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

constexpr void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kDateTimeEpochDays = DaysFromCivil(1899, 12, 30);

constexpr bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr int DaysInMonth(int y, int m) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && IsLeapYear(y)) ? 29 : kDays[m - 1];
}

// True for a real calendar day of the years 1 to 9999 and a time of day
// below 24 hours.
constexpr bool IsValidCivil(const CivilTime& t) {
  return t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 &&
         t.second >= 0 && t.second < 60 && t.millisecond >= 0 && t.millisecond < 1000;
}

// The date-time number of a day and time (fields are not checked).
inline double EncodeCivil(const CivilTime& t) {
  const double days = static_cast<double>(
      DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) - kDateTimeEpochDays);
  const double fraction = (((t.hour * 60.0 + t.minute) * 60.0 + t.second) * 1000.0 + t.millisecond) / 86400000.0;
  return days >= 0 ? days + fraction : days - fraction;
}

// Day and time of a date-time number, to the nearest millisecond. Numbers
// far outside the calendar give the default 1899-12-30 00:00.
inline CivilTime DecodeCivil(double dateTime) {
  CivilTime t;
  if (!(std::fabs(dateTime) < 1e8)) return t;  // not a date-time (or NaN)
  double whole = std::trunc(dateTime);
  int64_t ms = std::llround(std::fabs(dateTime - whole) * 86400000.0);
  if (ms >= 86400000) {  // rounding reached the next midnight
    ms -= 86400000;
    whole += 1;
  }
  CivilFromDays(static_cast<int64_t>(whole) + kDateTimeEpochDays, t.year, t.month, t.day);
  t.millisecond = static_cast<int>(ms % 1000);
  t.second = static_cast<int>(ms / 1000 % 60);
  t.minute = static_cast<int>(ms / 60000 % 60);
  t.hour = static_cast<int>(ms / 3600000);
  return t;
}

}  // namespace platform
