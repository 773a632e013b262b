/*
 * Turns a stage's candidate items into the DNS questions worth sending, changing neither the stage
 * nor the cache. PlanStageQueries narrows the candidates with PlanStageItems, plans each remaining
 * item with PlanItem and flattens the steps into one list. A plan is a snapshot: it holds only
 * while the server list, cache and stage stay as they were.
 */
#include "engine/QueryPlan.h"

#include <unordered_set>
#include <utility>

#include "engine/Sconce.h"
#include "engine/ServerEntry.h"
#include "support/TextUtils.h"

namespace engine {

std::string QueryName(const std::string& item, const std::string& place) {
  std::string name;
  name.reserve(item.size() + 1 + place.size());
  return name.append(item).append(".").append(place);
}

ItemPlan PlanItem(const std::string& item, const std::vector<std::string>& servers, const LookupCacheRecords& cache,
                  bool firstRelay) {
  ItemPlan plan;
  if (cache.Probe(QueryName(item, kCleanPlace))) {
    plan.clean = true;
    return plan;
  }
  bool enabled = false;
  for (size_t i = 0; i < servers.size(); ++i) {
    const std::string& entry = servers[i];
    if (IsDisabledEntry(entry)) continue;
    enabled = true;
    PlannedQuery step;
    step.position = i;
    step.zoneSpec = EntryZoneSpec(entry);
    // A skipped step stays in the plan with name and place empty, and its cache record is not
    // probed.
    step.skipped = step.zoneSpec.firstRelayOnly && !firstRelay;
    if (!step.skipped) {
      // The cache knows a listing by the entry, rule and all; the query asks
      // under its zone.
      step.place = QueryName(item, entry);
      if (cache.Probe(step.place)) {
        // With three enabled, unskipped entries and only the second cached, steps holds the first
        // and cachedAt is 1.
        plan.cachedAt = i;
        break;
      }
      step.name = step.zoneSpec.Plain() ? step.place : QueryName(item, step.zoneSpec.zone);
    }
    plan.steps.push_back(std::move(step));
  }
  // Stays false for an empty list, and also when a clean record returned early.
  plan.noneEnabled = !servers.empty() && !enabled;
  return plan;
}

std::vector<std::string> PlanStageItems(const std::vector<std::string>& candidates, const StageLookups& stage,
                                        int32_t limit) {
  std::vector<std::string> items;
  std::unordered_set<std::string> batch, seen;
  for (const std::string& candidate : candidates) {
    // Goes on past a refusal, since a later candidate may already be admitted. With limit 2 and a
    // fresh stage, a, b, c, a gives a, b.
    if (!stage.WouldAdmit(candidate, limit, batch)) continue;
    // batch lacks items the stage admitted earlier, so seen catches their repeats.
    if (seen.insert(candidate).second) items.push_back(candidate);
  }
  return items;
}

std::vector<dns::Question> PlanStageQueries(const std::vector<std::string>& candidates, const StageLookups& stage,
                                            int32_t limit, const std::vector<std::string>& servers,
                                            const LookupCacheRecords& cache,
                                            const std::function<bool(const std::string& item)>& isFirstRelay) {
  std::vector<dns::Question> names;
  std::unordered_set<std::string> seen;
  for (const std::string& item : PlanStageItems(candidates, stage, limit)) {
    for (PlannedQuery& step : PlanItem(item, servers, cache, isFirstRelay(item)).steps) {
      // skipped is tested first because such a step has no name. Entries that share a zone but
      // differ in rule yield one question.
      if (step.skipped || stage.Answers.Contains(step.name) || !seen.insert(step.name).second) continue;
      names.push_back({std::move(step.name), dns::qtA});
    }
  }
  return names;
}

}  // namespace engine
