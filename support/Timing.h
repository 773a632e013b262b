#pragma once
// The call timer: one start time for the whole library, shown as the time
// elapsed since it in a short ("ss.zzz") or long ("hh:nn:ss.zzz") form.
// The timer runs on the monotonic clock, so changes of the wall clock do not
// disturb it. It is started, in the short form, when the library loads.
#include <cstdint>
#include <string>

namespace support {

// Start time := now.
void StartTimer();
// prefix + the time since StartTimer + suffix; hours count within one day.
std::string ElapsedText(const std::string& prefix, const std::string& suffix);

// The form ElapsedText uses; the frame chooses the long one at start.
void SetElapsedLongForm(bool longForm);
bool ElapsedLongForm();

// ElapsedText's formatting of a given time in milliseconds (negative counts
// as 0), e.g. 1250 gives "01.250" short and "00:00:01.250" long.
std::string FormatElapsed(int64_t milliseconds, bool longForm, const std::string& prefix = std::string(),
                          const std::string& suffix = std::string());

}  // namespace support
