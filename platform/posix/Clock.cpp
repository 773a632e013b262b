#include "platform/Clock.h"

#include <time.h>

#include "platform/CivilTime.h"

namespace platform {

double NowLocal() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  if (::localtime_r(&now.tv_sec, &local) == nullptr) return 0;
  CivilTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec < 60 ? local.tm_sec : 59;  // leap second
  t.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return EncodeCivil(t);
}

int64_t MonotonicMilliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace platform
