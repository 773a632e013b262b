/*
 * Reads the local wall clock as an encoded date-time and the system's uptime in milliseconds.
 */
#include "platform/Clock.h"

#include <windows.h>

#include "platform/win32/SystemTimeValue.h"

namespace platform {

double NowLocal() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return EncodeSystemTime(st);
}

int64_t MonotonicMilliseconds() { return static_cast<int64_t>(GetTickCount64()); }

}  // namespace platform
