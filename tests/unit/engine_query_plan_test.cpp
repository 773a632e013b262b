// The query plan of a stage: which servers an item's look-up asks and in
// which order, what the cache answers instead, which items a stage admits,
// and the questions asked ahead for them. The look-up walks the same plan,
// so a fault here changes the names asked in both look-up modes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/LookupCache.h"
#include "engine/ParallelLookup.h"
#include "engine/QueryPlan.h"

namespace {

using engine::ItemPlan;
using engine::LookupCacheRecords;
using engine::PlanItem;
using engine::StageLookups;

// The positions the plan asks, a skipped one marked "-".
std::vector<std::string> Steps(const ItemPlan& plan) {
  std::vector<std::string> steps;
  for (const engine::PlannedQuery& step : plan.steps)
    steps.push_back((step.skipped ? "-" : "") + std::to_string(step.position));
  return steps;
}

std::string Show(const ItemPlan& plan) {
  std::string text = plan.clean ? "clean" : "steps";
  for (const std::string& step : Steps(plan)) text += " " + step;
  if (plan.cachedAt != ItemPlan::kNone) text += ", cached at " + std::to_string(plan.cachedAt);
  if (plan.noneEnabled) text += ", none enabled";
  return text;
}

TEST(QueryPlan, ItemPlanFollowsTheListAndTheCache) {
  const std::string item = "7.2.0.192";
  struct Case {
    const char* what;
    std::vector<std::string> servers;
    std::vector<std::string> cache;
    bool clean;
    std::vector<std::string> steps;
    size_t cachedAt;
    bool noneEnabled;
    bool firstRelay = true;
  };
  const size_t none = ItemPlan::kNone;
  const Case cases[] = {
      {"every server in list order", {"a.bl", "b.bl", "c.bl"}, {}, false, {"0", "1", "2"}, none, false},
      {"disabled entries are passed over", {"a.bl (DISABLED)", "b.bl", "c.bl(DISABLED) "}, {}, false, {"1"}, none,
       false},
      {"every entry disabled", {"a.bl (DISABLED)", "b.bl (DISABLED)"}, {}, false, {}, none, true},
      {"an empty list", {}, {}, false, {}, none, false},
      // A listing cached for the third zone: the first two are asked again.
      {"a cached listing ends the plan", {"a.bl", "b.bl", "c.bl", "d.bl"}, {"7.2.0.192.c.bl,1"}, false, {"0", "1"}, 2,
       false},
      {"a cached listing of the first zone", {"a.bl", "b.bl"}, {"7.2.0.192.a.bl,1"}, false, {}, 0, false},
      {"a disabled zone's cached listing does not count",
       {"a.bl (DISABLED)", "b.bl"},
       {"7.2.0.192.a.bl (DISABLED),1"},
       false,
       {"1"},
       none,
       false},
      {"a clean record answers without a server", {"a.bl", "b.bl"}, {"7.2.0.192.clean,1"}, true, {}, none, false},
      // The key must be whole: bl.example.org is not bl.example.org.au.
      {"a longer zone's record is no hit", {"bl.example.org"}, {"7.2.0.192.bl.example.org.au,1"}, false, {"0"}, none,
       false},
      {"another item's records are no hit", {"a.bl"}, {"17.2.0.192.a.bl,1", "7.2.0.1922.clean,1"}, false, {"0"}, none,
       false},
      // A first-relay entry is skipped for other items, before its cache is
      // looked at.
      {"a first-relay entry and the first relay", {"a.bl", "pbl.bl first-relay"}, {}, false, {"0", "1"}, none, false,
       true},
      {"a first-relay entry and another relay",
       {"pbl.bl first-relay", "a.bl"},
       {"7.2.0.192.pbl.bl first-relay,1"},
       false,
       {"-0", "1"},
       none,
       false,
       false},
      {"a rule entry's cached listing", {"a.bl=127.0.0.4", "b.bl"}, {"7.2.0.192.a.bl=127.0.0.4,1"}, false, {}, 0,
       false},
  };
  for (const Case& c : cases) {
    LookupCacheRecords cache;
    for (const std::string& record : c.cache) cache.Add(record);
    const ItemPlan plan = PlanItem(item, c.servers, cache, c.firstRelay);
    EXPECT_EQ(plan.clean, c.clean) << c.what << ": " << Show(plan);
    EXPECT_EQ(Steps(plan), c.steps) << c.what << ": " << Show(plan);
    EXPECT_EQ(plan.cachedAt, c.cachedAt) << c.what << ": " << Show(plan);
    EXPECT_EQ(plan.noneEnabled, c.noneEnabled) << c.what << ": " << Show(plan);
  }
}

std::vector<std::string> Names(const std::vector<dns::Question>& questions) {
  std::vector<std::string> names;
  for (const dns::Question& q : questions) {
    EXPECT_EQ(q.Type, dns::qtA) << q.Name;
    names.push_back(q.Name);
  }
  return names;
}

TEST(QueryPlan, NamesAskTheZoneAndPlacesKeepTheEntry) {
  // A rule or option belongs to the entry, not to the name asked; the cache
  // keys the listing by the whole entry.
  LookupCacheRecords cache;
  const std::vector<std::string> servers = {"a.bl", "b.bl=127.0.0.[2..3]", "c.bl first-relay"};
  const ItemPlan plan = PlanItem("7.2.0.192", servers, cache, true);
  ASSERT_EQ(plan.steps.size(), 3u) << Show(plan);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"7.2.0.192.a.bl", "7.2.0.192.a.bl"},
      {"7.2.0.192.b.bl", "7.2.0.192.b.bl=127.0.0.[2..3]"},
      {"7.2.0.192.c.bl", "7.2.0.192.c.bl first-relay"},
  };
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(plan.steps[k].name, want[k].first) << k;
    EXPECT_EQ(plan.steps[k].place, want[k].second) << k;
  }
  EXPECT_TRUE(plan.steps[1].zoneSpec.firstRelayOnly == false && !plan.steps[1].zoneSpec.rule.Empty());
}

