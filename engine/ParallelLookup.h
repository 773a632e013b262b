#pragma once
// The bookkeeping of one look-up stage of a message (the Received fields of
// the header, or the domains of the body): which items "MaxLookupItems"
// admits, which were skipped, and the answers fetched in advance.
//
// With "ParallelLookups" the stage's queries are sent at once (ResolveBatch).
// The answers go into a table by query name, which LookupItem reads instead
// of asking the resolver, so the evaluation keeps its order, log lines and
// results; only the waiting is shared.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dns/QueryOutcome.h"

namespace engine {

// Answers by query name (item "." zone entry), compared exactly.
class AnswerTable {
 public:
  // The answer for name, or null when none was fetched.
  const dns::QueryOutcome* Find(const std::string& name) const;
  bool Contains(const std::string& name) const { return answers_.count(name) != 0; }
  void Put(const std::string& name, dns::QueryOutcome answer);
  void Clear();
  size_t Size() const { return answers_.size(); }

 private:
  std::unordered_map<std::string, dns::QueryOutcome> answers_;
};

// One stage of a message's look-ups.
class StageLookups {
 public:
  // Forgets the admitted and skipped items and the answers.
  void Reset();

  // Admits item to the look-ups of this stage: true when it was admitted
  // before or fewer than limit distinct items are (limit 0: no limit).
  // Otherwise it counts as not checked.
  bool Admit(const std::string& item, int32_t limit);
  // Whether Admit would return true, without changing anything; items
  // earlier in the same batch count as admitted (batch: the new items
  // admitted so far in this simulation).
  bool WouldAdmit(const std::string& item, int32_t limit, std::unordered_set<std::string>& batch) const;
  // Distinct items not checked because of the limit.
  size_t Skipped() const { return skipped_.size(); }
  size_t AdmittedCount() const { return admitted_.size(); }

  AnswerTable Answers;

 private:
  std::unordered_set<std::string> admitted_;
  std::unordered_set<std::string> skipped_;
};

}  // namespace engine
