// The header check: relay addresses of the Received fields looked up in the
// IP blacklists, and the verdict once the last field has been seen.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/CheckLog.h"
#include "engine/Sconce.h"
#include "frame/PluginBase.h"
#include "scan/HeaderAddresses.h"
#include "scan/IpExcludeIndex.h"
#include "scan/ScanContext.h"
#include "support/TextUtils.h"

namespace engine {

namespace {

constexpr const char* kHeaderDashes = "---------------------";  // 21

// The host's texts of a field, read where they stand.
std::string_view NameOf(const torvane::HeaderRecord& field) { return field.name ? field.name : ""; }
std::string_view ValueOf(const torvane::HeaderRecord& field) { return field.value ? field.value : ""; }

// "Name: value" as the log shows a field.
std::string FieldLine(std::string_view name, std::string_view value) {
  std::string line;
  line.reserve(name.size() + 2 + value.size());
  return line.append(name).append(": ").append(value);
}

}  // namespace

void TRavelin::CollectHeaderAddresses(std::string_view value, std::vector<std::string>& candidates) {
  // Outside a message's header walk the list may have changed since.
  if (!HeaderLogStarted || !messageExcludeIps_) messageExcludeIps_ = ExcludeIpsIndex.For(ExcludeIps);
  const std::shared_ptr<const scan::IpExcludeIndex> excludeIps = messageExcludeIps_;
  scan::ScanContext ctx(*excludeIps);
  ctx.CheckIPv6Relays = CheckIPv6Relays;
  ctx.Logging = Logging;
  ctx.LogLine = [this](const std::string& line) { LogLine(line); };
  ctx.LogLines = [this](const std::vector<std::string>& lines) { LogLines(lines); };
  scan::CollectHeaderAddresses(value, candidates, ctx);
}

bool TRavelin::PrefetchHeaderLookups(const torvane::HeaderRecord* first) {
  if (!ParallelLookups || !first) return false;
  if (!messageExcludeIps_) messageExcludeIps_ = ExcludeIpsIndex.For(ExcludeIps);
  scan::ScanContext ctx(*messageExcludeIps_);
  ctx.CheckIPv6Relays = CheckIPv6Relays;
  ctx.Logging = Logging;
  scannedFields_.clear();
  nextScannedField_ = 0;
  std::vector<std::string> candidates;
  std::unordered_set<std::string> distinct;
  size_t count = 0;
  for (const torvane::HeaderRecord* field = first; field; field = field->next) {
    if (++count > kMaxHeaderFields) break;  // the walk refuses such a header
    if (!scan::IsReceivedField(NameOf(*field))) continue;
    // The walk writes these lines when it reaches the field.
    ScannedField& scanned = scannedFields_.emplace_back();
    scanned.field = field;
    scanned.logged = Logging;
    ctx.LogLine = [&scanned](const std::string& line) { scanned.log.push_back(line + "\r\n"); };
    ctx.LogLines = [&scanned](const std::vector<std::string>& lines) {
      std::string text;
      for (const std::string& line : lines) text += line + "\r\n";
      scanned.log.push_back(std::move(text));
    };
    scan::CollectHeaderAddresses(ValueOf(*field), scanned.candidates, ctx);
    if (FirstRelay.empty() && !scanned.candidates.empty()) FirstRelay = scanned.candidates.front();
    candidates.insert(candidates.end(), scanned.candidates.begin(), scanned.candidates.end());
    if (MaxLookupItems <= 0) continue;
    // Once the bound is reached only items already met can be admitted.
    for (const std::string& candidate : scanned.candidates) distinct.insert(candidate);
    if (distinct.size() >= static_cast<size_t>(MaxLookupItems)) break;
  }
  PrefetchLookups(candidates, kIpServerList);
  return true;
}

bool TRavelin::CheckHeaderLine(int32_t id, const torvane::HeaderRecord& field, double&, std::string&) {
  Busy = true;
  if (!UseMailDNS) return false;
  if (!HeaderLogStarted) {
    // The first field of a message: no listing can be this message's yet. One
    // left by a check that failed before reporting it (a header walk cut
    // short, a body check's error) must not decide this message.
    ListedItem.clear();
    ListedBy.clear();
    FirstRelay.clear();
    messageExcludeIps_ = ExcludeIpsIndex.For(ExcludeIps);
    BeginLookupStage();
    // The relays of every Received field are asked together now; the walk
    // below reads their answers field by field.
    headerPrefetched_ = PrefetchHeaderLookups(headerFields_);
    if (Logging) LogLine(LogStamp() + " Processing header for message " + LogMessageId(id) + kHeaderDashes);
    HeaderLogStarted = true;
  }
  // A listing found by an earlier field of this message decides it.
  if (!ListedItem.empty() && !ListedBy.empty()) return true;

  const std::string_view name = NameOf(field);
  const bool received = scan::IsReceivedField(name);
  if (!received && !support::SameText(name, "to") && !support::SameText(name, "from") &&
      !support::SameText(name, "subject"))
    return false;
  const std::string_view value = ValueOf(field);
  // An empty line and the field; for a Received field another empty line.
  if (Logging && !received) LogLines({"", FieldLine(name, value)});
  if (!received) return false;  // logged only

  if (Logging) LogLines({"", FieldLine(name, value), "", "Getting IPs..."});
  std::vector<std::string> candidates;
  // The prefetch scanned the field already (and its lines wait for this
  // moment), unless it stopped before it or ran without the log.
  ScannedField* scanned = nextScannedField_ < scannedFields_.size() ? &scannedFields_[nextScannedField_] : nullptr;
  if (scanned && scanned->field == &field && scanned->logged == Logging) {
    ++nextScannedField_;
    for (const std::string& text : scanned->log) LogText(text);
    candidates = std::move(scanned->candidates);
  } else {
    CollectHeaderAddresses(value, candidates);
  }
  if (FirstRelay.empty() && !candidates.empty()) FirstRelay = candidates.front();
  if (!headerPrefetched_) PrefetchLookups(candidates, kIpServerList);  // with ParallelLookups
  for (const std::string& candidate : candidates) {
    if (!AdmitLookup(candidate)) continue;  // past MaxLookupItems for this message
    const std::string address = scan::CandidateAddress(candidate);
    if (Logging) LogLines({"", "Testing IP: " + address});
    if (LookupItem(candidate, kIpServerList)) {
      // Reported in the order the header wrote it; ListedBy is the server.
      ListedItem = address;
      return true;
    }
  }
  if (Logging && candidates.empty()) LogLine("Didn't find any IPs in the header");
  return false;
}

void TRavelin::HeadersCut(int32_t id) {
  TSpamPlugin::HeadersCut(id);
  if (!UseMailDNS) return;
  const std::string line =
      "Header cut: the fields after the first " + std::to_string(kMaxHeaderFields) + " were not checked";
  if (Logging) LogLines({"", line});
  support::CountFault(support::Fault::CheckCut, line);
}

bool TRavelin::HeadersDone(int32_t id, double& prob, std::string&) {
  HeaderSpamFound = false;
  if (!UseMailDNS) return false;
  bool result = false;
  if (!ListedItem.empty() && !ListedBy.empty()) {
    prob = static_cast<double>(SpamProb) / 100.0;
    HeaderSpamFound = true;
    if (SaveStats) {
      CountHit(ListedBy, kIpServerList);
      SaveStatisticsOfVerdict();
    }
    frame::ReportFoundWords(id, frame::TranslateString(ListedItem + " in " + ListedBy));
    if (!SendMessagesTo) frame::NoTraining(id, -1);
    result = true;
  }
  ListedItem.clear();
  ListedBy.clear();
  EndLookupStage();
  if (Logging)
    LogLine(LogStamp() + " END of header processing for message " + LogMessageId(id) + kHeaderDashes);
  return result;
}

}  // namespace engine
