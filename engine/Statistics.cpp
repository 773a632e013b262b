// Hits per server, the statistics file Sconce.stats and the ordering of the
// server lists by their hits.
#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/AnswerRule.h"
#include "engine/Sconce.h"
#include "engine/ServerEntry.h"
#include "engine/SettingsStore.h"
#include "platform/Files.h"
#include "support/ErrorText.h"
#include "support/FaultCounters.h"
#include "support/IniFile.h"
#include "support/TextUtils.h"

namespace engine {

namespace {

constexpr const char* kIpStatsSection = "DNSstats";
constexpr const char* kDomainStatsSection = "Domainstats";
constexpr const char* kZeroCount = "0000000000";

// A statistics line must read back as a line of its section: a server
// name that would read as a section header ("[x]") gets no line, so that a
// hand-edited server list cannot make every load and save fail.
bool UsableStatsLine(const std::string& line) {
  const std::string text = support::TrimLeft(line);
  return !(!text.empty() && text[0] == '[' && text.find(']') != std::string::npos);
}

// The text before the first "=" (the whole line without one).
std::string KeyOf(const std::string& line) { return line.substr(0, line.find('=')); }

// The first line whose key, read as a server name, is the name.
const std::string* FindStatsLine(const std::vector<std::string>& stats, const std::string& name) {
  for (const std::string& line : stats)
    if (ServerName(KeyOf(line)) == name) return &line;
  return nullptr;
}

// Descending by count, then descending by name without regard to case: the
// order of the lines "count=name" sorted downwards when every count has the
// same width.
bool RanksBefore(int64_t countA, const std::string& nameA, int64_t countB, const std::string& nameB) {
  if (countA != countB) return countA > countB;
  return support::CompareText(nameA, nameB) > 0;
}

void TuneList(std::vector<std::string>& servers, const std::vector<std::string>& stats) {
  struct Ranked {
    std::string entry;
    std::string name;
    int64_t count;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(servers.size());
  for (std::string& entry : servers) {
    std::string name = StatsKey(ServerName(entry));
    const std::string* line = FindStatsLine(stats, name);
    ranked.push_back({std::move(entry), std::move(name), line ? CountOf(*line) : 0});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return RanksBefore(a.count, a.name, b.count, b.name); });
  for (size_t i = 0; i < ranked.size(); ++i) servers[i] = std::move(ranked[i].entry);
}

// The keys written to one section so far. The file's keys ignore letter
// case, so two lines whose keys differ only in case would read as one key.
class WrittenKeys {
 public:
  // True the first time a key is seen, letter case ignored.
  bool Add(const std::string& key) { return keys_.insert(support::LowerCase(key)).second; }

 private:
  std::unordered_set<std::string> keys_;
};

// One line per server name: entries that differ only in letter case or by
// the disabled mark share the line of the first of them.
std::vector<std::string> StatsSectionLines(const std::vector<std::string>& servers,
                                           const std::vector<std::string>& stats) {
  std::vector<std::string> lines;
  lines.reserve(servers.size());
  WrittenKeys written;
  for (const std::string& entry : servers) {
    const std::string name = StatsKey(ServerName(entry));
    if (!UsableStatsLine(name) || !written.Add(name)) continue;
    const std::string* line = FindStatsLine(stats, name);
    lines.push_back(name + "=" + (line ? FormatCount(CountOf(*line)) : std::string(kZeroCount)));
  }
  return lines;
}

void WriteStatsSection(support::TLibIniFile& file, const std::string& section, const std::vector<std::string>& lines) {
  if (lines.empty())
    file.EraseSection(section);
  else
    file.WriteSectionLines(section, lines);
}

// The statistics file is used like an object made for one call: what a
// call leaves unsaved (a write that failed) is written as the call ends,
// and the next call reads the file anew.
class StatsFileUse {
 public:
  explicit StatsFileUse(std::unique_ptr<support::TLibIniFile>& file) : file_(file) {}
  StatsFileUse(const StatsFileUse&) = delete;
  StatsFileUse& operator=(const StatsFileUse&) = delete;
  ~StatsFileUse() {
    bool unsaved = true;
    try {
      unsaved = file_ && file_->Modified();
    } catch (...) {
    }
    if (unsaved) file_.reset();
  }

