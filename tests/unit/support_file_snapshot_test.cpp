// Files read again and again: the text of the last read is reused while the
// file's identity stays, and every change is seen by the next read, also
// through the filter's per-message reload of its settings and lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// The two ways of reading a file again: the shared cache, and an object
// that keeps its own last read.
struct Reader {
  const char* name;
  std::function<support::FileSnapshot(const std::string&)> (*make)();
};
const Reader kReaders[] = {
    {"ReadFileSnapshot",
     [] { return std::function<support::FileSnapshot(const std::string&)>(support::ReadFileSnapshot); }},
    {"WatchedFile",
     [] {
       auto file = std::make_shared<support::WatchedFile>();
       return std::function<support::FileSnapshot(const std::string&)>([file](const std::string& path) {
         if (file->Path() != path) file->SetPath(path);
         return file->Read();
       });
     }},
};

TEST(FileSnapshot, ASettledFileIsReadOnceUntilItChanges) {
  for (const Reader& reader : kReaders) {
    const auto read = reader.make();
    testlib::TempDir dir;
    const std::string path = dir.File("Sconce.ini");
    Put(path, "[Main]\r\nLogging=1\r\n");
    Age(path);
    const support::FileSnapshot first = read(path);
    ASSERT_TRUE(first.readable) << reader.name;
    EXPECT_EQ(*first.text, "[Main]\r\nLogging=1\r\n") << reader.name;
    const support::FileSnapshot again = read(path);
    EXPECT_EQ(again.version, first.version) << reader.name;  // reused
    EXPECT_EQ(again.text.get(), first.text.get()) << reader.name;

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
      const support::FileSnapshot changed = read(path);
      EXPECT_EQ(*changed.text, c.text) << reader.name << ": " << c.what;
      EXPECT_NE(changed.version, version) << reader.name << ": " << c.what;
      version = changed.version;
    }
    const std::string other = dir.File("other.ini");
    Put(other, "[Main]\r\nLogging=7\r\nSaveStats=9\r\n");  // the size of the last
    Age(other, 7200);
    fs::rename(other, path);
    const support::FileSnapshot renamed = read(path);
    EXPECT_EQ(*renamed.text, "[Main]\r\nLogging=7\r\nSaveStats=9\r\n") << reader.name;
    version = renamed.version;
    // Gone, and back with the text it had.
    fs::remove(path);
    EXPECT_FALSE(read(path).exists) << reader.name;
    Put(path, "[Main]\r\nLogging=7\r\nSaveStats=9\r\n");
    Age(path, 7200);
    EXPECT_NE(read(path).version, version) << reader.name;
  }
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

TEST(FileSnapshot, AWatchedFileIsLookedAtOncePerStep) {
  testlib::TempDir dir;
  const std::string path = dir.File("Sconce.ini");
  Put(path, "[Main]\r\nSpamProb=70\r\n");
  Age(path);
  support::WatchedFile file(path);
  {
    const platform::FileProbeScope step;
    const uint64_t first = file.Read().version;
    EXPECT_EQ(*file.Read().text, "[Main]\r\nSpamProb=70\r\n");
    // Another program's edit within the step waits for the next one.
    Put(path, "[Main]\r\nSpamProb=80\r\n");
    Age(path, 1800);
    EXPECT_EQ(file.Read().version, first);
  }
  {
    const platform::FileProbeScope step;
    EXPECT_EQ(*file.Read().text, "[Main]\r\nSpamProb=80\r\n");
    // What this process writes or removes is seen at once, through any path.
    platform::WriteFileAtomic(dir.File("SCONCE.INI"), "[Main]\r\nSpamProb=90\r\n");
    EXPECT_EQ(*file.Read().text, "[Main]\r\nSpamProb=90\r\n");
    // Written a moment ago: not trusted across steps, but one look per step.
    const uint64_t fresh = file.Read().version;
    EXPECT_EQ(file.Read().version, fresh);
    EXPECT_TRUE(platform::RemoveFile(path));
    EXPECT_FALSE(file.Read().exists);
  }
  // Without a step every read looks.
  Put(path, "[Main]\r\n");
  Age(path);
  EXPECT_EQ(*file.Read().text, "[Main]\r\n");
  Put(path, "[Main]\r\nLogging=1\r\n");
  Age(path, 1800);
  EXPECT_EQ(*file.Read().text, "[Main]\r\nLogging=1\r\n");
  file.SetPath(dir.File("other.ini"));
  EXPECT_FALSE(file.Read().exists);
}

