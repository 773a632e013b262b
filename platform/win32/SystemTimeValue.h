#pragma once
// A Windows SYSTEMTIME as a date-time value.
#include <windows.h>

#include "platform/CivilTime.h"

namespace platform {

inline double EncodeSystemTime(const SYSTEMTIME& st) {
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

}  // namespace platform
