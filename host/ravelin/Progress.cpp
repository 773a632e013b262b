/*
 * Keeps one status line on standard error and redraws it in place. Update and ShowWait store their
 * figures and let Redraw turn them into text_, while UpdateCount renders its own line from its
 * arguments. Suspend erases the line and Resume draws the stored text again; after Finish nothing
 * is drawn any more. These members take lock_, and the private helpers rely on it being held: the
 * mutex is not recursive, so a helper that locked it again would hang.
 */
#include "host/ravelin/Progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/ravelin/Terminal.h"

namespace ravelin {

namespace {

constexpr std::chrono::milliseconds kRedrawEvery{100};

}  // namespace

std::chrono::milliseconds Progress::ShowAfterSetting() {
  const char* value = std::getenv("RAVELIN_PROGRESS_AFTER_MS");
  if (!value || !*value) return kShowAfter;
  char* end = nullptr;
  const long ms = std::strtol(value, &end, 10);
  // Trailing text ("500ms") leaves *end set, and a number too large for long comes back as
  // LONG_MAX, over the limit; both fall back to the default.
  if (*end || ms < 0 || ms > 3600000) return kShowAfter;
  return std::chrono::milliseconds(ms);
}

Progress::Progress(bool enabled, uint64_t totalBytes, std::chrono::milliseconds showAfter)
    : enabled_(enabled), totalBytes_(totalBytes), showAfter_(showAfter), start_(Clock::now()), lastDraw_(start_) {}

Progress::~Progress() { Finish(); }

namespace {

// "[####......]" and the tail, in columns less one (so the cursor never
// wraps to the next line); the tail alone when the bar would be too short.
std::string Bar(double fraction, const std::string& tail, int columns) {
  // With 80 columns and a tail of 30, room is 49 and width 47: brackets, bar and tail take 79
  // columns.
  const int room = columns - 1 - static_cast<int>(tail.size());
  const int width = std::min(room - 2, 50);
  // Drops the blank that starts the tail. The tail itself is not shortened, even when it is wider
  // than the line.
  if (width < 10) return tail.substr(1);
  // The fraction must lie in 0 to 1, as both callers ensure: above 1, width - filled would turn
  // negative and then into a huge size.
  const int filled = static_cast<int>(fraction * width);
  return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.') +
         "]" + tail;
}

}  // namespace

std::string Progress::Render(uint64_t bytesDone, uint64_t totalBytes, uint64_t messages, double seconds, int columns,
                             const std::string& wait) {
  const double fraction =
      totalBytes ? std::min(1.0, static_cast<double>(bytesDone) / static_cast<double>(totalBytes)) : 0.0;
  char tail[96];
  std::snprintf(tail, sizeof tail, " %3d%%  %llu messages  %.0f/s", static_cast<int>(fraction * 100.0),
                static_cast<unsigned long long>(messages), seconds > 0 ? static_cast<double>(messages) / seconds : 0.0);
  if (wait.empty()) return Bar(fraction, tail, columns);
  // The wait matters more than the bar: the bar makes room for it, and
  // goes when there is none (one column kept free; the text is ASCII).
  const size_t fit = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  // The 2 stands for the blanks between bar and wait. With 80 columns and a wait of 30, Bar lays
  // out for 48 and returns at most 47, and 47 + 2 + 30 is just the 79 that fit.
  std::string bar = Bar(fraction, tail, columns - static_cast<int>(wait.size()) - 2);
  bar = bar.size() + 2 + wait.size() <= fit ? bar + "  " + wait : wait;
  if (bar.size() > fit) bar.resize(fit);
  return bar;
}

std::string Progress::RenderCount(uint64_t done, uint64_t total, double seconds, int columns) {
  const double fraction = total ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 0.0;
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  char left[32] = "--:--";
  // A done above total would wrap round in the unsigned subtraction, so the time stays "--:--".
  // For 250 of 1000 in 10 seconds the rate is 25/s and 0:30 is left.
  if (rate > 0 && done <= total) {
    const auto s = static_cast<unsigned long long>(static_cast<double>(total - done) / rate + 0.5);
    std::snprintf(left, sizeof left, "%llu:%02llu", s / 60, s % 60);
  }
  char tail[128];
  std::snprintf(tail, sizeof tail, " %llu/%llu messages  %.0f/s  %s left", static_cast<unsigned long long>(done),
                static_cast<unsigned long long>(total), rate, left);
  return Bar(fraction, tail, columns);
}

bool Progress::Due() {
  if (!enabled_) return false;
  const Clock::time_point now = Clock::now();
  // The redraw interval holds only while the bar is visible; once showAfter_ has passed, a hidden
  // bar may be drawn at once.
  if (now - start_ < showAfter_ || (visible_ && now - lastDraw_ < kRedrawEvery)) return false;
  // Also the time from which the callers compute the elapsed seconds, so it must be set before
  // they render.
  lastDraw_ = now;
  return true;
}

void Progress::Update(uint64_t bytesDone, uint64_t messages) {
  std::lock_guard<std::mutex> guard(lock_);
  bytesDone_ = bytesDone;
  messages_ = messages;
  wait_.clear();  // a message is done: nothing waits now
  if (Due()) Redraw();
}

void Progress::ShowWait(const std::string& what, int64_t waitedMs) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!enabled_) return;
  std::string wait;
  if (!what.empty() && waitedMs > kShowWaitAfterMs) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(waitedMs) / 1000.0);
    wait = std::string("waiting ") + seconds + " s for " + what;
  }
  // When a shown wait has ended, wait_ is still set and one more redraw removes it from the line.
  // Due is not asked here, so the caller sets the pace of these redraws.
  if (wait.empty() && wait_.empty()) return;
  wait_ = wait;
  lastDraw_ = Clock::now();
  Redraw();
}

void Progress::Redraw() {
  const double seconds = std::chrono::duration<double>(lastDraw_ - start_).count();
  text_ = Render(bytesDone_, totalBytes_, messages_, seconds, TerminalColumns(), wait_);
  // While suspended only the text is renewed; Resume then draws the latest one.
  if (!suspended_) Draw();
}

void Progress::UpdateCount(uint64_t done, uint64_t total) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!Due()) return;
  const double seconds = std::chrono::duration<double>(lastDraw_ - start_).count();
  text_ = RenderCount(done, total, seconds, TerminalColumns());
  if (!suspended_) Draw();
}

void Progress::Draw() {
  // "\r" returns to the first column, and "\033[K" clears what a longer earlier text left to the
  // right.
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
  std::lock_guard<std::mutex> guard(lock_);
  if (!enabled_ || suspended_) return;
  // Set only if a bar was on the screen, so that Resume does not draw one that had not appeared
  // yet.
  suspended_ = visible_;
  Erase();
}

void Progress::Resume() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!enabled_ || !suspended_) return;
  suspended_ = false;
  // Lines still in stdio's buffer must reach the terminal first, or they would land on the redrawn
  // bar.
  std::fflush(stdout);
  Draw();
}

void Progress::Finish() {
  std::lock_guard<std::mutex> guard(lock_);
  Erase();
  enabled_ = false;
}

}  // namespace ravelin
