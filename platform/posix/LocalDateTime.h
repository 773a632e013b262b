#pragma once
// A moment of the system clock as a local date-time value.
#include <time.h>

#include "platform/CivilTime.h"

namespace platform {

// 0 when the system cannot convert the moment to local time.
inline double LocalDateTime(time_t seconds, long nanoseconds) {
  struct tm local;
  if (::localtime_r(&seconds, &local) == nullptr) return 0;
  CivilTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec < 60 ? local.tm_sec : 59;  // leap second
  t.millisecond = static_cast<int>(nanoseconds / 1000000);
  return EncodeCivil(t);
}

}  // namespace platform
