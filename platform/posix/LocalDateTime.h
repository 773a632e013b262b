#pragma once
// Broken-down and system-clock times as local date-time values.
#include <time.h>

#include "platform/CivilTime.h"

namespace platform {

// The fields of a broken-down time, unchecked.
inline CivilTime CivilFromTm(const struct tm& parts) {
  CivilTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  return t;
}

// 0 when the system cannot convert the moment to local time.
inline double LocalDateTime(time_t seconds, long nanoseconds) {
  struct tm local;
  if (::localtime_r(&seconds, &local) == nullptr) return 0;
  CivilTime t = CivilFromTm(local);
  if (t.second > 59) t.second = 59;  // leap second
  t.millisecond = static_cast<int>(nanoseconds / 1000000);
  return EncodeCivil(t);
}

}  // namespace platform
