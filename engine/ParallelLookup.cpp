// The look-up stage of a message, and its queries in flight at once.
#include "engine/ParallelLookup.h"

#include <utility>

#include "dns/QueryBatch.h"
#include "engine/QueryPlan.h"
#include "engine/Sconce.h"
#include "support/FaultCounters.h"
#include "support/TextUtils.h"

namespace engine {

namespace {

// clear() keeps a hash table's buckets and zeroes every one of them, even
// when the table is empty: after one message with thousands of links, each
// later stage would wipe hundreds of kilobytes (and the caches with them)
// twice. A table grown past what normal mail needs is given back instead.
template <typename Table>
void Empty(Table& table) {
  constexpr size_t kKeptBuckets = 1024;
  if (table.bucket_count() > kKeptBuckets)
    Table().swap(table);
  else if (!table.empty())
    table.clear();
}

}  // namespace

const dns::QueryOutcome* AnswerTable::Find(const std::string& name) const {
  const auto it = answers_.find(name);
  return it == answers_.end() ? nullptr : &it->second;
}

void AnswerTable::Put(const std::string& name, dns::QueryOutcome answer) { answers_[name] = std::move(answer); }

void AnswerTable::Clear() { Empty(answers_); }

// ---- The stage ------------------------------------------------------------

void StageLookups::Reset() {
  Empty(admitted_);
  Empty(skipped_);
  Answers.Clear();
}

bool StageLookups::Admit(const std::string& item, int32_t limit) {
  if (admitted_.count(item)) return true;
  if (limit <= 0 || admitted_.size() < static_cast<size_t>(limit)) {
    admitted_.insert(item);
    return true;
  }
  skipped_.insert(item);
  return false;
}

bool StageLookups::WouldAdmit(const std::string& item, int32_t limit, std::unordered_set<std::string>& batch) const {
  if (admitted_.count(item) || batch.count(item)) return true;
  if (limit <= 0 || admitted_.size() + batch.size() < static_cast<size_t>(limit)) {
    batch.insert(item);
    return true;
  }
  return false;
}

// ---- The filter's stages -----------------------------------------------------

void TRavelin::BeginLookupStage() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  LookupStage.Reset();
}

bool TRavelin::AdmitLookup(const std::string& item) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  return LookupStage.Admit(item, MaxLookupItems);
}

void TRavelin::PrefetchLookups(const std::vector<std::string>& items, int32_t kind) {
  if (!ParallelLookups) return;
  std::lock_guard<std::recursive_mutex> guard(Lock);
  if (!Resolver) return;
  try {
    const std::vector<std::string>& servers = kind == kIpServerList ? IpServers : DomainServers;
    // The queries LookupItem will make, in its order (see PlanItem). Later
    // servers are asked too; only the answers LookupItem comes to are read.
    const std::vector<dns::Question> names =
        PlanStageQueries(items, LookupStage, MaxLookupItems, servers, LookupCache,
                         [&](const std::string& item) { return IsFirstRelay(item, kind); });
    if (names.empty()) return;
    const DnsServer server = ChooseDnsServer();
    const support::LookupWait wait(std::to_string(names.size()) + (names.size() == 1 ? " query" : " queries") + " (" +
                                   names.front().Name + (names.size() > 1 ? ", ..." : "") + ") via " + server.host +
                                   ":" + std::to_string(server.port));
    const DnsServer sending = SendingServer(server);
    std::vector<dns::QueryOutcome> answers = dns::ResolveBatch(sending.host, sending.port, names, TimeoutInterval);
    for (size_t i = 0; i < names.size() && i < answers.size(); ++i) {
      LogServerNotice(answers[i]);
      if (answers[i].Settled()) LookupStage.Answers.Put(names[i].Name, std::move(answers[i]));
    }
  } catch (...) {
    // What is not in the table is asked by LookupItem itself.
  }
}

void TRavelin::EndLookupStage() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  const size_t skipped = LookupStage.Skipped();
  LookupStage.Reset();
  if (skipped == 0) return;
  const std::string line = "Look-up limit reached: " + std::to_string(skipped) + " items not checked";
  LogLine(line);
  // A check the host cut short says so: the limit is not why it went
  // unchecked.
  if (InterruptionCounted) return;
  // What the admitted items found stands; the host learns that the check
  // stopped short.
  support::CountFault(support::Fault::CheckCut, line + " (MaxLookupItems=" + std::to_string(MaxLookupItems) + ")");
}

}  // namespace engine
