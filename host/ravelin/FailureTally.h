#pragma once
// What the plug-in counted as failed during a check run (its counters
// export, frame/HostCounters.h): a look-up that timed out, a file it could
// not read or write, a check that raised an error. The mail filter hears
// "not spam" in every one of these cases; the checker tells them apart.
#include <cstdint>
#include <string>
#include <vector>

#include "host/common/PluginSession.h"

namespace ravelin {

struct FailureKind {
  std::string name;     // "lookup_timeouts", ...: the JSON summary's key
  uint64_t count = 0;   // during this run (the plug-in's start included)
  std::string detail;   // the last one's text
};

class FailureTally {
 public:
  // Reads the counters after a message (or after the start): kinds that
  // rose since the last reading get their warning once per run, through
  // warn. True when the last message's verdict cannot be trusted: a
  // look-up failed or was skipped, or its check raised an error.
  template <class Warn>
  bool Read(const hostcommon::PluginSession& session, Warn&& warn) {
    std::vector<size_t> rose;
    const bool doubtful = Update(session, rose);
    for (size_t k : rose)
      if (!warned_[k]) {
        warned_[k] = true;
        warn(WarningText(kinds_[k]));
      }
    return doubtful;
  }
  const std::vector<FailureKind>& Kinds() const { return kinds_; }
  // True when the plug-in reported no counters (an older build).
  bool Unavailable() const { return unavailable_; }
  // Look-up failures of any kind, and file failures of any kind.
  uint64_t LookupFailures() const;
  uint64_t FileFailures() const;
  uint64_t Total() const;

  // The warning line for a kind (without "ravelin: warning: ").
  static std::string WarningText(const FailureKind& kind);

 private:
  bool Update(const hostcommon::PluginSession& session, std::vector<size_t>& rose);
  std::vector<FailureKind> kinds_;
  std::vector<bool> warned_;
  bool unavailable_ = false;
};

}  // namespace ravelin