TEST(QueryPlan, StageItemsAreThoseTheLimitAdmits) {
  StageLookups stage;
  const std::vector<std::string> candidates = {"a", "b", "a", "c", "d", "b"};
  EXPECT_EQ(engine::PlanStageItems(candidates, stage, 0), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(engine::PlanStageItems(candidates, stage, 2), (std::vector<std::string>{"a", "b"}));
  // Items admitted earlier in the stage count against the limit, and are
  // admitted again.
  ASSERT_TRUE(stage.Admit("c", 2));
  EXPECT_EQ(engine::PlanStageItems(candidates, stage, 2), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(stage.AdmittedCount(), 1u) << "planning admits nothing";
  EXPECT_EQ(stage.Skipped(), 0u) << "planning skips nothing";
}

TEST(QueryPlan, StageQueriesAreEachItemsPlanAskedOnce) {
  StageLookups stage;
  LookupCacheRecords cache;
  cache.Add("2.bl.b,1");  // item 2 listed by the second zone
  cache.Add("3.clean,1");
  const std::vector<std::string> servers = {"bl.a", "bl.off (DISABLED)", "bl.b", "bl.c first-relay"};
  auto firstIsOne = [](const std::string& item) { return item == "1"; };
  EXPECT_EQ(Names(engine::PlanStageQueries({"1", "2", "3", "1"}, stage, 0, servers, cache, firstIsOne)),
            (std::vector<std::string>{"1.bl.a", "1.bl.b", "1.bl.c", "2.bl.a"}));
  // Answers the stage holds already are not asked again.
  stage.Answers.Put("1.bl.a", dns::QueryOutcome());
  EXPECT_EQ(Names(engine::PlanStageQueries({"1", "2"}, stage, 0, servers, cache, firstIsOne)),
            (std::vector<std::string>{"1.bl.b", "1.bl.c", "2.bl.a"}));
  // The limit leaves the later items out.
  EXPECT_EQ(Names(engine::PlanStageQueries({"4", "5"}, stage, 1, servers, cache, firstIsOne)),
            (std::vector<std::string>{"4.bl.a", "4.bl.b"}));
}

}  // namespace
