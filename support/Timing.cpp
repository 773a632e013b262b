/*
 * Keeps the start time and the chosen form in two atomics, so threads can share them without a
 * lock; ElapsedText reads both and passes them to FormatElapsed, which uses no shared state.
 */
#include "support/Timing.h"

#include <atomic>
#include <cstdio>

#include "platform/Clock.h"

namespace support {

namespace {

std::atomic<int64_t> startMilliseconds{platform::MonotonicMilliseconds()};
std::atomic<bool> longForm{false};

}  // namespace

void StartTimer() { startMilliseconds.store(platform::MonotonicMilliseconds()); }

std::string ElapsedText(const std::string& prefix, const std::string& suffix) {
  return FormatElapsed(platform::MonotonicMilliseconds() - startMilliseconds.load(), longForm.load(), prefix, suffix);
}

void SetElapsedLongForm(bool value) { longForm.store(value); }

bool ElapsedLongForm() { return longForm.load(); }

std::string FormatElapsed(int64_t milliseconds, bool longFormat, const std::string& prefix, const std::string& suffix) {
  // Whole days drop out, so hours stay within 0 to 23 and the text fits the buffer; 86400000 shows
  // as zero.
  const int64_t ms = milliseconds > 0 ? milliseconds % 86400000 : 0;
  const int hours = static_cast<int>(ms / 3600000);
  const int minutes = static_cast<int>(ms / 60000 % 60);
  const int seconds = static_cast<int>(ms / 1000 % 60);
  const int millis = static_cast<int>(ms % 1000);
  char buffer[32];
  if (longFormat) {
    std::snprintf(buffer, sizeof buffer, "%.2d:%.2d:%.2d.%.3d", hours, minutes, seconds, millis);
  } else {
    // Minutes are dropped, not added to the seconds: 61250 gives "01.250".
    std::snprintf(buffer, sizeof buffer, "%.2d.%.3d", seconds, millis);
  }
  return prefix + buffer + suffix;
}

}  // namespace support
