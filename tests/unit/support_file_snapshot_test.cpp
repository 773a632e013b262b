// Files read again and again: the text of the last read is reused while the
// file's identity stays, and every change is seen by the next read, also
// through the filter's per-message reload of its settings and lists.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FileProbes.h"
#include "platform/Files.h"
#include "support/FileSnapshot.h"
#include "tests/testlib/TestPaths.h"
#include "tests/unit/engine_TestSupport.h"

namespace {

namespace fs = std::filesystem;

void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
// Puts the file's last write an hour back, long settled.
void Age(const std::string& path, int seconds = 3600) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

TEST(FileSnapshot, ASettledFileIsReadOnceUntilItChanges) {
  testlib::TempDir dir;
  const std::string path = dir.File("Sconce.ini");
  Put(path, "[Main]\r\nLogging=1\r\n");
  Age(path);
  const support::FileSnapshot first = support::ReadFileSnapshot(path);
  ASSERT_TRUE(first.readable);
  EXPECT_EQ(*first.text, "[Main]\r\nLogging=1\r\n");
  const support::FileSnapshot again = support::ReadFileSnapshot(path);
  EXPECT_EQ(again.version, first.version);  // reused
  EXPECT_EQ(again.text.get(), first.text.get());

  // Each kind of change gives a fresh read: other content of another size,
  // of the same size with an older time, a file put in its place.
  struct Change {
    const char* what;
    std::string text;
    int age;
  } changes[] = {{"longer", "[Main]\r\nLogging=0\r\nSaveStats=1\r\n", 3600},
                 {"same size, other time", "[Main]\r\nLogging=1\r\nSaveStats=0\r\n", 7200},
                 {"same size, same time", "[Main]\r\nLogging=0\r\nSaveStats=0\r\n", 7200}};
  uint64_t version = first.version;
  for (const Change& c : changes) {
    // The last one is told apart by its status change time alone.
    Put(path, c.text);
    Age(path, c.age);
    const support::FileSnapshot read = support::ReadFileSnapshot(path);
    EXPECT_EQ(*read.text, c.text) << c.what;
    EXPECT_NE(read.version, version) << c.what;
    version = read.version;
  }
  const std::string other = dir.File("other.ini");
  Put(other, "[Main]\r\nLogging=7\r\nSaveStats=9\r\n");  // the size of the last
  Age(other, 7200);
  fs::rename(other, path);
  EXPECT_EQ(*support::ReadFileSnapshot(path).text, "[Main]\r\nLogging=7\r\nSaveStats=9\r\n");
}

TEST(FileSnapshot, AFileChangedAMomentAgoIsReadEveryTime) {
  // Its time may lie in the clock tick of the read: a change in the same
  // tick would keep its identity, so it is not trusted yet.
  testlib::TempDir dir;
  const std::string path = dir.File("list.txt");
  Put(path, "a\r\n");
  const support::FileSnapshot first = support::ReadFileSnapshot(path);
  const support::FileSnapshot second = support::ReadFileSnapshot(path);
  EXPECT_NE(first.version, second.version);
  EXPECT_EQ(*second.text, "a\r\n");
}

TEST(FileSnapshot, MissingAndComingBack) {
  testlib::TempDir dir;
  const std::string path = dir.File("Sconce-include.txt");
  const support::FileSnapshot missing = support::ReadFileSnapshot(path);
  EXPECT_FALSE(missing.exists);
  EXPECT_FALSE(missing.readable);
  Put(path, "x.example\r\n");
  Age(path);
  EXPECT_EQ(*support::ReadFileSnapshot(path).text, "x.example\r\n");
  fs::remove(path);
  EXPECT_FALSE(support::ReadFileSnapshot(path).exists);
  // Found without regard to letter case, as every file of the filter.
  Put(dir.File("SCONCE-INCLUDE.TXT"), "y.example\r\n");
  Age(dir.File("SCONCE-INCLUDE.TXT"));
  EXPECT_EQ(*support::ReadFileSnapshot(path).text, "y.example\r\n");
}

TEST(FileSnapshot, TheFilterSeesAChangeBetweenTwoMessages) {
  // Settled files, read from the cache message after message; the counts
  // edited between two messages reach the next one (the settings and lists
  // are written from memory before they are read back, so the statistics
  // are what an edit can change).
  enginetest::PluginsFolder folder;
  folder.Write("Sconce.ini", "[Main]\r\nSpamProb=70\r\n[MailDNS]\r\nMailDNS0=bl.example\r\n");
  folder.Write("Sconce.stats", "[DNSstats]\r\nbl.example=0000000005\r\n");
  Age(folder.File("Sconce.ini"));
  Age(folder.File("Sconce.stats"));
  engine::TRavelin filter;
  filter.MessageDone(1);
  filter.MessageDone(2);
  EXPECT_EQ(filter.SpamProb, 70);
  EXPECT_EQ(filter.IpStats, std::vector<std::string>{"bl.example=0000000005"});

  folder.Write("Sconce.stats", "[DNSstats]\r\nbl.example=0000000007\r\n");  // same size
  Age(folder.File("Sconce.stats"), 1800);
  filter.MessageDone(3);
  EXPECT_EQ(filter.IpStats, std::vector<std::string>{"bl.example=0000000007"});
  filter.Done();
}

TEST(FileSnapshot, OneLookAtEachFilePerStep) {
  testlib::TempDir dir;
  const std::string path = dir.File("Sconce.ini");
  Put(path, "[Main]\r\nSpamProb=70\r\n");
  Age(path);
  {
    const platform::FileProbeScope step;
    EXPECT_EQ(*support::ReadFileSnapshot(path).text, "[Main]\r\nSpamProb=70\r\n");
    // Another program's edit within the step waits for the next one...
    Put(path, "[Main]\r\nSpamProb=80\r\n");
    Age(path, 1800);
    EXPECT_EQ(*support::ReadFileSnapshot(path).text, "[Main]\r\nSpamProb=70\r\n");
  }
  // ...which sees it.
  {
    const platform::FileProbeScope step;
    EXPECT_EQ(*support::ReadFileSnapshot(path).text, "[Main]\r\nSpamProb=80\r\n");
    // What this process writes, appends or removes in a step is seen at once.
    platform::WriteFileAtomic(path, "[Main]\r\nSpamProb=90\r\n");
    EXPECT_EQ(*support::ReadFileSnapshot(path).text, "[Main]\r\nSpamProb=90\r\n");
    platform::AppendToFile(path, "Logging=1\r\n");
    EXPECT_EQ(*support::ReadFileSnapshot(path).text, "[Main]\r\nSpamProb=90\r\nLogging=1\r\n");
    EXPECT_TRUE(platform::RemoveFile(path));
    EXPECT_FALSE(support::ReadFileSnapshot(path).exists);
    platform::WriteFileAtomic(dir.File("SCONCE.INI"), "[Main]\r\n");
    EXPECT_EQ(*support::ReadFileSnapshot(path).text, "[Main]\r\n");
  }
}

TEST(FileSnapshot, AMissingFileIsFoundOnceAnotherProgramMadeIt) {
  // The folder's listing says a name is missing while the folder stays as it
  // was listed; any file put in (written, or moved in) changes the folder.
  testlib::TempDir dir, elsewhere;
  const std::string path = dir.File("Sconce-exclude.txt");
  struct Arrival {
    const char* what;
    void (*make)(const std::string& spare, const std::string& path);
  } arrivals[] = {{"written", [](const std::string&, const std::string& p) { Put(p, "a.example\r\n"); }},
                  {"moved in", [](const std::string& spare, const std::string& p) {
                     Put(spare, "a.example\r\n");
                     fs::rename(spare, p);
                   }}};
  for (const Arrival& a : arrivals) {
    fs::remove(path);
    // The listing is trusted once the folder's own time lies well back
    // (Wine does not let a folder's time be set: there the system looks).
    std::error_code ignored;
    fs::last_write_time(dir.path(), fs::file_time_type::clock::now() - std::chrono::hours(1), ignored);
    EXPECT_FALSE(support::ReadFileSnapshot(path).exists) << a.what;
    EXPECT_FALSE(support::ReadFileSnapshot(path).exists) << a.what;
    a.make(elsewhere.File("moved.txt"), path);
    const support::FileSnapshot found = support::ReadFileSnapshot(path);
    ASSERT_TRUE(found.readable) << a.what;
    EXPECT_EQ(*found.text, "a.example\r\n") << a.what;
  }
}

}  // namespace
