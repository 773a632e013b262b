#pragma once
// The query plan of a look-up stage: which items the stage looks up, which
// servers are asked for each and in which order, and what the cache answers
// instead. LookupItem walks the plan of one item query by query; with
// ParallelLookups the stage's plans are asked ahead in one batch; evaluate's
// workers take the stage's items from it. All three thus agree on every
// name asked.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dns/QueryBatch.h"
#include "engine/AnswerRule.h"
#include "engine/LookupCache.h"
#include "engine/ParallelLookup.h"

namespace engine {

// The place of an item's cache record when no server lists it.
inline constexpr const char* kCleanPlace = "clean";

// item "." place: the name asked for an item under a zone, and the key of
// its cache records under a server entry as it stands (or kCleanPlace).
std::string QueryName(const std::string& item, const std::string& place);

// One enabled entry of the list in the plan of an item.
struct PlannedQuery {
  size_t position = 0;   // of the entry in the list
  ZoneSpec zoneSpec;     // the entry read: its zone, answer rule and options
  std::string name;      // the name asked: item "." the entry's zone
  std::string place;     // the key of its cache listing: item "." the entry
  bool skipped = false;  // a first-relay entry and another item: not asked
};

// What LookupItem does for an item in a server list, as the list and the
// cache stand: nothing when a clean record answers; otherwise it takes the
// enabled entries in list order up to the first whose cache record lists
// the item, asking each unless it is skipped (each query may end the walk
// with a listing of its own).
struct ItemPlan {
  static constexpr size_t kNone = static_cast<size_t>(-1);
  bool clean = false;        // a ".clean" record answers: no server is asked
  bool noneEnabled = false;  // the list has entries and every one is disabled
  std::vector<PlannedQuery> steps;
  size_t cachedAt = kNone;  // the position whose cache record lists the item, after the steps
};

// firstRelay: whether the item counts as the message's first relay for the
// entries marked first-relay (TRavelin::IsFirstRelay).
ItemPlan PlanItem(const std::string& item, const std::vector<std::string>& servers, const LookupCacheRecords& cache,
                  bool firstRelay);

// The distinct items of candidates, in order, that the stage admits (see
// StageLookups::Admit) before or at their turn with this limit, without
// changing the stage.
std::vector<std::string> PlanStageItems(const std::vector<std::string>& candidates, const StageLookups& stage,
                                        int32_t limit);

// The type A questions the plans of a stage's items ask, in order, each
// once, leaving out those whose answers the stage holds already.
std::vector<dns::Question> PlanStageQueries(const std::vector<std::string>& candidates, const StageLookups& stage,
                                            int32_t limit, const std::vector<std::string>& servers,
                                            const LookupCacheRecords& cache,
                                            const std::function<bool(const std::string& item)>& isFirstRelay);

}  // namespace engine
