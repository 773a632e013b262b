/*
 * Keeps one process-wide record, behind one mutex, of failure counts per kind and of the look-up
 * being waited for. The counting functions go through Count, which takes the lock and lets a small
 * callback edit the kind's detail text. FaultScope counts from its destructor, and LookupWait
 * marks the wait on construction and clears it on destruction. ReadFault and CurrentWait hand out
 * copies made under the same lock, so a reader never sees a half-changed text.
 */
#include "support/FaultCounters.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/Clock.h"

namespace support {

namespace {

constexpr size_t kMaxDetail = 400;

struct Counters {
  std::mutex lock;
  std::array<FaultCount, kFaultKinds> counts;
  bool waiting = false;
  int64_t waitStart = 0;
  std::string waitWhat;
};

Counters& State() {
  static Counters* counters = new Counters();  // never destroyed: counted from any destructor
  return *counters;
}

// The kind indexes the counts array, and a cast can put any int32_t into a Fault, so 10 or -1 must
// be stopped here.
bool Valid(Fault kind) { return static_cast<int32_t>(kind) >= 0 && static_cast<int32_t>(kind) < kFaultKinds; }

// Counts one failure of the kind and lets update change the kind's detail,
// both under the counters' lock.
template <typename Update>
void Count(Fault kind, const Update& update) noexcept {
  if (!Valid(kind)) return;
  try {
    Counters& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    FaultCount& count = state.counts[static_cast<size_t>(kind)];
    // Counted before update runs, so a failure still counts when its line is a repeat, does not
    // fit or cannot be stored.
    ++count.count;
    update(count.detail);
  } catch (...) {
    // Out of memory: the failure itself is reported by its caller.
  }
}

}  // namespace

const char* FaultName(Fault kind) noexcept {
  switch (kind) {
    case Fault::LookupTimedOut: return "lookup_timeouts";
    case Fault::LookupFailed: return "lookup_failures";
    case Fault::NoServerEnabled: return "not_looked_up";
    case Fault::SettingsRead: return "settings_read_errors";
    case Fault::SettingsWrite: return "settings_write_errors";
    case Fault::StatisticsWrite: return "statistics_write_errors";
    case Fault::LogWrite: return "log_write_errors";
    case Fault::CheckFailed: return "check_errors";
    case Fault::CheckCut: return "checks_cut";
    case Fault::LookupRefused: return "lookup_refusals";
  }
  return "unknown";
}

void CountFault(Fault kind, const std::string& detail) noexcept {
  Count(kind, [&](std::string& last) { last.assign(detail, 0, kMaxDetail); });
}

void CountFaultLine(Fault kind, const std::string& line) noexcept {
  Count(kind, [&](std::string& detail) {
    // Compares whole lines, so "a" is not taken as present because "ab" is.
    for (size_t at = 0; at <= detail.size();) {
      const size_t end = std::min(detail.find('\n', at), detail.size());
      if (std::string_view(detail).substr(at, end - at) == line) return;
      at = end + 1;
    }
    // A line that does not fit is left out whole, not cut: with 380 characters held, 19 more fit
    // (380 + 1 + 19 = 400) and 20 do not.
    if (detail.size() + 1 + line.size() > kMaxDetail) return;
    if (!detail.empty()) detail += '\n';
    detail += line;
  });
}

FaultCount ReadFault(Fault kind) {
  if (!Valid(kind)) return {};
  Counters& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.counts[static_cast<size_t>(kind)];
}

FaultScope::FaultScope(Fault kind, std::string detail) noexcept
    : kind_(kind), exceptions_(std::uncaught_exceptions()), detail_(std::move(detail)) {}

FaultScope::~FaultScope() {
  // Compared with the number at construction, so a scope opened while another exception is already
  // unwinding does not count when it ends normally.
  if (std::uncaught_exceptions() > exceptions_) CountFault(kind_, detail_);
}

LookupWait::LookupWait(const std::string& what) noexcept { Begin({what}); }

LookupWait::LookupWait(std::string_view name, std::string_view host, int port) noexcept {
  // Holds the longest int, "-2147483648" (11 characters), so the conversion cannot run out of
  // room.
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, port).ptr;
  Begin({name, " via ", host, ":", std::string_view(digits, static_cast<size_t>(end - digits))});
}

void LookupWait::Begin(std::initializer_list<std::string_view> parts) noexcept {
  try {
    Counters& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Leaves owner_ false, so the inner scope's destructor does not end the outer wait.
    if (state.waiting) return;
    // Built in the text kept from the last wait: no allocation per query.
    std::string& what = state.waitWhat;
    what.clear();
    for (std::string_view part : parts) what.append(part);
    if (what.size() > kMaxDetail) what.resize(kMaxDetail);
    state.waitStart = platform::MonotonicMilliseconds();
    // Set last: if building the text throws, no wait is marked and the destructor has nothing to
    // clear.
    state.waiting = owner_ = true;
  } catch (...) {
  }
}

LookupWait::~LookupWait() {
  if (!owner_) return;
  Counters& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.waiting = false;
}

WaitState CurrentWait() {
  Counters& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  WaitState wait;
  // The flag decides, since waitWhat still holds the previous wait's text after that wait has
  // ended.
  if (!state.waiting) return wait;
  wait.waiting = true;
  wait.waitedMs = platform::MonotonicMilliseconds() - state.waitStart;
  wait.what = state.waitWhat;
  return wait;
}

}  // namespace support
