#include "platform/Clock.h"

#include <windows.h>

#include "platform/CivilTime.h"

namespace platform {

double NowLocal() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  CivilTime t;
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  t.millisecond = st.wMilliseconds;
  return EncodeCivil(t);
}

int64_t MonotonicMilliseconds() { return static_cast<int64_t>(GetTickCount64()); }

}  // namespace platform
