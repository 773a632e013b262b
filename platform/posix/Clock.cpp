/*
 * Wall time goes through LocalDateTime; elapsed time comes from a clock unaffected by setting the
 * date.
 */
#include "platform/Clock.h"

#include <time.h>

#include "platform/posix/LocalDateTime.h"

namespace platform {

double NowLocal() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return LocalDateTime(now.tv_sec, now.tv_nsec);
}

int64_t MonotonicMilliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // 2 s and 345678901 ns give 2345.
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace platform
