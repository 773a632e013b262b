#pragma once
// The date-time number of the plug-in: days since 1899-12-30, the time of
// day as the fraction (the arithmetic is in platform/CivilTime.h).
#include <string>

#include "platform/CivilTime.h"

namespace support {

using platform::CivilTime;

// The current local date and time.
double Now();

// The number of a day and time; false (and dateTime unchanged) when the
// fields name no real day (years 1-9999) or time.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                       double& dateTime);
bool TryEncodeDate(int year, int month, int day, double& dateTime);
// The day and time of a number, to the millisecond.
CivilTime DecodeDateTime(double dateTime);

// Text of a date-time by a pattern: "yyyy" / "yy" year, "mm" / "m" month
// (minutes right after an hour), "dd" / "d" day, "hh" / "h" hour, "nn" / "n"
// minute, "ss" / "s" second, "zzz" / "z" millisecond, text in double or
// single quotes as it stands; every other character is copied. For example
// "yyyy-mm-dd hh:nn" gives "2006-03-14 09:05".
std::string FormatDateTime(const std::string& pattern, double dateTime);

}  // namespace support
