// Settings update files: the three section modes, the merged order, and
// applying a file once per change of its last-write time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "support/IniFile.h"
#include "support/IniUpdate.h"
#include "tests/testlib/TestPaths.h"

namespace {

using support::TAutoIniUpdate;
using support::TLibIniFile;
using Lines = std::vector<std::string>;

void WriteRaw(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void SetFileAge(const std::string& path, std::chrono::seconds age) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
}

class IniUpdate : public ::testing::Test {
 protected:
  testlib::TempDir dir;
  std::string settingsPath = dir.File("Sconce.ini");
  std::string updatePath = dir.File("Sconce.inu");
};

TEST_F(IniUpdate, SectionModesAndMergedOrder) {
  struct Case {
    std::string settings;
    std::string update;
    Lines main;  // the lines of section Main afterwards
    bool mainExists = true;
  };
  const std::string ab = "[Main]\na=1\nb=2\n";
  const std::vector<Case> cases = {
      // Missing keys added, existing ones kept; the update's keys first.
      {ab, "[Main]\nb=9\nc=3\n", {"b=2", "c=3", "a=1"}},
      {ab, "[update.Main]\nb=9\n", {"b=9", "a=1"}},
      {ab, "[update.Main]\nc=3\nB=9\n", {"c=3", "B=9", "a=1"}},
      {ab, "[delete.Main]\nb=\n", {"a=1"}},
      {ab, "[delete.Main]\nB=anything\nmissing=\n", {"a=1"}},
      {ab, "[delete.Main]\n", {}, false},
      // The prefixes are compared with case, the section names without.
      {ab, "[update.main]\nb=9\n", {"b=9", "a=1"}},
      {ab, "[delete.MAIN]\n", {}, false},
      {ab, "[UPDATE.Main]\nb=9\n", {"a=1", "b=2"}},
      {ab, "[Delete.Main]\n", {"a=1", "b=2"}},
      // "update." then "delete.": the delete mode wins.
      {ab, "[update.delete.Main]\n", {}, false},
      // A delete section with only nameless lines names no key and keeps the section.
      {ab, "[delete.Main]\njunk\n", {"a=1", "b=2"}},
      // Nameless lines of the settings section are dropped by a merge.
      {"[Main]\njunk\na=1\n", "[Main]\nb=2\n", {"b=2", "a=1"}},
      // Only a key's first line counts; shadowed duplicates go.
      {"[Main]\na=1\na=2\nb=3\n", "[Main]\nA=9\n", {"A=1", "b=3"}},
      {"[Main]\na=1\na=2\nb=3\n", "[Main]\nc=9\n", {"c=9", "a=1", "a=2", "b=3"}},
      // Sections are applied in the update file's order.
      {ab, "[update.Main]\na=5\n[delete.Main]\nb=\n", {"a=5"}},
      {ab, "[delete.Main]\n[Main]\nx=1\n", {"x=1"}},
      // Sections the settings file lacks are created.
      {"", "[Main]\nk=v\n", {"k=v"}},
      {"", "[update.Main]\nk=v\n", {"k=v"}},
      {"", "[delete.Main]\nk=\n", {}, false},
  };
  for (const auto& c : cases) {
    WriteRaw(updatePath, c.update);
    TLibIniFile settings(settingsPath);
    settings.LoadFromText(c.settings);
    support::ApplyUpdateFile(settings, updatePath);
    EXPECT_EQ(settings.SectionExists("Main"), c.mainExists) << c.settings << " + " << c.update;
    EXPECT_EQ(settings.ReadSectionLines("Main"), c.main) << c.settings << " + " << c.update;
    settings.Reload();  // nothing reaches the disk
  }
  EXPECT_FALSE(std::filesystem::exists(settingsPath));
}

TEST_F(IniUpdate, OtherSectionsAndSpellingStay) {
  WriteRaw(updatePath, "[update.main]\nb=9\n[New]\nk=v\n[update.UPDATE.Main]\nz=1\n");
  TLibIniFile settings(settingsPath);
  settings.LoadFromText("[Settings]\nlogging=4\n[Main]\na=1\n");
  support::ApplyUpdateFile(settings, updatePath);
  EXPECT_TRUE(settings.Modified());
  EXPECT_EQ(settings.SectionNames(), (Lines{"Settings", "Main", "New", "UPDATE.Main"}));
  EXPECT_EQ(settings.ReadSectionLines("Settings"), Lines{"logging=4"});
  settings.Reload();
}

TEST_F(IniUpdate, MissingUpdateFileThrowsWhenNamedDirectly) {
  TLibIniFile settings(settingsPath);
  EXPECT_THROW(support::ApplyUpdateFile(settings, dir.File("absent.inu")), std::runtime_error);
}

TEST_F(IniUpdate, NoUpdateFileDoesNothing) {
  {
    TLibIniFile settings(settingsPath);
    TAutoIniUpdate updater(settings);
    EXPECT_FALSE(updater.ApplyPendingUpdates());
    EXPECT_FALSE(updater.Updated());
    EXPECT_EQ(&updater.SettingsFile(), &settings);
    EXPECT_FALSE(settings.Modified());
  }
  EXPECT_FALSE(std::filesystem::exists(settingsPath));
}

TEST_F(IniUpdate, AppliedOnceThenAgainAfterTouch) {
  WriteRaw(settingsPath, "[Main]\r\na=1\r\nb=2\r\n");
  WriteRaw(updatePath, "[update.Main]\nb=9\n");
  const double before = platform::NowLocal();
  {
    TLibIniFile settings(settingsPath);
    TAutoIniUpdate updater(settings);
    EXPECT_TRUE(updater.ApplyPendingUpdates());
    EXPECT_TRUE(updater.Updated());
    // Written at once: the object is left unmodified, so a later write of
    // the same file through another object is never overwritten.
    EXPECT_FALSE(settings.Modified());
    const double stamp = settings.ReadDateTime("Settings", "last update", 0);
    EXPECT_GE(stamp, before - 1.0 / 86400);
    EXPECT_LE(stamp, platform::NowLocal() + 1.0 / 86400);
  }
  TLibIniFile onDisk(settingsPath);
  EXPECT_EQ(onDisk.ReadSectionLines("Main"), (Lines{"b=9", "a=1"}));
  ASSERT_TRUE(onDisk.ValueExists("settings", "last update"));

  // The user changes b; the unchanged update file must not undo that.
  onDisk.WriteString("Main", "b", "5");
  onDisk.UpdateFile();
  const std::string afterUserChange = ReadRaw(settingsPath);
  {
    TLibIniFile settings(settingsPath);
    TAutoIniUpdate updater(settings);
    EXPECT_FALSE(updater.ApplyPendingUpdates());
    EXPECT_FALSE(settings.Modified());
  }
  EXPECT_EQ(ReadRaw(settingsPath), afterUserChange);

  // As if the update had been applied an hour ago: a file older than that
  // is ignored, one touched since is applied again.
  onDisk.Reload();
  onDisk.WriteDateTime("settings", "last update", platform::NowLocal() - 1.0 / 24);
  onDisk.UpdateFile();
  SetFileAge(updatePath, std::chrono::hours(2));
  {
    TLibIniFile settings(settingsPath);
    EXPECT_FALSE(TAutoIniUpdate(settings).ApplyPendingUpdates());
    EXPECT_EQ(settings.ReadString("Main", "b", ""), "5");
  }
  SetFileAge(updatePath, std::chrono::minutes(30));
  {
    TLibIniFile settings(settingsPath);
    EXPECT_TRUE(TAutoIniUpdate(settings).ApplyPendingUpdates());
  }
  onDisk.Reload();
  EXPECT_EQ(onDisk.ReadString("Main", "b", ""), "9");
}

// Regression: an update file dated in the future (an archive unpacked from
// a time zone ahead) was applied again at every start, undoing the user's
// changes each time, because "last update" (now) stayed older than it.
TEST_F(IniUpdate, FileDatedInTheFutureIsAppliedOnce) {
  WriteRaw(settingsPath, "[Main]\r\na=1\r\n");
  WriteRaw(updatePath, "[update.Main]\na=9\n");
  SetFileAge(updatePath, -std::chrono::hours(3));
  {
    TLibIniFile settings(settingsPath);
    EXPECT_TRUE(TAutoIniUpdate(settings).ApplyPendingUpdates());
    settings.WriteString("Main", "a", "2");  // the user's later choice
  }
  TLibIniFile settings(settingsPath);
  EXPECT_FALSE(TAutoIniUpdate(settings).ApplyPendingUpdates());
  EXPECT_EQ(settings.ReadString("Main", "a", ""), "2");
}

TEST_F(IniUpdate, UnreadableStampCountsAsNever) {
  WriteRaw(settingsPath, "[settings]\r\nlast update=yesterday-ish\r\n[Main]\r\na=1\r\n");
  WriteRaw(updatePath, "[Main]\nc=3\n");
  SetFileAge(updatePath, std::chrono::hours(24 * 365 * 10));
  TLibIniFile settings(settingsPath);
  EXPECT_TRUE(TAutoIniUpdate(settings).ApplyPendingUpdates());
  EXPECT_EQ(settings.ReadSectionLines("Main"), (Lines{"c=3", "a=1"}));
  EXPECT_GT(settings.ReadDateTime("settings", "last update", 0), 0);
}

TEST_F(IniUpdate, PatternAppliesEveryMatchingFile) {
  WriteRaw(settingsPath, "[Main]\r\na=1\r\n");
  WriteRaw(dir.File("one.INU"), "[Main]\nb=2\n");
  WriteRaw(dir.File("two.inu"), "[Other]\nc=3\n");
  WriteRaw(dir.File("three.txt"), "[Main]\nd=4\n");
  {
    TLibIniFile settings(settingsPath);
    TAutoIniUpdate updater(settings);
    EXPECT_TRUE(updater.ApplyUpdateFiles("*.inu"));
  }
  TLibIniFile settings(settingsPath);
  EXPECT_EQ(settings.ReadString("Main", "b", ""), "2");
  EXPECT_EQ(settings.ReadString("Other", "c", ""), "3");
  EXPECT_FALSE(settings.ValueExists("Main", "d"));
}

TEST_F(IniUpdate, UpdateFileNameFollowsTheSettingsFileName) {
  const std::string other = dir.File("Other.cfg");
  WriteRaw(dir.File("other.inu"), "[Main]\nk=1\n");
  WriteRaw(updatePath, "[Main]\nwrong=1\n");
  {
    TLibIniFile settings(other);
    EXPECT_TRUE(TAutoIniUpdate(settings).ApplyPendingUpdates());
  }
  TLibIniFile settings(other);
  EXPECT_EQ(settings.ReadSectionLines("Main"), Lines{"k=1"});
}

}  // namespace