 private:
  std::unique_ptr<support::TLibIniFile>& file_;
};

}  // namespace

support::TLibIniFile& SettingsStore::StatsFile() {
  if (!stats_ || stats_->FileName() != statsPath_)
    stats_ = std::make_unique<support::TLibIniFile>(statsPath_);
  else
    stats_->Reload();
  return *stats_;
}

std::string FormatCount(int64_t count) {
  const bool negative = count < 0;
  std::string digits = std::to_string(negative ? -count : count);
  if (digits.size() < 10) digits.insert(0, 10 - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

int64_t CountOf(const std::string& line) {
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return 0;
  const auto value = support::ToInteger(std::string_view(line).substr(equals + 1));
  return value ? *value : 0;
}

void SortStatsByCount(std::vector<std::string>& stats) {
  std::stable_sort(stats.begin(), stats.end(), [](const std::string& a, const std::string& b) {
    return RanksBefore(CountOf(a), KeyOf(a), CountOf(b), KeyOf(b));
  });
}

void TRavelin::CountHit(const std::string& server, int32_t kind) {
  if (kind != kIpServerList && kind != kDomainServerList) return;
  std::lock_guard<std::recursive_mutex> guard(Lock);
  std::vector<std::string>& stats = kind == kIpServerList ? IpStats : DomainStats;
  const std::string name = StatsKey(ServerName(server));
  for (std::string& line : stats) {
    if (ServerName(KeyOf(line)) != name) continue;
    const int64_t count = std::min<int64_t>(CountOf(line) + 1, std::numeric_limits<int32_t>::max());
    const size_t equals = line.find('=');
    line = (equals == std::string::npos ? line + "=" : line.substr(0, equals + 1)) + FormatCount(count);
    return;
  }
}

void TRavelin::TuneServerOrder() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  SortStatsByCount(IpStats);
  TuneList(IpServers, IpStats);
  SortStatsByCount(DomainStats);
  TuneList(DomainServers, DomainStats);
}

namespace {

using StatsBase = std::vector<std::pair<std::string, int64_t>>;

StatsBase BaseOf(const std::vector<std::string>& lines) {
  StatsBase base;
  base.reserve(lines.size());
  for (const std::string& line : lines) base.emplace_back(ServerName(KeyOf(line)), CountOf(line));
  return base;
}

int64_t BaseCount(const StatsBase& base, const std::string& name) {
  for (const auto& [server, count] : base)
    if (server == name) return count;
  return 0;
}

// The hits counted here since base added to the counts on disk: the lines
// of stats that change take the sums; the lines to write are those and the
// disk's lines of servers that stats has none for.
std::vector<std::string> AddToDisk(std::vector<std::string>& stats, const StatsBase& base,
                                   const std::vector<std::string>& disk) {
  for (std::string& line : stats) {
    const std::string name = ServerName(KeyOf(line));
    const std::string* onDisk = FindStatsLine(disk, name);
    const int64_t count = CountOf(line);
    const int64_t total = std::clamp<int64_t>((onDisk ? CountOf(*onDisk) : 0) + count - BaseCount(base, name), 0,
                                              std::numeric_limits<int32_t>::max());
    if (total != count) line = KeyOf(line) + "=" + FormatCount(total);
  }
  std::vector<std::string> lines = stats;
  for (const std::string& line : disk)
    if (!FindStatsLine(stats, ServerName(KeyOf(line)))) lines.push_back(line);
  return lines;
}

// One section of the statistics file: the counts in memory, the servers
// they are of and the counts last read from or written to the file.
struct StatsPart {
  const char* section;
  std::vector<std::string>& stats;
  const std::vector<std::string>& servers;
  StatsBase& base;
};

std::array<StatsPart, 2> StatsParts(FilterSettings& s, StatsBase (&bases)[2]) {
  return {{{kIpStatsSection, s.IpStats, s.IpServers, bases[0]},
           {kDomainStatsSection, s.DomainStats, s.DomainServers, bases[1]}}};
}

}  // namespace

void SettingsStore::SaveStatistics(FilterSettings& s, StatsWrite mode) {
  const support::FaultScope failures(support::Fault::StatisticsWrite, "cannot write " + statsPath_);
  // Deliveries at the same time each add their hits: the file is read,
  // added to and written by one process at a time.
  const platform::FileLock lock(lockPath_, kLockWaitMs);
  const StatsFileUse use(stats_);
  support::TLibIniFile& file = StatsFile();
  const std::array<StatsPart, 2> parts = StatsParts(s, statsBase_);
  for (const StatsPart& part : parts) {
    const std::vector<std::string> lines = mode == StatsWrite::AddToDisk && !file.ReadFailed()
                                               ? AddToDisk(part.stats, part.base, file.ReadSectionLines(part.section))
                                               : part.stats;
    WriteStatsSection(file, part.section, StatsSectionLines(part.servers, lines));
  }
  file.UpdateFile();
  for (const StatsPart& part : parts) part.base = BaseOf(part.stats);
}

void SettingsStore::LoadStatistics(FilterSettings& s, const std::function<void(const std::string&)>& seedWriteFailed) {
  const StatsFileUse use(stats_);
  support::TLibIniFile& file = StatsFile();
  const std::array<StatsPart, 2> parts = StatsParts(s, statsBase_);
  for (const StatsPart& part : parts) {
    std::vector<std::string> lines = file.ReadSectionLines(part.section);
    if (!(part.stats == lines)) part.stats = std::move(lines);
    part.base = BaseOf(part.stats);
  }
  // A new or emptied section starts every server at zero; the lines in
  // memory stay empty until the next load.
  const auto seed = [&](support::TLibIniFile& into) {
    for (const StatsPart& part : parts) {
      if (!into.ReadSectionLines(part.section).empty()) continue;
      std::vector<std::string> lines;
      WrittenKeys written;
      for (const std::string& entry : part.servers)
        if (const std::string key = StatsKey(entry); UsableStatsLine(key) && written.Add(key))
          lines.push_back(key + "=" + kZeroCount);
      WriteStatsSection(into, part.section, lines);
    }
  };
  if (!s.SaveStats || file.ReadFailed()) return;
  seed(file);
  if (!file.Modified()) return;
  try {
    const support::FaultScope failures(support::Fault::StatisticsWrite, "cannot write " + statsPath_);
    // Another process may have written its counts since the read: under the
    // lock, only the sections still empty are seeded.
    const platform::FileLock lock(lockPath_, kLockWaitMs);
    support::TLibIniFile& now = StatsFile();
    if (now.ReadFailed()) return;
    seed(now);
    now.UpdateFile();
  } catch (const std::exception& e) {
    if (!seedWriteFailed) throw;
    seedWriteFailed(support::ErrorText(e));
  }
}

}  // namespace engine
