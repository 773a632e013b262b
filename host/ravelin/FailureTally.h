#pragma once
// What the plug-in counted as failed during a check run (its counters
// export, frame/HostCounters.h): a look-up that timed out, a file it could
// not read or write, a check that raised an error. The mail filter hears
// "not spam" in every one of these cases; the checker tells them apart.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/common/PluginSession.h"

namespace ravelin {

struct FailureKind {
  std::string name;    // "lookup_timeouts", ...: the JSON summary's key
  uint64_t count = 0;  // during this run (the plug-in's start included)
  std::string detail;  // the last one's text
};

// Read from the main thread after each message and from a watcher while
// the plug-in works (so that a failure is warned when it happens, not only
// after a message that waited for every time-out); all members lock.
class FailureTally {
 public:
  // Reads the counters: kinds that rose since the last reading get their
  // warning once per run, through warn (called with the tally locked); a
  // refusal gets one per list that refused.
  template <class Warn>
  void Read(const hostcommon::PluginSession& session, Warn&& warn) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<size_t> rose;
    Update(session, rose);
    for (size_t k : rose) {
      if (IsPerLineKind(kinds_[k])) {
        for (const std::string& line : NewLines(kinds_[k].detail)) warn(LineWarningText(kinds_[k], line));
      } else if (!warned_[k] && !IsCutKind(kinds_[k])) {
        warned_[k] = true;
        warn(WarningText(kinds_[k]));
      }
    }
  }
  // True when, since the last call, a reading saw a failure that leaves a
  // verdict in doubt: a look-up failed or was skipped, or a check raised an
  // error; why then goes to reason ("look-up timed out: NAME via SERVER",
  // the first of each kind, several kinds joined by " | "). Called after
  // each message (after Read).
  bool TakeDoubt(std::string* reason = nullptr);
  // What a cap of the plug-in left out of the message just checked (the
  // detail of its "checks_cut" count), or empty; called after each message
  // (after Read). A cut is the message's own note, not a failure of the
  // run: it is neither warned nor part of Total.
  std::string TakeCut();
  std::vector<FailureKind> Kinds() const;
  // True when the plug-in reported no counters (an older build).
  bool Unavailable() const {
    std::lock_guard<std::mutex> guard(lock_);
    return unavailable_;
  }
  // Look-up failures of any kind, and file failures of any kind.
  uint64_t LookupFailures() const;
  uint64_t FileFailures() const;
  uint64_t Total() const;

  // The warning line for a kind (without "ravelin: warning: ").
  static std::string WarningText(const FailureKind& kind);
  // The warning for one line of the detail of a kind warned per line: a
  // list's refusal ("zone answered code") with the code's meaning and
  // remedy.
  static std::string LineWarningText(const FailureKind& kind, const std::string& line);
  static bool IsCutKind(const FailureKind& kind);
  // Why a message is in doubt after kind rose: what failed, and how.
  static std::string DoubtText(const FailureKind& kind);
  static bool IsPerLineKind(const FailureKind& kind);

 private:
  // The lines of a detail not warned before (and marks them warned).
  std::vector<std::string> NewLines(const std::string& detail);
  std::vector<std::string> warnedLines_;
  void Update(const hostcommon::PluginSession& session, std::vector<size_t>& rose);
  mutable std::mutex lock_;
  bool doubt_ = false;
  std::string doubtReason_;  // of the doubt since the last TakeDoubt
  std::string cut_;  // the detail of a cut counted since the last TakeCut
  std::vector<FailureKind> kinds_;
  std::vector<bool> warned_;
  bool unavailable_ = false;
  hostcommon::PluginCounters counters_;  // the last reading's records, read into again
};

}  // namespace ravelin
