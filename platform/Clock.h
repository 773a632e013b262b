#pragma once
// Wall clock in the local time zone and a monotonic clock for elapsed times.
#include <cstdint>

namespace platform {

// Current local date and time as days since 1899-12-30 with the time of day
// as the fraction.
double NowLocal();
// Milliseconds from an arbitrary fixed point; never goes backwards.
int64_t MonotonicMilliseconds();

}  // namespace platform
