/*
 * Turns the plug-in's running counters into what a check run reports: warnings, doubt about the
 * message just checked, and totals. Read, under the lock, has Update compare a fresh reading with
 * the stored kinds and then words a warning for those that rose. Update also gathers the doubt and
 * cut texts, which TakeDoubt and TakeCut hand over and clear, so they must be called after the
 * Read for a message and before the next message's readings. The totals come from the stored
 * counts and are not cleared.
 */
#include "host/ravelin/FailureTally.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/AnswerRule.h"
#include "support/FaultCounters.h"

namespace ravelin {

namespace {

using support::Fault;

// Kinds are told apart by the name the plug-in reported, not by their position in the records.
bool Is(const FailureKind& kind, Fault fault) { return kind.name == support::FaultName(fault); }

bool IsLookupKind(const FailureKind& kind) {
  return Is(kind, Fault::LookupTimedOut) || Is(kind, Fault::LookupFailed) || Is(kind, Fault::NoServerEnabled) ||
         Is(kind, Fault::LookupRefused);
}

// How a list's refusal is counted: "zone answered code" (see CountFaultLine).
constexpr std::string_view kAnsweredWord = " answered ";

// The kinds that leave a message unchecked (not only a file unwritten).
bool IsDoubtKind(const FailureKind& kind) { return IsLookupKind(kind) || Is(kind, Fault::CheckFailed); }

}  // namespace

// The caller holds lock_, as Read does; locking here again would deadlock. The positions put in
// rose index both kinds_ and warned_.
void FailureTally::Update(const hostcommon::PluginSession& session, std::vector<size_t>& rose) {
  hostcommon::PluginCounters& counters = counters_;
  // A failed reading leaves the kinds, doubt and cut as they were.
  if (!session.ReadCounters(counters, false)) {
    unavailable_ = true;
    return;
  }
  // Both vectors grow together and never shrink, so a kind keeps its count and its warned mark
  // between readings.
  if (kinds_.size() < counters.faults.size()) {
    kinds_.resize(counters.faults.size());
    warned_.resize(counters.faults.size(), false);
  }
  for (size_t k = 0; k < counters.faults.size(); ++k) {
    const RavelinFaultRecord& record = counters.faults[k];
    FailureKind& kind = kinds_[k];
    // The length is bounded by the array, so a name that fills it without a terminating zero is
    // not read past its end.
    const std::string_view name(record.name, strnlen(record.name, sizeof record.name));
    if (kind.name != name) kind.name.assign(name);
    // Counts are running totals: with 3 stored, a reading of 5 stores 5 and reports one rise, with
    // only the latest detail.
    if (record.count > kind.count) {
      kind.count = record.count;
      kind.detail.assign(record.detail, strnlen(record.detail, sizeof record.detail));
      rose.push_back(k);
      if (IsDoubtKind(kind)) {
        doubt_ = true;
        // The first failure of each kind names it; more of that kind add nothing.
        const std::string why = DoubtText(kind);
        if (doubtReason_.find(why.substr(0, why.find(':'))) == std::string::npos)
          (doubtReason_ += doubtReason_.empty() ? "" : " | ") += why;
      }
      if (IsCutKind(kind)) cut_ = kind.detail;
    }
  }
}

bool FailureTally::TakeDoubt(std::string* reason) {
  std::lock_guard<std::mutex> guard(lock_);
  const bool doubt = doubt_;
  doubt_ = false;
  // The swap leaves the caller's old text in doubtReason_, so the clear below is needed even when
  // a reason was taken.
  if (reason) reason->swap(doubtReason_);
  doubtReason_.clear();
  return doubt;
}

std::string FailureTally::DoubtText(const FailureKind& kind) {
  // A refusal's detail holds a line per refusing list; the last is this one.
  // Other details are one text, which may hold a line break.
  std::string detail = kind.detail;
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  // Trailing breaks had to go first, or the last line would come out empty: "a\nb\n" becomes
  // "a\nb", then "b".
  if (const size_t lf = detail.rfind('\n'); lf != std::string::npos && IsPerLineKind(kind)) detail.erase(0, lf + 1);
  std::string line;
  // A run of line breaks becomes one space, so "a\r\nb" gives "a b".
  for (char c : detail)
    if (c != '\r' && c != '\n')
      line += c;
    else if (!line.empty() && line.back() != ' ')
      line += ' ';
  detail.swap(line);
  const char* what = Is(kind, Fault::LookupTimedOut)    ? "look-up timed out"
                     : Is(kind, Fault::LookupFailed)    ? "look-up failed"
                     : Is(kind, Fault::LookupRefused)   ? "look-up refused"
                     : Is(kind, Fault::NoServerEnabled) ? "not looked up"
                                                        : "check failed";
  return detail.empty() ? std::string(what) : std::string(what) + ": " + detail;
}

std::string FailureTally::TakeCut() {
  std::lock_guard<std::mutex> guard(lock_);
  std::string cut;
  cut.swap(cut_);
  return cut;
}

bool FailureTally::IsCutKind(const FailureKind& kind) { return Is(kind, Fault::CheckCut); }

bool FailureTally::IsPerLineKind(const FailureKind& kind) { return Is(kind, Fault::LookupRefused); }

// Needs lock_ held by the caller. A line is remembered as soon as it is taken, so a repeat within
// the same detail is dropped too.
std::vector<std::string> FailureTally::NewLines(const std::string& detail) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < detail.size();) {
    // Without a further break the line runs to the end of the detail, and the next start lies past
    // it, which ends the loop.
    const size_t end = std::min(detail.find('\n', at), detail.size());
    std::string line = detail.substr(at, end - at);
    at = end + 1;
    if (line.empty() || std::find(warnedLines_.begin(), warnedLines_.end(), line) != warnedLines_.end()) continue;
    warnedLines_.push_back(line);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string FailureTally::LineWarningText(const FailureKind& kind, const std::string& line) {
  if (!Is(kind, Fault::LookupRefused)) return kind.name + ": " + line;
  // Splits at the last separator: "a.b answered X" gives zone "a.b" and code "X". Without one, the
  // whole line is the zone and the code stays empty.
  const size_t at = line.rfind(kAnsweredWord);
  const std::string zone = at == std::string::npos ? line : line.substr(0, at);
  const std::string code = at == std::string::npos ? std::string() : line.substr(at + kAnsweredWord.size());
  std::string text = "the blacklist " + zone + " refuses its queries";
  if (code.empty()) return text + ", so messages go unchecked";
  text += " with the answer " + code;
  const std::optional<engine::RefusalCode> refusal = engine::RefusalOf(code);
  if (refusal) text += std::string(" (") + refusal->meaning + ")";
  text += ", so messages go unchecked";
  if (refusal) text += std::string(": ") + refusal->remedy;
  return text;
}

std::vector<FailureKind> FailureTally::Kinds() const {
  std::lock_guard<std::mutex> guard(lock_);
  return kinds_;
}

uint64_t FailureTally::LookupFailures() const {
  std::lock_guard<std::mutex> guard(lock_);
  uint64_t total = 0;
  for (const FailureKind& kind : kinds_)
    if (IsLookupKind(kind)) total += kind.count;
  return total;
}

// Whatever is neither a look-up failure nor a cut, so failed checks count here as well. Both calls
// take lock_, so the caller must not hold it.
uint64_t FailureTally::FileFailures() const { return Total() - LookupFailures(); }

uint64_t FailureTally::Total() const {
  std::lock_guard<std::mutex> guard(lock_);
  uint64_t total = 0;
  for (const FailureKind& kind : kinds_)
    if (!IsCutKind(kind)) total += kind.count;
  return total;
}

// Kinds without a sentence of their own fall through to name and detail. Refusals do not come this
// way from Read, which words them line by line.
std::string FailureTally::WarningText(const FailureKind& kind) {
  const std::string& detail = kind.detail;
  if (Is(kind, Fault::LookupTimedOut))
    return "blacklist look-ups time out (no answer within TimeoutInterval), so messages go unchecked: " + detail;
  if (Is(kind, Fault::LookupFailed)) return "blacklist look-ups fail, so messages go unchecked: " + detail;
  if (Is(kind, Fault::NoServerEnabled))
    return "items are not looked up (\"ravelin test\" re-enables the servers that answer): " + detail;
  if (Is(kind, Fault::SettingsRead)) return "the plug-in cannot read its settings: " + detail;
  if (Is(kind, Fault::SettingsWrite)) return "the plug-in cannot write its settings: " + detail;
  if (Is(kind, Fault::StatisticsWrite)) return "the plug-in cannot write its statistics: " + detail;
  if (Is(kind, Fault::LogWrite)) return "the plug-in cannot write its filter log: " + detail;
  if (Is(kind, Fault::CheckFailed)) return "a check failed and answered \"not spam\": " + detail;
  return kind.name + ": " + detail;
}

}  // namespace ravelin
