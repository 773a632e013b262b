// The look-up cache at 1 000 and 100 000 records (its bound): one probe (a
// hit and a miss in turn), against a scan of every record in list order as
// a plain list of texts would need; and one purge of the whole cache. Then
// the process's resident memory while a million distinct relays pass
// through the cache.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/LookupCache.h"
#include "engine/Sconce.h"

namespace {

// Records as the engine writes them: reversed addresses listed by one of
// three zones or clean, domains likewise.
struct Fixture {
  explicit Fixture(int64_t count) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> octet(0, 255);
    const char* places[] = {"bl.example.org", "bl2.example.net", "dbl.example.com", "clean"};
    const std::string stamp = engine::FormatStamp(45000.123456789);
    while (static_cast<int64_t>(cache.Size()) < count) {
      std::string item = std::to_string(octet(random)) + "." + std::to_string(octet(random)) + "." +
                         std::to_string(octet(random)) + "." + std::to_string(octet(random));
      std::string key = item + "." + places[octet(random) % 4];
      if (cache.Add(key + "," + stamp)) {
        list.push_back(key + "," + stamp);
        if (hits.size() < 4096) hits.push_back(key);
      }
    }
    for (const std::string& key : hits) misses.push_back(key + ".au");
  }
  engine::LookupCacheRecords cache;
  std::vector<std::string> list;  // the same records, for the scan
  std::vector<std::string> hits;
  std::vector<std::string> misses;
};

Fixture& FixtureOf(int64_t count) {
  static std::vector<std::unique_ptr<Fixture>> fixtures;
  for (auto& f : fixtures)
    if (static_cast<int64_t>(f->cache.Size()) == count) return *f;
  fixtures.push_back(std::make_unique<Fixture>(count));
  return *fixtures.back();
}

void BM_Probe(benchmark::State& state) {
  Fixture& f = FixtureOf(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    const bool hit = (i & 1) == 0;
    const std::string& key = hit ? f.hits[(i >> 1) % f.hits.size()] : f.misses[(i >> 1) % f.misses.size()];
    benchmark::DoNotOptimize(f.cache.Probe(key));
    ++i;
  }
}

// The first record that begins with key + "," in list order.
bool ScanProbe(const std::vector<std::string>& records, const std::string& key) {
  const std::string prefix = key + ",";
  for (const std::string& r : records)
    if (r.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

void BM_ScanProbe(benchmark::State& state) {
  Fixture& f = FixtureOf(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    const bool hit = (i & 1) == 0;
    const std::string& key = hit ? f.hits[(i >> 1) % f.hits.size()] : f.misses[(i >> 1) % f.misses.size()];
    benchmark::DoNotOptimize(ScanProbe(f.list, key));
    ++i;
  }
}

// A purge that keeps every record (each stamp is read and compared).
void BM_PurgeKeepingAll(benchmark::State& state) {
  Fixture& f = FixtureOf(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(f.cache.PurgeExpired(45000.2, 24 * 3600));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The resident set of this process in MB (Linux; 0 elsewhere).
double ResidentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return 0;
  return resident * 4096.0 / (1024 * 1024);
}

// A million distinct relays, each looked up once in one zone and recorded as
// the engine records it (listed or clean), as a sender that makes up a new
// relay for every message would have it: the resident memory after the
// first 100 000 (the bound) and after all, and their ratio.
void BM_RssOverDistinctRelays(benchmark::State& state) {
  const int64_t relays = state.range(0);
  const std::string stamp = engine::FormatStamp(45000.123456789);
  for (auto _ : state) {
    engine::LookupCacheRecords cache;
    const double before = ResidentMegabytes();
    double atBound = 0;
    for (int64_t i = 0; i < relays; ++i) {
      const uint32_t a = static_cast<uint32_t>(i) * 2654435761u;  // distinct for distinct i
      const std::string reversed = std::to_string(a & 255) + "." + std::to_string((a >> 8) & 255) + "." +
                                   std::to_string((a >> 16) & 255) + "." + std::to_string(a >> 24);
      cache.Add(reversed + (i % 4 == 0 ? ".bl.example.org," : ".clean,") + stamp);
      if (i + 1 == static_cast<int64_t>(engine::LookupCacheRecords::kMaxRecords)) atBound = ResidentMegabytes();
    }
    const double after = ResidentMegabytes();
    state.counters["records"] = static_cast<double>(cache.Size());
    state.counters["rss_mb_start"] = before;
    state.counters["rss_mb_at_100k"] = atBound;
    state.counters["rss_mb_at_end"] = after;
    state.counters["end_over_100k"] = atBound > before ? (after - before) / (atBound - before) : 0;
  }
}

BENCHMARK(BM_Probe)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ScanProbe)->Arg(1000)->Arg(100000);
BENCHMARK(BM_PurgeKeepingAll)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RssOverDistinctRelays)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
