// The settings model and store on their own, without the filter: the keys
// of section "Main" with their defaults and bounds, what a file's values
// read as and what is written back, the dialog's filling and its OK.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "engine/SettingsModel.h"
#include "engine/SettingsStore.h"
#include "support/IniFile.h"
#include "support/TextUtils.h"
#include "tests/testlib/TestPaths.h"

namespace {

using engine::FilterSettings;
using engine::SettingDef;
using engine::SettingKind;
using Lines = std::vector<std::string>;

constexpr int64_t kMaxInt = std::numeric_limits<int32_t>::max();

// Every key of "Main" in the order the file is written, as the dialog and
// the help page describe it.
struct KeyCase {
  const char* key;
  SettingKind kind;
  int64_t defaultValue, low, high;
};
constexpr KeyCase kKeys[] = {
    {"UseMailDNS", SettingKind::Switch, 1, 0, 1},
    {"UseDomainDNS", SettingKind::Switch, 1, 0, 1},
    {"Logging", SettingKind::Switch, 0, 0, 1},
    {"SaveStats", SettingKind::Switch, 0, 0, 1},
    {"AutoPerf", SettingKind::Switch, 0, 0, 1},
    {"AutoDisableServers", SettingKind::Switch, 0, 0, 1},
    {"DisableTime", SettingKind::Number, 60, 5, 1440},
    {"TimeoutInterval", SettingKind::Number, 5000, 1000, 90000},
    {"PrimaryDNS", SettingKind::Text, 0, 0, 0},
    {"SpamProb", SettingKind::Number, 100, 1, 100},
    {"EnableIncludeExclude", SettingKind::Switch, 0, 0, 1},
    {"SendMessagesTo", SettingKind::Switch, 0, 0, 1},
    {"CacheBlacklistQueries", SettingKind::Switch, 0, 0, 1},
    {"CacheInterval", SettingKind::Number, 24, 1, 999},
    {"ParallelLookups", SettingKind::Switch, 1, 0, 1},
    {"MaxLookupItems", SettingKind::Number, 200, 0, kMaxInt},
    {"CheckIPv6Relays", SettingKind::Switch, 0, 0, 1},
};

class SettingsFiles : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return dir_.File(name); }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(File(name), std::ios::binary) << text;
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }
  Lines Section(const std::string& file, const std::string& section) const {
    return support::TLibIniFile(File(file)).ReadSectionLines(section);
  }
  // The line "key=value" of the key in section Main of Sconce.ini.
  std::string MainLine(const std::string& key) const {
    for (const std::string& line : Section("Sconce.ini", "Main"))
      if (line.rfind(key + "=", 0) == 0) return line;
    return "(no line)";
  }
  static int64_t Value(const SettingDef& setting, const FilterSettings& settings) { return setting.get(settings); }

  testlib::TempDir dir_;
  engine::SettingsStore store_{dir_.path()};
};

TEST_F(SettingsFiles, TheTableHoldsEveryKeyInFileOrderWithItsDefaultAndBounds) {
  const std::vector<SettingDef>& table = engine::MainSettings();
  ASSERT_EQ(table.size(), std::size(kKeys));
  for (size_t i = 0; i < table.size(); ++i) {
    const KeyCase& c = kKeys[i];
    EXPECT_STREQ(table[i].key, c.key) << "position " << i;
    EXPECT_EQ(table[i].kind, c.kind) << c.key;
    if (c.kind == SettingKind::Text) continue;
    EXPECT_EQ(table[i].defaultValue, c.defaultValue) << c.key;
    EXPECT_EQ(table[i].low, c.low) << c.key;
    EXPECT_EQ(table[i].high, c.high) << c.key;
    EXPECT_EQ(engine::FindSetting(support::LowerCase(c.key)), &table[i]) << c.key << ": letter case ignored";
  }
  EXPECT_EQ(engine::FindSetting("Nonsense"), nullptr);
}

TEST_F(SettingsFiles, WithoutAFileEveryKeyHasItsDefaultAndIsWrittenBackSo) {
  FilterSettings settings;
  store_.Load(settings);
  EXPECT_FALSE(Exists("Sconce.ini")) << "loading writes nothing";
  Lines expected;
  for (const KeyCase& c : kKeys) {
    const SettingDef& setting = *engine::FindSetting(c.key);
    if (c.kind == SettingKind::Text) {
      EXPECT_EQ(settings.*setting.text, "") << c.key;
      expected.push_back(std::string(c.key) + "=");
    } else {
      EXPECT_EQ(Value(setting, settings), c.defaultValue) << c.key;
      expected.push_back(std::string(c.key) + "=" + std::to_string(c.defaultValue));
    }
  }
  store_.Save(settings);
  EXPECT_EQ(Section("Sconce.ini", "Main"), expected) << "every key, in table order, switches as 1 and 0";
}

