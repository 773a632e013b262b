// Two processes that share a plugins folder (deliveries at the same time)
// each read the statistics and settings, change them and write them back.
// Each writer's store stands for one process here: what one wrote between
// the other's read and write was overwritten (two checks of 2 000 listed
// messages each counted 2 003 hits; a server one disabled came back).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/SettingsStore.h"
#include "support/IniFile.h"
#include "tests/testlib/TestPaths.h"

namespace {

using engine::FilterSettings;
using engine::SettingsStore;
using Lines = std::vector<std::string>;

class SharedFiles : public ::testing::Test {
 protected:
  struct Writer {
    SettingsStore store;
    FilterSettings settings;
  };
  void Open(Writer& w) {
    w.store.SetFolder(dir_.path());
    w.store.Load(w.settings);
    w.store.LoadStatistics(w.settings);
  }
  Lines Stats(const char* section) const {
    return support::TLibIniFile(dir_.File("Sconce.stats")).ReadSectionLines(section);
  }
  testlib::TempDir dir_;
};

TEST_F(SharedFiles, StatisticsAddWhatEachWriterCounted) {
  {
    support::TLibIniFile ini(dir_.File("Sconce.ini"));
    ini.WriteSectionLines("Main", {"SaveStats=1"});
    ini.WriteSectionLines("MailDNS", {"MailDNS0=bl.test", "MailDNS1=bl2.test"});
    ini.WriteSectionLines("DomainDNS", {"DomainDNS0=dbl.test"});
  }
  Writer a, b;
  Open(a);
  Open(b);
  EXPECT_EQ(b.settings.IpStats, (Lines{"bl.test=0000000000", "bl2.test=0000000000"})) << "seeded by the first";
  a.settings.IpStats = {"bl.test=0000000003", "bl2.test=0000000000"};
  a.store.SaveStatistics(a.settings);
  b.settings.IpStats = {"bl.test=0000000002", "bl2.test=0000000001"};
  b.settings.DomainStats = {"dbl.test=0000000004"};
  b.store.SaveStatistics(b.settings);
  EXPECT_EQ(Stats("DNSstats"), (Lines{"bl.test=0000000005", "bl2.test=0000000001"}));
  EXPECT_EQ(b.settings.IpStats, Stats("DNSstats")) << "the writer's lines take the sums";
  // A's next hit adds one to what the file holds, not to what A held.
  a.settings.IpStats[0] = "bl.test=0000000004";
  a.store.SaveStatistics(a.settings);
  EXPECT_EQ(Stats("DNSstats"), (Lines{"bl.test=0000000006", "bl2.test=0000000001"}));
  EXPECT_EQ(Stats("Domainstats"), (Lines{"dbl.test=0000000004"}));
  // A reset writes the counts as they stand.
  b.settings.IpStats.clear();
  b.settings.DomainStats.clear();
  b.store.SaveStatistics(b.settings, SettingsStore::StatsWrite::Replace);
  EXPECT_EQ(Stats("DNSstats"), (Lines{"bl.test=0000000000", "bl2.test=0000000000"}));
}

TEST_F(SharedFiles, SettingsKeepWhatTheOtherWriterChanged) {
  Writer a, b;
  Open(a);
  a.settings.IpServers = {"bl.test", "bl2.test"};
  a.store.Save(a.settings);
  Open(a);
  Open(b);
  // B disables a server; A, still holding the earlier file, changes a key.
  b.settings.IpServers[1] = "bl2.test (DISABLED)";
  b.store.Save(b.settings);
  a.settings.SpamProb = 55;
  a.store.Save(a.settings);
  FilterSettings read;
  SettingsStore reader(dir_.path());
  reader.Load(read);
  EXPECT_EQ(read.SpamProb, 55);
  EXPECT_EQ(read.IpServers, (Lines{"bl.test", "bl2.test (DISABLED)"})) << "A changed no server";
  // Both changed the same key: the later write holds.
  Open(a);
  Open(b);
  a.settings.TimeoutInterval = 3000;
  b.settings.TimeoutInterval = 4000;
  a.store.Save(a.settings);
  b.store.Save(b.settings);
  reader.Load(read);
  EXPECT_EQ(read.TimeoutInterval, 4000);
  EXPECT_EQ(read.SpamProb, 55);
}

}  // namespace
