#include "host/ravelin/Progress.h"

#include <algorithm>
#include <cstdio>

#include "host/ravelin/Terminal.h"

namespace ravelin {

namespace {

constexpr std::chrono::milliseconds kRedrawEvery{100};

}  // namespace

Progress::Progress(bool enabled, uint64_t totalBytes, std::chrono::milliseconds showAfter)
    : enabled_(enabled), totalBytes_(totalBytes), showAfter_(showAfter), start_(Clock::now()), lastDraw_(start_) {}

Progress::~Progress() { Finish(); }

std::string Progress::Render(uint64_t bytesDone, uint64_t totalBytes, uint64_t messages, double seconds, int columns) {
  const double fraction = totalBytes ? std::min(1.0, static_cast<double>(bytesDone) / static_cast<double>(totalBytes)) : 0.0;
  char tail[96];
  std::snprintf(tail, sizeof tail, " %3d%%  %llu messages  %.0f/s", static_cast<int>(fraction * 100.0),
                static_cast<unsigned long long>(messages), seconds > 0 ? static_cast<double>(messages) / seconds : 0.0);
  // One column stays free, so the cursor never wraps to the next line.
  const int room = columns - 1 - static_cast<int>(std::char_traits<char>::length(tail));
  const int width = std::min(room - 2, 50);
  if (width < 10) return std::string(tail + 1);
  const int filled = static_cast<int>(fraction * width);
  return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.') + "]" + tail;
}

void Progress::Update(uint64_t bytesDone, uint64_t messages) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < showAfter_ || (visible_ && now - lastDraw_ < kRedrawEvery)) return;
  lastDraw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  text_ = Render(bytesDone, totalBytes_, messages, seconds, TerminalColumns());
  if (!suspended_) Draw();
}

void Progress::Draw() {
  std::fputs(("\r" + text_ + "\033[K").c_str(), stderr);
  std::fflush(stderr);
  visible_ = true;
}

void Progress::Erase() {
  if (!visible_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  visible_ = false;
}

void Progress::Suspend() {
  if (!enabled_ || suspended_) return;
  suspended_ = visible_;
  Erase();
}

void Progress::Resume() {
  if (!enabled_ || !suspended_) return;
  suspended_ = false;
  std::fflush(stdout);
  Draw();
}

void Progress::Finish() {
  Erase();
  enabled_ = false;
}

}  // namespace ravelin
