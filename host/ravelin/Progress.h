#pragma once
// The progress bar of a long check, on standard error: it appears only when
// standard error is a terminal and the run has lasted a second, and is
// redrawn at most ten times a second. Lines written to the same terminal
// meanwhile are written between Suspend and Resume, so that the bar stays
// below them. A look-up that has waited for its answer for more than a
// second is shown on the bar (ShowWait, from a second thread while the
// plug-in waits); every member may be called from any thread.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace ravelin {

class Progress {
 public:
  // The bar appears once a run has lasted this long.
  static constexpr std::chrono::milliseconds kShowAfter{1000};
  // kShowAfter, or RAVELIN_PROGRESS_AFTER_MS when set (0 to 3600000; the
  // tests use it to see the bar without a long run).
  static std::chrono::milliseconds ShowAfterSetting();

  // enabled: standard error is a terminal. totalBytes: the size of the run.
  Progress(bool enabled, uint64_t totalBytes, std::chrono::milliseconds showAfter = kShowAfter);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(uint64_t bytesDone, uint64_t messages);
  // For a run whose size is a number of messages: the bar then shows done /
  // total, the rate and the time left.
  void UpdateCount(uint64_t done, uint64_t total);
  // The look-up the plug-in waits for ("" when none), and for how long; the
  // bar of Update shows it once the wait passes kShowWaitAfterMs.
  void ShowWait(const std::string& what, int64_t waitedMs);
  static constexpr int64_t kShowWaitAfterMs = 1000;
  // Erases the bar (if shown) before other output reaches the terminal.
  void Suspend();
  // Draws it again after that output.
  void Resume();
  // Erases the bar for good.
  void Finish();

  // The bar's text for a width of columns (for the tests of its layout);
  // wait, when given, follows the bar, cut to the line.
  static std::string Render(uint64_t bytesDone, uint64_t totalBytes, uint64_t messages, double seconds, int columns,
                            const std::string& wait = std::string());
  static std::string RenderCount(uint64_t done, uint64_t total, double seconds, int columns);

 private:
  using Clock = std::chrono::steady_clock;
  bool Due();  // whether to redraw now
  void Redraw();
  void Draw();
  void Erase();
  std::mutex lock_;
  bool enabled_;
  uint64_t totalBytes_;
  std::chrono::milliseconds showAfter_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  bool visible_ = false;
  bool suspended_ = false;
  std::string text_;
  uint64_t bytesDone_ = 0, messages_ = 0;  // of the last Update
  std::string wait_;
};

}  // namespace ravelin
