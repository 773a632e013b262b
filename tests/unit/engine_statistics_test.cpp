// Hits per server, the statistics file and the ordering of the servers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/AnswerRule.h"
#include "tests/unit/engine_TestSupport.h"

namespace {

using enginetest::EngineTest;
using Lines = std::vector<std::string>;

// A hit rewrites the line in place with its count raised by one and filled with zeros to ten
// digits. The second argument picks the list: IpStats or DomainStats.
TEST_F(EngineTest, HitsAreCountedInTheTenDigitForm) {
  Create();
  filter->IpStats = {"bl.example.org=0000000000"};
  filter->CountHit("bl.example.org", engine::kIpServerList);
  filter->CountHit("bl.example.org", engine::kIpServerList);
  EXPECT_EQ(filter->IpStats, (Lines{"bl.example.org=0000000002"}));
  filter->DomainStats = {"dbl.example=0000000041"};
  filter->CountHit("dbl.example", engine::kDomainServerList);
  EXPECT_EQ(filter->DomainStats, (Lines{"dbl.example=0000000042"}));
  // 2 and -1 name neither list, so the call must not fall through to one of them.
  filter->CountHit("dbl.example", 2);
  filter->CountHit("dbl.example", -1);
  EXPECT_EQ(filter->DomainStats, (Lines{"dbl.example=0000000042"})) << "other kinds do nothing";
}

TEST_F(EngineTest, AHitCountsOnlyForTheServerOfThatName) {
  Create();
  // Once every line that contained the name counted, so sbl.example.org and
  // bl.example.org.au took the hits of bl.example.org.
  filter->IpStats = {"sbl.example.org=0000000005", "bl.example.org.au=0000000001", "bl.example.org=0000000007",
                     "other.example=0000000003"};
  filter->CountHit("bl.example.org", engine::kIpServerList);
  EXPECT_EQ(filter->IpStats, (Lines{"sbl.example.org=0000000005", "bl.example.org.au=0000000001",
                                    "bl.example.org=0000000008", "other.example=0000000003"}));
  // Counting never adds a line for an unknown server, and letter case matters when the name is
  // compared: "BL.example.org" does not find "bl.example.org".
  filter->CountHit("nowhere.example", engine::kIpServerList);
  filter->CountHit("BL.example.org", engine::kIpServerList);
  EXPECT_EQ(filter->IpStats[2], "bl.example.org=0000000008") << "no line of that name: nothing changes";
}

TEST_F(EngineTest, AHitFindsTheKeyAsTheStatisticsFileWritesIt) {
  Create();
  // The name is compared without the disabled mark and without blanks around it, but the line
  // keeps both when it is written back. A short count such as 42 comes back in ten digits, and
  // 2147483647, the largest 32-bit value, stays where it is instead of wrapping to a negative
  // number.
  struct Case {
    std::string line;
    std::string after;
  } cases[] = {
      {"zone2 (DISABLED)=0000000004", "zone2 (DISABLED)=0000000005"},
      {" zone2 =0000000004", " zone2 =0000000005"},
      // A count that does not read counts as 0 and is written anew.
      {"zone2=lots", "zone2=0000000001"},
      {"zone2=", "zone2=0000000001"},
      {"zone2", "zone2=0000000001"},
      {"zone2=42", "zone2=0000000043"},
      {"zone2=2147483647", "zone2=2147483647"},
  };
  for (const Case& c : cases) {
    // The second line is a neighbour whose name merely begins with "zone2"; its count must not
    // move in any case.
    filter->IpStats = {c.line, "zone2x=0000000009"};
    filter->CountHit("zone2", engine::kIpServerList);
    EXPECT_EQ(filter->IpStats, (Lines{c.after, "zone2x=0000000009"})) << c.line;
  }
}

// Higher counts come first and equal counts go by name, Z before A. "junk" counts as 0 and so ties
// with zone0. Zone4 comes before zone0 only because letter case is ignored: by character code the
// capital Z would sort below the small z.
TEST(EngineStatistics, SortByCountThenByNameDownwards) {
  Lines stats = {"zone1=0000000005", "zone2=0000000009", "zone3=0000000005", "Zone4=junk", "zone0=0000000000"};
  engine::SortStatsByCount(stats);
  EXPECT_EQ(stats,
            (Lines{"zone2=0000000009", "zone3=0000000005", "zone1=0000000005", "Zone4=junk", "zone0=0000000000"}));
}

TEST_F(EngineTest, TuningReordersTheEntriesAsTheyStand) {
  Create();
  filter->IpServers = {"zone1", "zone2", "zone3"};
  filter->IpStats = {"zone1=0000000005", "zone2=0000000009", "zone3=0000000005"};
  // zone2 leads with 9. zone1 and zone3 both have 5, so the name decides and zone3 goes first.
  filter->TuneServerOrder();
  EXPECT_EQ(filter->IpServers, (Lines{"zone2", "zone3", "zone1"}));

  // Once the lists were rebuilt from the statistics keys: a removed server
  // came back, a server without a line went, a disabled one came back
  // enabled. Now the entries stay what they are; only their order changes.
  filter->DomainServers = {"new.example", "dbl.one (DISABLED)", "dbl.two"};
  // "dbl.one (DISABLED)" is ranked by the line of dbl.one, with 7, ahead of dbl.two with 3.
  // new.example has no line, counts as 0 and goes last. The 99 hits of removed.example bring no
  // server back.
  filter->DomainStats = {"dbl.two=0000000003", "removed.example=0000000099", "dbl.one=0000000007"};
  filter->TuneServerOrder();
  EXPECT_EQ(filter->DomainServers, (Lines{"dbl.one (DISABLED)", "dbl.two", "new.example"}));
  EXPECT_EQ(filter->IpServers, (Lines{"zone2", "zone3", "zone1"})) << "a second tuning keeps the order";

  // Equal counts (none at all here) go in descending order of name.
  filter->IpServers = {"b.example", "C.example", "a.example"};
  // With no statistics left each server counts as 0. C.example comes ahead of b.example because
  // the names are compared without regard to letter case.
  filter->IpStats.clear();
  filter->TuneServerOrder();
  EXPECT_EQ(filter->IpServers, (Lines{"C.example", "b.example", "a.example"}));
}

TEST_F(EngineTest, SavedStatisticsFollowTheServerLists) {
  Create();
  filter->IpServers = {"zone1", "zone2 (DISABLED)", "zone3"};
  filter->IpStats = {"zone2=0000000004", "zone1=7", "gone.example=0000000010"};
  filter->DomainServers = {"dbl.example"};
  filter->DomainStats = {"dbl.example=junk"};
  // The lines are made from the server lists, in their order and without the disabled mark. zone3
  // has no count yet and gets 0, "7" is brought to ten digits, and gone.example is left out
  // because no server of that name remains.
  filter->SaveStatistics();
  EXPECT_EQ(folder.SectionLines("Sconce.stats", "DNSstats"),
            (Lines{"zone1=0000000007", "zone2=0000000004", "zone3=0000000000"}));
  EXPECT_EQ(folder.SectionLines("Sconce.stats", "Domainstats"), (Lines{"dbl.example=0000000000"}));
  EXPECT_EQ(filter->IpStats, (Lines{"zone2=0000000004", "zone1=7", "gone.example=0000000010"}))
      << "the lines in memory stay";
}

TEST_F(EngineTest, SavedStatisticsHoldOneLinePerKey) {
  // The file's keys ignore letter case, so entries that differed only in
  // case or by the disabled mark once gave two lines of one key (and the
  // statistics dialog two rows).
  Create();
  filter->IpServers = {"zone1", "ZONE1", "zone2 (DISABLED)", "zone2", "Zone1 (DISABLED)"};
  filter->IpStats = {"zone1=0000000007", "ZONE1=0000000003", "zone2=0000000004"};
  filter->DomainServers = {"dbl.example (DISABLED)", "DBL.example"};
  // zone1 keeps its own 7; the 3 hits of ZONE1 are neither added nor written as a line. The
  // disabled mark plays no part in the comparison, so both zone2 entries also make one key.
  filter->SaveStatistics();
  EXPECT_EQ(folder.SectionLines("Sconce.stats", "DNSstats"), (Lines{"zone1=0000000007", "zone2=0000000004"}))
      << "the first entry of a key gives its line";
  EXPECT_EQ(folder.SectionLines("Sconce.stats", "Domainstats"), (Lines{"dbl.example=0000000000"}));
}

TEST_F(EngineTest, AnEmptySectionIsSeededWithEveryServer) {
  folder.Write("Sconce.ini",
               "[Main]\r\nSaveStats=1\r\n[MailDNS]\r\nMailDNS0=zone1\r\nMailDNS1=zone2 (DISABLED)\r\n"
               "[DomainDNS]\r\nDomainDNS0=dbl.example\r\n");
  // With SaveStats on, loading itself fills an empty section, one line of 0 for each server.
  // Unlike SaveStatistics(), the seeding keeps the disabled mark in the key.
  Create();
  EXPECT_EQ(folder.SectionLines("Sconce.stats", "DNSstats"),
            (Lines{"zone1=0000000000", "zone2 (DISABLED)=0000000000"}));
  EXPECT_EQ(folder.SectionLines("Sconce.stats", "Domainstats"), (Lines{"dbl.example=0000000000"}));
  EXPECT_TRUE(filter->IpStats.empty()) << "until the next load";
  // Seeding writes only to the file; the lines reach memory when this second load reads them.
  filter->LoadSettings();
  EXPECT_EQ(filter->IpStats, (Lines{"zone1=0000000000", "zone2 (DISABLED)=0000000000"}));

  // Entries that differ only in letter case seed one line.
  folder.Write("Sconce.ini", "[Main]\r\nSaveStats=1\r\n[MailDNS]\r\nMailDNS0=zone1\r\nMailDNS1=ZONE1\r\n");
  // The file is emptied so that its sections have to be seeded again, now from the new server
  // list.
  folder.Write("Sconce.stats", "");
  filter->LoadSettings();
  EXPECT_EQ(folder.SectionLines("Sconce.stats", "DNSstats"), (Lines{"zone1=0000000000"}));
}

TEST_F(EngineTest, WithoutSaveStatsNoStatisticsFileIsMade) {
  folder.Write("Sconce.ini", "[MailDNS]\r\nMailDNS0=zone1\r\n");
  Create();
  EXPECT_FALSE(folder.Exists("Sconce.stats"));
  // SaveStats governs only the writing. A statistics file that is already there is read even with
  // the switch off.
  folder.Write("Sconce.stats", "[DNSstats]\r\nzone1=0000000003\r\n");
  filter->LoadSettings();
  EXPECT_EQ(filter->IpStats, (Lines{"zone1=0000000003"}));
}

TEST_F(EngineTest, MessageDoneTunesSavesAndReadsBack) {
  folder.Write("Sconce.ini",
               "[Main]\r\nSaveStats=1\r\nAutoPerf=1\r\n[MailDNS]\r\nMailDNS0=zone1\r\nMailDNS1=zone2\r\n");
  folder.Write("Sconce.stats", "[DNSstats]\r\nzone1=0000000001\r\nzone2=0000000001\r\n");
  Create();
  // Hits are added to the counts loaded from the file: zone1 goes from 1 to 2, zone2 from 1 to 3.
  filter->Busy = true;
  filter->CountHit("zone1", engine::kIpServerList);
  filter->CountHit("zone2", engine::kIpServerList);
  filter->CountHit("zone2", engine::kIpServerList);
  // Tuning has to come before saving, since both files are expected in the new order, with zone2
  // first.
  filter->MessageDone(1);
  EXPECT_EQ(filter->IpServers, (Lines{"zone2", "zone1"}));
  EXPECT_EQ(folder.SectionLines("Sconce.ini", "MailDNS"), (Lines{"MailDNS0=zone2", "MailDNS1=zone1"}));
  EXPECT_EQ(folder.SectionLines("Sconce.stats", "DNSstats"), (Lines{"zone2=0000000003", "zone1=0000000002"}));
  // Saving leaves the lines in memory as they stand, so the new order here comes from reading the
  // file back. A load does nothing while Busy is set, so the flag must be cleared before it.
  EXPECT_EQ(filter->IpStats, (Lines{"zone2=0000000003", "zone1=0000000002"}));
}

// An entry with a pattern rule: its key writes the rule's "=" as "~" (a
// key of Sconce.stats ends at its first "="), and its count is the same
// after the file was read back as before, through seeding, hits, tuning and
// a restart.
TEST_F(EngineTest, EntriesWithRulesKeepTheirCountsThroughTheFile) {
  const std::string spam = "zen.example=127.0.0.[2..9]", policy = "zen.example=127.0.0.[10;11] first-relay";
  folder.Write("Sconce.ini", "[Main]\r\nSaveStats=1\r\nAutoPerf=1\r\n[MailDNS]\r\nMailDNS0=" + spam +
                                 "\r\nMailDNS1=" + policy + " (DISABLED)\r\nMailDNS2=zen.example\r\n"
                                 "[DomainDNS]\r\nDomainDNS0=uri.example&0x04\r\n");
  Create();
  EXPECT_EQ(folder.SectionLines("Sconce.stats", "DNSstats"),
            (Lines{"zen.example~127.0.0.[2..9]=0000000000",
                   "zen.example~127.0.0.[10;11] first-relay (DISABLED)=0000000000", "zen.example=0000000000"}));
  EXPECT_EQ(folder.SectionLines("Sconce.stats", "Domainstats"), (Lines{"uri.example&0x04=0000000000"}));
  filter->LoadSettings();
  filter->Busy = true;
  filter->CountHit(policy + " (DISABLED)", engine::kIpServerList);
  filter->CountHit(policy, engine::kIpServerList);
  filter->CountHit(spam, engine::kIpServerList);
  filter->CountHit("uri.example&0x04", engine::kDomainServerList);
  filter->MessageDone(1);
  EXPECT_EQ(filter->IpServers, (Lines{policy + " (DISABLED)", spam, "zen.example"})) << "tuned by the counts";
  EXPECT_EQ(folder.SectionLines("Sconce.stats", "DNSstats"),
            (Lines{"zen.example~127.0.0.[10;11] first-relay=0000000002", "zen.example~127.0.0.[2..9]=0000000001",
                   "zen.example=0000000000"}));
  EXPECT_EQ(folder.SectionLines("Sconce.stats", "Domainstats"), (Lines{"uri.example&0x04=0000000001"}));

  // A restart reads the same counts back for the same entries.
  filter.reset();
  Create();
  filter->Busy = true;
  filter->CountHit(spam, engine::kIpServerList);
  filter->MessageDone(2);
  // Equal counts: descending by key.
  EXPECT_EQ(folder.SectionLines("Sconce.stats", "DNSstats"),
            (Lines{"zen.example~127.0.0.[2..9]=0000000002", "zen.example~127.0.0.[10;11] first-relay=0000000002",
                   "zen.example=0000000000"}));
  EXPECT_EQ(engine::EntryOfStatsKey("zen.example~127.0.0.[2..9]"), spam);
  EXPECT_EQ(engine::EntryOfStatsKey("odd~name"), "odd~name") << "no rule: the key as it stands";
}

}  // namespace
