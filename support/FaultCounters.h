#pragma once
// What went wrong while the plug-in worked, counted by kind. The mail filter
// only ever hears "spam" or "not spam": a look-up that timed out or a file
// that could not be written leaves the message "not spam" without a word.
// The counters keep those failures so that a host which wants to know (the
// command-line checker, through the native build's extra export in
// frame/HostCounters.h) can tell a clean message from an unchecked one. They
// live in memory only: no file changes for them.
//
// Also here: the look-up that is waiting for its answer right now, so that a
// host can show a slow DNS server while it waits.
//
// Thread-safe; counting never throws.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace support {

// The numbers are part of the export (frame/HostCounters.h): new kinds are
// added at the end.
enum class Fault : int32_t {
  LookupTimedOut = 0,   // a blacklist query had no answer within TimeoutInterval
  LookupFailed = 1,     // a blacklist query failed otherwise: the DNS server could not be
                        // reached or named, refused, failed, sent a malformed reply
  NoServerEnabled = 2,  // an item was not looked up: every server of its list is disabled
  SettingsRead = 3,     // Sconce.ini or a list file exists but could not be read
  SettingsWrite = 4,    // Sconce.ini or a list file could not be written
  StatisticsWrite = 5,  // Sconce.stats could not be written
  LogWrite = 6,         // the filter log Sconce2.log could not be written
  CheckFailed = 7,      // a check raised an error, so the host was answered "not spam"
  CheckCut = 8,         // a cap stopped a check before the end of its message (the header
                        // fields, MaxLookupItems), or the host cut its look-ups short
                        // (a stopped run): what it found before stands; detail says what
                        // was left out
  LookupRefused = 9,    // a blacklist answered one of its operator's refusal codes
                        // (127.255.255.x, 127.0.1.255, 127.0.0.1) instead of an answer;
                        // detail holds a line "zone answered code" per list refusing
};
constexpr int32_t kFaultKinds = 10;

// The kind's name in the checker's JSON summary ("lookup_timeouts", ...);
// also the export's name of it.
const char* FaultName(Fault kind) noexcept;

// Counts one failure; detail says what failed (the error's text, the server,
// the file). The last detail of each kind is kept.
void CountFault(Fault kind, const std::string& detail) noexcept;

struct FaultCount {
  uint64_t count = 0;
  std::string detail;  // the last one counted
};
FaultCount ReadFault(Fault kind);

// Counts one failure, and adds line to the kind's detail unless the detail
// holds that line already (lines separated by "\n", as many as fit): for a
// kind whose each cause is worth a word of its own, such as every list that
// refuses its queries.
void CountFaultLine(Fault kind, const std::string& line) noexcept;

// Counts a failure of the kind when the scope is left by an exception (the
// exception goes on): one line at the top of an operation whose errors
// callers raise further.
class FaultScope {
 public:
  FaultScope(Fault kind, std::string detail) noexcept;
  ~FaultScope();
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;

 private:
  Fault kind_;
  int exceptions_;
  std::string detail_;
};

// Marks the look-up that waits for a DNS answer now (one at a time: the
// plug-in handles one call at a time). Nested scopes keep the outer one.
class LookupWait {
 public:
  explicit LookupWait(const std::string& what) noexcept;
  // The wait for name at host:port: what reads "name via host:port".
  LookupWait(std::string_view name, std::string_view host, int port) noexcept;
  ~LookupWait();
  LookupWait(const LookupWait&) = delete;
  LookupWait& operator=(const LookupWait&) = delete;

 private:
  // Marks the wait for what the parts read together, unless one is marked.
  void Begin(std::initializer_list<std::string_view> parts) noexcept;
  bool owner_ = false;
};

struct WaitState {
  bool waiting = false;
  int64_t waitedMs = 0;  // since the look-up started
  std::string what;      // the name asked and the DNS server
};
WaitState CurrentWait();

}  // namespace support