// A value read from the file (by hand, or by an update) is held to the
// bounds; what was read is what the next save writes.
TEST_F(SettingsFiles, ValuesOutsideTheBoundsReadAsTheBoundAndAreWrittenBackSo) {
  for (const KeyCase& c : kKeys) {
    if (c.kind == SettingKind::Text) continue;
    const SettingDef& setting = *engine::FindSetting(c.key);
    struct Read {
      int64_t written, read;
    };
    std::vector<Read> reads = {{c.low, c.low}, {c.high, c.high}};
    if (c.kind == SettingKind::Switch) {
      // Anything but 0 is on.
      reads.push_back({-1, 1});
      reads.push_back({7, 1});
    } else {
      // Below the bounds: the nearest bound, but MaxLookupItems' 0 means "no
      // limit", which a negative number does not.
      reads.push_back({c.low - 1, setting.belowReadsDefault ? c.defaultValue : c.low});
      if (c.high < kMaxInt) reads.push_back({c.high + 1, c.high});
    }
    for (const Read& r : reads) {
      Write("Sconce.ini", "[Main]\r\n" + std::string(c.key) + "=" + std::to_string(r.written) + "\r\n");
      FilterSettings settings;
      store_.Load(settings);
      EXPECT_EQ(Value(setting, settings), r.read) << c.key << "=" << r.written;
      store_.Save(settings);
      EXPECT_EQ(MainLine(c.key), std::string(c.key) + "=" + std::to_string(r.read)) << c.key << "=" << r.written;
    }
  }
}

TEST_F(SettingsFiles, TheDialogShowsTuningOnlyWithStatistics) {
  struct Case {
    bool autoPerf, saveStats;
    bool shownAutoPerf;
  } cases[] = {{true, false, false}, {true, true, true}, {false, true, false}, {false, false, false}};
  for (const Case& c : cases) {
    FilterSettings settings;
    settings.AutoPerf = c.autoPerf;
    settings.SaveStats = c.saveStats;
    settings.TimeoutInterval = 5;  // below its bounds, as a hand-written value is not read
    engine::FillAsTheDialog(settings);
    EXPECT_EQ(settings.AutoPerf, c.shownAutoPerf) << c.autoPerf << c.saveStats;
    EXPECT_EQ(settings.SaveStats, c.saveStats) << "the statistics switch stays as it is";
    EXPECT_EQ(settings.TimeoutInterval, 1000) << "numbers shown within the bounds";
  }
  // The clicks: tuning turned on turns the statistics on; the statistics
  // turned off turn tuning off.
  EXPECT_TRUE(engine::SaveStatsAfterAutoPerfClick(true, false));
  EXPECT_TRUE(engine::SaveStatsAfterAutoPerfClick(false, true));
  EXPECT_FALSE(engine::AutoPerfAfterSaveStatsClick(false, true));
  EXPECT_TRUE(engine::AutoPerfAfterSaveStatsClick(true, true));
}

TEST_F(SettingsFiles, TheDialogsOkTrimsWritesReadsBackAndWritesTheStatistics) {
  FilterSettings settings;
  store_.Load(settings);
  settings.PrimaryDNS = "  127.0.0.1:5353 ";
  settings.IpServers = {"bl.example", "old.example (DISABLED)"};
  settings.DomainServers = {"dbl.example"};
  settings.SaveStats = true;
  store_.SaveAsDialogOk(settings);
  EXPECT_EQ(settings.PrimaryDNS, "127.0.0.1:5353");
  EXPECT_EQ(MainLine("PrimaryDNS"), "PrimaryDNS=127.0.0.1:5353");
  EXPECT_EQ(Section("Sconce.ini", "MailDNS"), (Lines{"MailDNS0=bl.example", "MailDNS1=old.example (DISABLED)"}));
  EXPECT_EQ(Section("Sconce.stats", "DNSstats"), (Lines{"bl.example=0000000000", "old.example=0000000000"}))
      << "read back with the statistics, one line per server name";
  EXPECT_EQ(Section("Sconce.stats", "Domainstats"), (Lines{"dbl.example=0000000000"}));

  // Without SaveStats no statistics file appears; a reload of the caller's
  // own takes the place of the store's.
  std::filesystem::remove(File("Sconce.stats"));
  settings.SaveStats = false;
  settings.SpamProb = 42;
  int reloads = 0;
  store_.SaveAsDialogOk(settings, [&] { ++reloads; });
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(MainLine("SpamProb"), "SpamProb=42");
  EXPECT_FALSE(Exists("Sconce.stats"));
}

}  // namespace
