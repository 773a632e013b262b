// The filter object's settings, list files, data folder, choice of DNS
// server, filter log and per-message clean-up.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/FaultCounters.h"
#include "tests/unit/engine_TestSupport.h"

namespace {

namespace fs = std::filesystem;
using enginetest::CrLfLines;
using enginetest::EngineTest;
using Lines = std::vector<std::string>;

// True when another thread can take the lock now (nobody holds it).
bool LockIsFree(std::recursive_mutex& lock) {
  // Written by the other thread and read here after the join, which orders the two accesses, so a
  // plain bool needs no lock of its own.
  bool free = false;
  std::thread other([&] {
    // The attempt has to come from a second thread: the mutex is recursive, so the thread that
    // already holds it could take it again and a lock left behind would go unnoticed.
    if (lock.try_lock()) {
      free = true;
      lock.unlock();
    }
  });
  other.join();
  return free;
}

TEST_F(EngineTest, IdentityOfThePlugin) {
  Create();
  EXPECT_EQ(filter->Name, "Ravelin");
  EXPECT_EQ(filter->Desc, "Filters mail containing blacklisted IP address and URLs");
  EXPECT_FALSE(filter->Author.empty());
  EXPECT_EQ(filter->Version, torvane::MakeVersion(0, 9, 0));
  EXPECT_EQ(filter->FileVersion, "0.9.0");
}

// No file is written before Create, so the values below are what the filter starts with in an
// empty data folder.
TEST_F(EngineTest, WithoutSettingsFileEverythingHasItsDefault) {
  Create();
  EXPECT_TRUE(filter->UseMailDNS);
  EXPECT_TRUE(filter->UseDomainDNS);
  EXPECT_FALSE(filter->Logging);
  EXPECT_FALSE(filter->SaveStats);
  EXPECT_FALSE(filter->AutoPerf);
  EXPECT_FALSE(filter->AutoDisableServers);
  EXPECT_FALSE(filter->EnableIncludeExclude);
  EXPECT_FALSE(filter->SendMessagesTo);
  EXPECT_FALSE(filter->CacheBlacklistQueries);
  EXPECT_EQ(filter->DisableTime, 60);
  EXPECT_EQ(filter->TimeoutInterval, 5000);
  EXPECT_EQ(filter->SpamProb, 100);
  EXPECT_EQ(filter->CacheInterval, 24);
  EXPECT_EQ(filter->PrimaryDNS, "");
  EXPECT_TRUE(filter->IpServers.empty());
  EXPECT_TRUE(filter->DomainServers.empty());
  EXPECT_TRUE(filter->IncludeDomains.empty() && filter->ExcludeDomains.empty() && filter->ExcludeIps.empty());
  EXPECT_TRUE(filter->IpStats.empty() && filter->DomainStats.empty());
  EXPECT_FALSE(filter->Busy);
  EXPECT_FALSE(filter->HeaderSpamFound);
  EXPECT_FALSE(filter->HeaderLogStarted);
  EXPECT_EQ(filter->ListedItem, "");
  EXPECT_EQ(filter->ListedBy, "");
  EXPECT_EQ(filter->DataFolder, folder.Path());
  ASSERT_NE(filter->Resolver, nullptr);
  EXPECT_EQ(filter->Resolver->Port, 53);
  EXPECT_TRUE(filter->Resolver->AllowRecursiveQueries);
  EXPECT_FALSE(filter->ReenableTimer->Enabled());
  // Milliseconds: the default DisableTime of 60 minutes times 60000 gives 3600000. The timer has
  // its interval although it is not running, since AutoDisableServers is off by default.
  EXPECT_EQ(filter->ReenableTimer->Interval(), 3600000);
  EXPECT_FALSE(filter->PurgeTimer->Enabled());
  EXPECT_EQ(filter->PurgeTimer->Interval(), 1200000);
  EXPECT_FALSE(folder.Exists("Sconce.ini")) << "loading writes nothing";
}

// Each text goes into a number and a switch at once, so one row shows both conversions. "$10" and
// "0x1F" are hexadecimal, 16 and 31; a leading blank is accepted. "12abc" is not read up to the
// letter, and 99999999999 does not fit 32 bits: both give the defaults, 200 and false. "-3"
// converts, so the switch is on, but as a limit it is out of bounds and falls back to 200.
TEST_F(EngineTest, ValuesReadAsTheIntegerConversionReadsThem) {
  struct Case {
    const char* value;
    int32_t asInteger;  // MaxLookupItems, default 200
    bool asBoolean;     // Logging, default false
  } cases[] = {
      {"250", 250, true}, {" 15", 15, true},   {"$10", 16, true}, {"0x1F", 31, true},    {"-3", 200, true},
      {"0", 0, false},    {"abc", 200, false}, {"", 200, false},  {"12abc", 200, false}, {"99999999999", 200, false},
  };
  for (const Case& c : cases) {
    folder.Write("Sconce.ini", std::string("[Main]\r\nMaxLookupItems=") + c.value + "\r\nLogging=" + c.value + "\r\n");
    // Create is called again after each write, so each row is judged on a filter that has read
    // that row's file.
    Create();
    EXPECT_EQ(filter->MaxLookupItems, c.asInteger) << c.value;
    EXPECT_EQ(filter->Logging, c.asBoolean) << c.value;
  }
}

// Numbers are held to the bounds of the dialog and of `ravelin config`: a
// value outside reads as the nearest bound; a negative MaxLookupItems reads
// as the default, since its lower bound 0 means "no limit".
TEST_F(EngineTest, NumbersOutsideTheirBoundsReadAsTheNearestBound) {
  struct Case {
    const char* line;
    // A member pointer lets one table cover several number fields; it is applied to the filter
    // object in the loop below.
    int32_t engine::FilterSettings::*field;
    int32_t read;
  } cases[] = {
      {"SpamProb=$FFFFFFFF", &engine::FilterSettings::SpamProb, 1},
      {"SpamProb=0", &engine::FilterSettings::SpamProb, 1},
      {"SpamProb=101", &engine::FilterSettings::SpamProb, 100},
      {"SpamProb=1", &engine::FilterSettings::SpamProb, 1},
      {"TimeoutInterval=2147483647", &engine::FilterSettings::TimeoutInterval, 90000},
      {"TimeoutInterval=999", &engine::FilterSettings::TimeoutInterval, 1000},
      {"TimeoutInterval=90000", &engine::FilterSettings::TimeoutInterval, 90000},
      {"DisableTime=-5", &engine::FilterSettings::DisableTime, 5},
      {"DisableTime=1441", &engine::FilterSettings::DisableTime, 1440},
      {"CacheInterval=-1", &engine::FilterSettings::CacheInterval, 1},
      {"CacheInterval=0", &engine::FilterSettings::CacheInterval, 1},
      {"CacheInterval=1000", &engine::FilterSettings::CacheInterval, 999},
      {"MaxLookupItems=-5", &engine::FilterSettings::MaxLookupItems, 200},
      {"MaxLookupItems=0", &engine::FilterSettings::MaxLookupItems, 0},
      {"MaxLookupItems=2147483647", &engine::FilterSettings::MaxLookupItems, 2147483647},
  };
  // $FFFFFFFF is expected to give 1, the lower bound of SpamProb: the 32 bits count as -1. Taken
  // as a large positive number it would have been cut to 100. Values on a bound, such as 1 or
  // 90000, must pass unchanged.
  for (const Case& c : cases) {
    folder.Write("Sconce.ini", std::string("[Main]\r\n") + c.line + "\r\n");
    Create();
    EXPECT_EQ((*filter).*c.field, c.read) << c.line;
  }
  // The timer takes the bounded time: DisableTime=0 re-enables every 5
  // minutes, not in a busy loop.
  folder.Write("Sconce.ini", "[Main]\r\nDisableTime=0\r\nAutoDisableServers=1\r\n");
  Create();
  EXPECT_EQ(filter->ReenableTimer->Interval(), 5 * 60000);
}

// In the server sections the values count, not the keys: any key name is accepted, file order is
// list order, and a key that occurs twice gives two entries. A line is split at its first equals
// sign, so "x=a=b" holds the server "a=b".
TEST_F(EngineTest, ServerSectionsReadEveryLineAndWriteNumberedKeys) {
  folder.Write("Sconce.ini",
               "[settings]\r\nlogging=3\r\n[MailDNS]\r\na=zone1\r\nb=zone2 (DISABLED)\r\n"
               "[DomainDNS]\r\nDomainDNS7=dbl.one\r\nDomainDNS7=dbl.two\r\nx=a=b\r\n");
  Create();
  EXPECT_EQ(filter->IpServers, (Lines{"zone1", "zone2 (DISABLED)"}));
  EXPECT_EQ(filter->DomainServers, (Lines{"dbl.one", "dbl.two", "a=b"}));
  // Saving gives the entries new keys, the section name and a number from 0: the line read under
  // key "b" comes back as MailDNS1. Text after the first equals sign, and the disabled mark, must
  // survive this.
  filter->SaveSettings();
  EXPECT_EQ(folder.SectionLines("Sconce.ini", "MailDNS"), (Lines{"MailDNS0=zone1", "MailDNS1=zone2 (DISABLED)"}));
  EXPECT_EQ(folder.SectionLines("Sconce.ini", "DomainDNS"),
            (Lines{"DomainDNS0=dbl.one", "DomainDNS1=dbl.two", "DomainDNS2=a=b"}));
  // The file spells the section "settings" and it is found as "Settings", so section names match
  // in any letter case.
  EXPECT_EQ(folder.SectionLines("Sconce.ini", "Settings"), (Lines{"logging=3"})) << "the frame's keys stay";
  filter->LoadSettings();
  EXPECT_EQ(filter->DomainServers, (Lines{"dbl.one", "dbl.two", "a=b"}));

  // An empty list removes its whole section. Lines left over from the longer list would otherwise
  // return as servers at the next load.
  filter->IpServers.clear();
  filter->SaveSettings();
  EXPECT_FALSE(support::TLibIniFile(folder.File("Sconce.ini")).SectionExists("MailDNS"));
}

TEST_F(EngineTest, SaveWritesTheKeysOfMainInOrderAndLoadReadsThemBack) {
  // Apart from ParallelLookups, the values set below differ from the defaults, so a key that was
  // not written or not read back shows up in the second filter.
  Create();
  filter->UseMailDNS = false;
  filter->Logging = true;
  // Tuning is on here while SaveStats stays off. Save and load keep that pair as it is; switching
  // tuning off without statistics belongs to the dialog's filling, not to the file.
  filter->AutoPerf = true;
  filter->DisableTime = 15;
  filter->TimeoutInterval = 1800;
  filter->PrimaryDNS = "127.0.0.1:5353";
  filter->SpamProb = 80;
  filter->SendMessagesTo = true;
  filter->CacheBlacklistQueries = true;
  filter->CacheInterval = 2;
  filter->ParallelLookups = true;
  filter->MaxLookupItems = 40;
  filter->CheckIPv6Relays = true;
  filter->SaveSettings();
  // Comparing the whole section checks the order and completeness of the keys as well as the
  // values, so a new key in the settings table has to be added here too.
  EXPECT_EQ(folder.SectionLines("Sconce.ini", "Main"),
            (Lines{"UseMailDNS=0", "UseDomainDNS=1", "Logging=1", "SaveStats=0", "AutoPerf=1", "AutoDisableServers=0",
                   "DisableTime=15", "TimeoutInterval=1800", "PrimaryDNS=127.0.0.1:5353", "SpamProb=80",
                   "EnableIncludeExclude=0", "SendMessagesTo=1", "CacheBlacklistQueries=1", "CacheInterval=2",
                   "ParallelLookups=1", "MaxLookupItems=40", "CheckIPv6Relays=1"}));

  // The second filter gets no call to LoadSettings: its constructor alone has to find the same
  // folder and read the file.
  const auto other = std::make_unique<engine::TRavelin>();
  const engine::TRavelin& second = *other;
  EXPECT_FALSE(second.UseMailDNS);
  EXPECT_TRUE(second.Logging);
  EXPECT_TRUE(second.AutoPerf);
  EXPECT_EQ(second.DisableTime, 15);
  EXPECT_EQ(second.TimeoutInterval, 1800);
  EXPECT_EQ(second.PrimaryDNS, "127.0.0.1:5353");
  EXPECT_EQ(second.SpamProb, 80);
  EXPECT_TRUE(second.SendMessagesTo);
  EXPECT_TRUE(second.CacheBlacklistQueries);
  EXPECT_EQ(second.CacheInterval, 2);
  EXPECT_TRUE(second.ParallelLookups);
  EXPECT_EQ(second.MaxLookupItems, 40);
  EXPECT_TRUE(second.CheckIPv6Relays);
}

TEST_F(EngineTest, TimersFollowTheSettings) {
  folder.Write("Sconce.ini", "[Main]\r\nDisableTime=15\r\nAutoDisableServers=1\r\nCacheBlacklistQueries=1\r\n");
  Create();
  // 15 minutes times 60000 is 900000 ms.
  EXPECT_EQ(filter->ReenableTimer->Interval(), 900000);
  EXPECT_TRUE(filter->ReenableTimer->Enabled());
  EXPECT_TRUE(filter->PurgeTimer->Enabled());

  // Caching switched off leaves the purge running; disabling switched off
  // stops the re-enabling.
  folder.Write("Sconce.ini", "[Main]\r\nDisableTime=15\r\nAutoDisableServers=0\r\nCacheBlacklistQueries=0\r\n");
  // Loading into a living filter has to adjust the timers as well as the fields, in both
  // directions: a timer that is running must stop when its switch is read as off.
  filter->LoadSettings();
  EXPECT_FALSE(filter->ReenableTimer->Enabled());
  EXPECT_TRUE(filter->PurgeTimer->Enabled());
}

TEST_F(EngineTest, LoadingWhileBusyReadsNothingButTheFramesSettings) {
  folder.Write("Sconce.ini", "[Main]\r\nSpamProb=70\r\n[MailDNS]\r\nMailDNS0=zone1\r\n");
  folder.Write("Sconce-include.txt", "inc.example\r\n");
  Create();
  // Set after Create, so the values of the first files are already in memory and the next load is
  // the one that must leave them alone.
  filter->Busy = true;
  folder.Write("Sconce.ini", "[Main]\r\nSpamProb=10\r\nAutoDisableServers=1\r\n[MailDNS]\r\nMailDNS0=other\r\n");
  folder.Write("Sconce-include.txt", "changed.example\r\n");
  fs::remove_all(folder.Path());  // not even the folder is looked at
  filter->LoadSettings();
  // 70 is neither the 10 written later nor the default 100, so this tells kept values from a fresh
  // read and from a reset.
  EXPECT_EQ(filter->SpamProb, 70);
  EXPECT_EQ(filter->IpServers, (Lines{"zone1"}));
  EXPECT_EQ(filter->IncludeDomains, (Lines{"inc.example"}));
  EXPECT_FALSE(filter->ReenableTimer->Enabled());
}

TEST_F(EngineTest, ListFilesReadEveryLineAsItStands) {
  // The text mixes line endings on purpose: CR LF, LF and CR each end a line, so the two CRs in a
  // row give an empty entry. The last line counts without an ending, and blanks around an entry
  // stay part of it.
  folder.Write("Sconce-include.txt", "one.example\r\n two.example \nthree.example\r\rlast.example");
  folder.Write("SCONCE-EXCLUDE.TXT", "good.example\r\n");  // file names ignore letter case
  folder.Write("Sconce-IP-exclude.txt", "10\r\n192.168\r\n");
  Create();
  EXPECT_EQ(filter->IncludeDomains, (Lines{"one.example", " two.example ", "three.example", "", "last.example"}));
  EXPECT_EQ(filter->ExcludeDomains, (Lines{"good.example"}));
  EXPECT_EQ(filter->ExcludeIps, (Lines{"10", "192.168"}));

  filter->SaveSettings();
  // Writing ends each line with CR LF, the last one too, whatever the file had before. The entries
  // themselves, the empty one included, do not change.
  EXPECT_EQ(folder.Read("Sconce-include.txt"), "one.example\r\n two.example \r\nthree.example\r\n\r\nlast.example\r\n");
  // The list is found under the spelling the file already has on disk, also where file names are
  // case-sensitive.
  EXPECT_EQ(folder.Read("SCONCE-EXCLUDE.TXT"), "good.example\r\n");
}

// An update unpacked over an installation brings the default IP exceptions
// under a name of their own: taken where the user has no list yet, never
// over the user's list, an empty one included.
TEST_F(EngineTest, TheShippedIpExceptionsAreTakenOnlyWhereThereIsNoList) {
  folder.Write("Sconce-IP-exclude-default.txt", "10\r\n127\r\n");
  Create();
  EXPECT_EQ(filter->ExcludeIps, (Lines{"10", "127"}));
  // The copy is made by the load itself; nothing has been saved yet. From here on the user's file
  // exists and decides.
  EXPECT_EQ(folder.Read("Sconce-IP-exclude.txt"), "10\r\n127\r\n");

  folder.Write("Sconce-IP-exclude.txt", "192.168\r\n");
  folder.Write("Sconce-IP-exclude-default.txt", "10\r\n127\r\n172.16\r\n");
  filter->LoadSettings();
  EXPECT_EQ(filter->ExcludeIps, (Lines{"192.168"}));
  // A file that exists with no content is a list the user has emptied. Treating it like a missing
  // file would bring back 10 and 127 at the next load.
  folder.Write("Sconce-IP-exclude.txt", "");
  filter->LoadSettings();
  EXPECT_TRUE(filter->ExcludeIps.empty());
  filter->SaveSettings();
  EXPECT_EQ(folder.Read("Sconce-IP-exclude.txt"), "");
}

TEST_F(EngineTest, BothSpellingsOfTheExcludeFileAreOneList) {
  // With both spellings on a POSIX disk the list was read from one file and
  // written to the other, so the next load lost every edit.
  folder.Write("sconce-exclude.txt", "lower.example\r\n");
  // Where the disk ignores letter case this write replaces the one before, and there is a single
  // file.
  folder.Write("Sconce-exclude.txt", "upper.example\r\n");
  Create();
  // Which of the two spellings is read depends on the file system, so the test starts from what
  // was loaded instead of naming an entry. What matters is that save and load then use the same
  // file.
  const Lines first = filter->ExcludeDomains;
  filter->ExcludeDomains.push_back("added.example");
  filter->SaveSettings();
  // Loading must replace the list in memory, not add to it; otherwise the entries would appear
  // twice in the comparison below.
  filter->LoadSettings();
  Lines expected = first;
  expected.push_back("added.example");
  EXPECT_EQ(filter->ExcludeDomains, expected);
}

TEST_F(EngineTest, FilesWhoseContentWouldNotChangeAreNotRewritten) {
  folder.Write("Sconce-IP-exclude.txt", "10\r\n");
  Create();
  // The first save creates Sconce.ini with the full set of keys. Later saves then have a file to
  // compare with and nothing to change.
  filter->SaveSettings();
  const std::string ini = folder.Read("Sconce.ini");
  // Stamped a month back (as the file system stores it): a rewrite would
  // show as a new time.
  const auto month = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  std::vector<fs::file_time_type> stamps;
  for (const char* name : {"Sconce.ini", "Sconce-IP-exclude.txt"}) {
    fs::last_write_time(folder.File(name), month);
    // The stamp is read back because the file system may store a coarser time than the one set;
    // comparing with the value set could fail without any rewrite.
    stamps.push_back(fs::last_write_time(folder.File(name)));
  }
  filter->SaveSettings();
  filter->LoadSettings();
  filter->SaveSettings();
  // Counts along with the file names, so both loops must list the files in the same order.
  size_t i = 0;
  for (const char* name : {"Sconce.ini", "Sconce-IP-exclude.txt"})
    EXPECT_EQ(fs::last_write_time(folder.File(name)), stamps[i++]) << name;
  EXPECT_EQ(folder.Read("Sconce.ini"), ini);
  // Empty lists do not create files that are missing.
  EXPECT_FALSE(folder.Exists("Sconce-include.txt"));
  EXPECT_FALSE(folder.Exists("Sconce-exclude.txt"));
}

// Settled files, saved and loaded message after message: a save that found
// nothing to write, or a load that changed nothing, is not worked out again
// while the file and the values stay as they were; any other value must
// still reach the file, and a load must still bring back the file's values.
TEST_F(EngineTest, SavesAndLoadsOfUnchangedSettingsStillSeeEveryChange) {
  folder.Write("Sconce.ini", "[Main]\r\nSpamProb=70\r\nPrimaryDNS=127.0.0.1\r\n[MailDNS]\r\nMailDNS0=bl.example\r\n");
  Create();
  // Fills in the keys the short file lacks, so the saves in the loop below find nothing to write
  // until a row changes a value.
  filter->SaveSettings();
  // Dates the file an hour back, so that its time is clearly older than the saves and loads that
  // follow it.
  const auto settle = [this] {
    fs::last_write_time(folder.File("Sconce.ini"), fs::file_time_type::clock::now() - std::chrono::hours(1));
  };
  // Reads the file through an object of its own, not through the filter, so it shows what reached
  // the disk. A missing key gives "?", which none of the rows expects.
  const auto stored = [this](const char* section, const char* key) {
    return support::TLibIniFile(folder.File("Sconce.ini")).ReadString(section, key, "?");
  };
  struct Change {
    const char* what;
    void (*apply)(engine::TRavelin&);
    const char* section;
    const char* key;
    const char* expected;
  };
  const Change changes[] = {
      {"number", [](engine::TRavelin& f) { f.SpamProb = 55; }, "Main", "SpamProb", "55"},
      {"switch", [](engine::TRavelin& f) { f.Logging = true; }, "Main", "Logging", "1"},
      {"text", [](engine::TRavelin& f) { f.PrimaryDNS = "127.0.0.2"; }, "Main", "PrimaryDNS", "127.0.0.2"},
      {"server list", [](engine::TRavelin& f) { f.IpServers.push_back("bl2.example"); }, "MailDNS", "MailDNS1",
       "bl2.example"},
  };
  // The rows build on each other: the file keeps the change of one row while the next is tried.
  // Each row first repeats save and load three times so that the unchanged state is well
  // established, then changes one value and expects the very next save to write it.
  for (const Change& c : changes) {
    settle();
    for (int i = 0; i < 3; ++i) {
      filter->SaveSettings();
      filter->LoadSettings();
    }
    c.apply(*filter);
    filter->SaveSettings();
    EXPECT_EQ(stored(c.section, c.key), c.expected) << c.what;
  }
  // The first row's 55 is still there after the other rows, so their loads and saves did not bring
  // back the original 70.
  EXPECT_EQ(stored("Main", "SpamProb"), "55");

  // A value changed in memory and not saved goes back to the file's at the
  // next load.
  settle();
  filter->SaveSettings();
  filter->LoadSettings();
  // The second load finds nothing new. Only after that are the values in memory changed, so the
  // next load cannot take "file unchanged" alone as a reason to do nothing: 30 has to become 55
  // again.
  filter->LoadSettings();
  filter->SpamProb = 30;
  filter->IpServers.clear();
  filter->LoadSettings();
  EXPECT_EQ(filter->SpamProb, 55);
  EXPECT_EQ(filter->IpServers, (Lines{"bl.example", "bl2.example"}));
}

TEST_F(EngineTest, AFolderInPlaceOfAListFileReadsAsAMissingFile) {
  fs::create_directory(folder.File("Sconce-include.txt"));
  folder.Write("Sconce-exclude.txt", "kept.example\r\n");
  Create();
  EXPECT_TRUE(filter->IncludeDomains.empty());
  EXPECT_EQ(filter->ExcludeDomains, (Lines{"kept.example"})) << "loading went on after it";
  // Checked after loading has met a path it cannot read as a file: a lock still held then would
  // block the other threads that use the filter.
  EXPECT_TRUE(LockIsFree(filter->Lock));
  EXPECT_NO_THROW(filter->SaveSettings());
  // The list in memory is empty, and saving an empty list leaves what stands at that path alone.
  EXPECT_TRUE(fs::is_directory(folder.File("Sconce-include.txt")));
}

#if !defined(_WIN32)
// A file that exists but cannot be read: reading /proc/self/mem at offset 0
// fails with EIO (permissions would not stop a test run as root).
void MakeUnreadable(const std::string& path) {
  // Creating a symbolic link fails when the path exists, so a file written earlier has to go
  // first.
  fs::remove(path);
  fs::create_symlink("/proc/self/mem", path);
}

TEST_F(EngineTest, AnUnreadableListFileReadsEmptyAndIsNotWiped) {
  folder.Write("Sconce-exclude.txt", "kept.example\r\n");
  MakeUnreadable(folder.File("Sconce-include.txt"));
  Create();
  EXPECT_TRUE(filter->IncludeDomains.empty());
  EXPECT_EQ(filter->ExcludeDomains, (Lines{"kept.example"})) << "loading went on after it";
  EXPECT_TRUE(LockIsFree(filter->Lock));
  filter->SaveSettings();
  // is_symlink looks at the link itself, not at its target, so an ordinary file written in its
  // place would be noticed.
  EXPECT_TRUE(fs::is_symlink(folder.File("Sconce-include.txt"))) << "an empty list does not replace it";
  // Entries the user added do replace it.
  filter->IncludeDomains = {"new.example"};
  filter->SaveSettings();
  EXPECT_EQ(folder.Read("Sconce-include.txt"), "new.example\r\n");
}

// The settings file is treated more strictly than a list file: a list that cannot be read counts
// as empty and loading goes on, but here the load throws.
TEST_F(EngineTest, AnUnreadableSettingsFileIsAnErrorAndChangesNothing) {
  folder.Write("Sconce.ini", "[Main]\r\nSpamProb=70\r\n[MailDNS]\r\nMailDNS0=zone1\r\n");
  Create();
  MakeUnreadable(folder.File("Sconce.ini"));
  EXPECT_THROW(filter->LoadSettings(), std::runtime_error);
  // The earlier values must survive the exception. Falling back to defaults would drop the
  // servers, and a later save could then write that loss to disk.
  EXPECT_EQ(filter->SpamProb, 70);
  EXPECT_EQ(filter->IpServers, (Lines{"zone1"}));
  EXPECT_TRUE(LockIsFree(filter->Lock));
  // Saving refuses as well, instead of putting a new file over contents it could not read.
  EXPECT_THROW(filter->SaveSettings(), std::runtime_error);
  EXPECT_TRUE(fs::is_symlink(folder.File("Sconce.ini")));
}
#endif

// These are text rules alone: no path here has to exist, so the test needs no folder and no
// filter.
TEST(EngineDataFolder, CutAfterTheFirstPluginsFolder) {
  // The separator of the platform, so the same rows hold on Windows and on POSIX systems.
  const std::string s(1, platform::kPathSeparator);
  struct Case {
    std::string path;
    std::string folder;
  } cases[] = {
      {s + "mail" + s + "plugins" + s + "Sconce.dll", s + "mail" + s + "plugins"},
      {s + "mail" + s + "plugins" + s + "sub" + s + "Sconce.dll", s + "mail" + s + "plugins"},
      {s + "a" + s + "plugins" + s + "b" + s + "plugins" + s + "Sconce.dll", s + "a" + s + "plugins"},
      // Letter case counts; without "plugins" the library's own folder.
      {s + "mail" + s + "Plugins" + s + "Sconce.dll", s + "mail" + s + "Plugins"},
      {s + "opt" + s + "ravelin" + s + "Sconce.dll", s + "opt" + s + "ravelin"},
      {s + "Sconce.dll", ""},
      {"Sconce.dll", "."},
  };
  // With two "plugins" parts, as in a/plugins/b/plugins, the cut comes after the first. A file
  // directly below the root gives an empty folder, while a bare file name gives ".", the current
  // folder.
  for (const Case& c : cases) EXPECT_EQ(engine::FindDataFolder(c.path), c.folder) << c.path;
}

TEST_F(EngineTest, ChoiceOfTheDnsServer) {
  Create();
  // Set by hand, so the result does not depend on the DNS server of the machine that runs the
  // test.
  filter->SystemDNS = "192.0.2.53";
  struct Case {
    const char* primary;
    std::string host;
    int port;
  } cases[] = {
      {"", "192.0.2.53", 53},
      {"   ", "192.0.2.53", 53},
      {" 127.0.0.7 ", " 127.0.0.7 ", 53},  // the untrimmed text
      {"dns.example", "dns.example", 53},
      {"127.0.0.1:5353", "127.0.0.1", 5353},
      {" 127.0.0.1:5353 ", "127.0.0.1", 5353},
      {"dns.example:65535", "dns.example", 65535},
      // Not a port: the whole text is the host name (which does not resolve).
      {"127.0.0.1:0", "127.0.0.1:0", 53},
      {"127.0.0.1:65536", "127.0.0.1:65536", 53},
      {"127.0.0.1:", "127.0.0.1:", 53},
      {":53", ":53", 53},
      {"127.0.0.1:53x", "127.0.0.1:53x", 53},
      {"[::1]:53", "[::1]:53", 53},
  };
  // A port counts from 1 to 65535 and must be digits to the end: "dns.example:65535" is split, but
  // 0, 65536, "53x" and an empty port leave the text whole with port 53. Blanks are trimmed where
  // a port was split off; without one the host keeps them, unless the text is all blanks, which
  // selects the system's server.
  for (const Case& c : cases) {
    filter->PrimaryDNS = c.primary;
    const auto server = filter->ChooseDnsServer();
    EXPECT_EQ(server.host, c.host) << "'" << c.primary << "'";
    EXPECT_EQ(server.port, c.port) << "'" << c.primary << "'";
  }
}

TEST_F(EngineTest, FilterLogOnlyWhileLoggingIsOn) {
  Create();
  filter->LogLine("nothing");
  filter->LogLine("");
  // The log file is not even created while logging is off.
  EXPECT_FALSE(folder.Exists("Sconce2.log"));
  filter->Logging = true;
  filter->LogLine("first");
  filter->LogLine("");
  filter->LogLine("third");
  // An empty line is written as a bare CR LF while logging is on; it is not dropped.
  EXPECT_EQ(folder.Read("Sconce2.log"), "first\r\n\r\nthird\r\n");
}

TEST_F(EngineTest, ALogThatCannotBeWrittenIsCountedNotRaised) {
  // A failing log line was an error of the check that wrote it, which then
  // answered "not spam" for a listed message.
  Create();
  filter->Logging = true;
  // A folder under the log's name makes opening the file for writing fail on each attempt,
  // whatever rights the test runs with.
  fs::create_directory(folder.File("Sconce2.log"));
  auto failures = [] { return support::ReadFault(support::Fault::LogWrite).count; };
  // The counter is not part of the filter, so it may already hold failures from elsewhere; the
  // checks below compare with this start value.
  const uint64_t before = failures();
  EXPECT_NO_THROW(filter->LogLine("x"));
  EXPECT_NO_THROW(filter->LogLine("y"));
  // Two lines failed but the count rose by one: outside a message, too, repeated failures are not
  // counted line by line.
  EXPECT_EQ(failures(), before + 1);
  // Once per message: the checks of one identifier count once.
  double prob = 0;
  // The check still gives its ordinary result, 0, although its log lines cannot be written.
  EXPECT_EQ(filter->CheckBody(7, "see http://www.example.org/\r\n", prob), 0);
  EXPECT_EQ(failures(), before + 2);
  EXPECT_EQ(filter->CheckBody(7, "see http://www.example.org/\r\n", prob), 0);
  // Ending message 7 adds no failure to the count, and it clears the way for the next identifier
  // to be counted afresh.
  filter->MessageDone(7);
  EXPECT_EQ(failures(), before + 2);
  EXPECT_EQ(filter->CheckBody(8, "see http://www.example.org/\r\n", prob), 0);
  EXPECT_EQ(failures(), before + 3) << "the next message counts again";
}

TEST_F(EngineTest, MessageDoneWritesAndReadsBackAndEndsTheMessage) {
  folder.Write("Sconce.ini", "[Main]\r\nLogging=1\r\n");
  Create();
  // The state is set by hand as if a check were under way, and the lists and SpamProb are changed
  // in memory only. MessageDone therefore has to save before it loads: the other order would bring
  // back the old values, with SpamProb at its default of 100 instead of 90.
  filter->Busy = true;
  filter->HeaderLogStarted = true;
  filter->IpServers = {"bl.example"};
  filter->ExcludeDomains = {"good.example"};
  filter->SpamProb = 90;
  filter->MessageDone(7);
  EXPECT_FALSE(filter->Busy);
  EXPECT_FALSE(filter->HeaderLogStarted);
  EXPECT_EQ(folder.SectionLines("Sconce.ini", "MailDNS"), (Lines{"MailDNS0=bl.example"}));
  EXPECT_EQ(folder.Read("Sconce-exclude.txt"), "good.example\r\n");
  // One empty line in the log closes the message and sets it apart from the next.
  EXPECT_EQ(LogLines(), (Lines{""}));
  EXPECT_EQ(support::TLibIniFile(folder.File("Sconce.ini")).ReadInteger("Main", "SpamProb", 0), 90);
  EXPECT_EQ(filter->SpamProb, 90) << "read back";
}

TEST_F(EngineTest, AFailingMessageDoneStillEndsTheMessage) {
  Create();
  filter->Busy = true;
  filter->HeaderLogStarted = true;
  // A folder in place of the settings file makes the save inside MessageDone throw, which leaves
  // the rest of its normal path undone.
  fs::create_directory(folder.File("Sconce.ini"));
  EXPECT_THROW(filter->MessageDone(1), std::runtime_error);
  // The flags must be cleared on the way out of the exception too. With Busy left set, later calls
  // of LoadSettings would go on skipping the files.
  EXPECT_FALSE(filter->Busy);
  EXPECT_FALSE(filter->HeaderLogStarted);
}

TEST_F(EngineTest, DoneReleasesWhatTheFilterOwns) {
  folder.Write("Sconce.ini", "[MailDNS]\r\nMailDNS0=zone1\r\n");
  Create();
  // Gives the cache a record, so that finding it empty after Done proves something.
  filter->LookupCache.Add("1.clean,1");
  filter->Done();
  EXPECT_TRUE(filter->IpServers.empty());
  EXPECT_TRUE(filter->LookupCache.Empty());
  // The resolver and both timers are gone after Done, so code that can run later must expect null
  // pointers here.
  EXPECT_EQ(filter->Resolver, nullptr);
  EXPECT_EQ(filter->ReenableTimer, nullptr);
  EXPECT_EQ(filter->PurgeTimer, nullptr);
  // Calls that come after Done end in a defined way, each its own: the server test returns a
  // verdict that has not passed, a look-up throws logic_error, and purging the cache does no harm.
  EXPECT_FALSE(filter->TestServer("zone1", engine::ServerList::Ip).Passed());
  EXPECT_THROW(filter->LookupItem("1.2.0.192", engine::kIpServerList), std::logic_error);
  EXPECT_NO_THROW(filter->PurgeCache());
}

}  // namespace