TEST(FileSnapshot, EveryStepFindsTheNamesAsTheFolderHoldsThemNow) {
  // The spelling found for a path (or that there is none) is kept while the
  // folder stays as it was listed; whatever another program does to the
  // folder's names shows in the next step. Each file holds the name it was
  // made under.
  struct Case {
    const char* what;
    std::vector<std::string> before, after;
    const char* found;  // the file the path reads afterwards; null: none
  } cases[] = {
    {"created", {}, {"Sconce-include.txt"}, "Sconce-include.txt"},
    {"created in another case", {}, {"SCONCE-INCLUDE.TXT"}, "SCONCE-INCLUDE.TXT"},
    {"removed", {"Sconce-include.txt"}, {}, nullptr},
    {"another file beside it",
     {"Sconce-include.txt"},
     {"Sconce-include.txt", "Sconce-exclude.txt"},
     "Sconce-include.txt"},
#if !defined(_WIN32)
    // (Wine keeps a name's case through a rename that changes only the case.)
    {"renamed to another case", {"Sconce-include.txt"}, {"sconce-INCLUDE.txt"}, "sconce-INCLUDE.txt"},
    // Names that differ only in case: the smallest one wins.
    {"a smaller spelling added",
     {"sconce-include.txt"},
     {"sconce-include.txt", "Sconce-include.txt"},
     "Sconce-include.txt"},
#endif
  };
  for (const Case& c : cases) {
    testlib::TempDir dir;
    const std::string path = dir.File("Sconce-include.txt");
    // The listing is trusted once the folder's own time lies well back
    // (Wine does not let a folder's time be set: there the system looks).
    const auto settleFolder = [&dir] {
      std::error_code ignored;
      fs::last_write_time(dir.path(), fs::file_time_type::clock::now() - std::chrono::hours(1), ignored);
    };
    for (const std::string& name : c.before) {
      Put(dir.File(name), name);
      Age(dir.File(name));
    }
    settleFolder();
    for (int step = 0; step < 2; ++step) {
      const platform::FileProbeScope probes;
      EXPECT_EQ(support::ReadFileSnapshot(path).exists, !c.before.empty()) << c.what;
    }
    const bool renamed = c.before.size() == 1 && c.after.size() == 1 && c.before[0] != c.after[0];
    if (renamed) {
      fs::rename(dir.File(c.before[0]), dir.File(c.after[0]));
    } else {
      for (const std::string& name : c.before)
        if (std::find(c.after.begin(), c.after.end(), name) == c.after.end()) fs::remove(dir.File(name));
      for (const std::string& name : c.after)
        if (std::find(c.before.begin(), c.before.end(), name) == c.before.end()) Put(dir.File(name), name);
    }
    for (const std::string& name : c.after) Age(dir.File(name));
    // Seen at once, and still once the folder has settled again.
    for (int step = 0; step < 3; ++step) {
      if (step == 2) settleFolder();
      const platform::FileProbeScope probes;
      const support::FileSnapshot read = support::ReadFileSnapshot(path);
      if (c.found == nullptr) {
        EXPECT_FALSE(read.exists) << c.what << ", step " << step;
      } else {
        ASSERT_TRUE(read.readable) << c.what << ", step " << step;
        EXPECT_EQ(*read.text, renamed ? c.before[0] : c.found) << c.what << ", step " << step;
        EXPECT_EQ(platform::ResolveFileName(path), dir.File(c.found)) << c.what << ", step " << step;
      }
    }
  }
}

}  // namespace
