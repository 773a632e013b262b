// The lookup of a name without regard to case sees every change of its
// folder, also one made right after a lookup and one made to a folder that
// had not changed for long (whose listing may be reused).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/Files.h"
#include "tests/testlib/TestPaths.h"

namespace {

namespace fs = std::filesystem;

class FileLookupTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Windows matches names without regard to case itself: several spellings
    // of one name cannot coexist and no folder listing is kept.
    if (platform::kPathSeparator != '/') GTEST_SKIP() << "names are looked up by the system";
    // An old folder: a listing read now may be kept until the folder changes.
    if (GetParam()) fs::last_write_time(dir_.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  void Put(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  std::string Read(const std::string& name) const {
    std::string content;
    return platform::ReadWholeFile(Path(name), content) ? content : "<none>";
  }
  testlib::TempDir dir_;
};

TEST_P(FileLookupTest, EveryChangeOfTheFolderIsSeen) {
  const std::string asked = "sconce-exclude.txt";
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(platform::ResolveFileName(Path(asked)), Path(asked));
    EXPECT_FALSE(platform::FileExists(Path(asked)));
  }

  Put("Sconce-Exclude.txt", "a\r\n");
  EXPECT_EQ(platform::ResolveFileName(Path(asked)), Path("Sconce-Exclude.txt"));
  EXPECT_TRUE(platform::FileExists(Path(asked)));
  EXPECT_EQ(Read(asked), "a\r\n");

  fs::rename(Path("Sconce-Exclude.txt"), Path("SCONCE-EXCLUDE.TXT"));
  EXPECT_EQ(platform::ResolveFileName(Path(asked)), Path("SCONCE-EXCLUDE.TXT"));
  EXPECT_EQ(platform::FileSize(Path(asked)), 3);

  // A second spelling: the smallest name wins whatever the listing order.
  Put("Sconce-exclude.TXT", "b\r\n");
  EXPECT_EQ(platform::ResolveFileName(Path(asked)), Path("SCONCE-EXCLUDE.TXT"));
  fs::remove(Path("SCONCE-EXCLUDE.TXT"));
  EXPECT_EQ(platform::ResolveFileName(Path(asked)), Path("Sconce-exclude.TXT"));
  EXPECT_EQ(Read(asked), "b\r\n");

  fs::remove(Path("Sconce-exclude.TXT"));
  EXPECT_EQ(platform::ResolveFileName(Path(asked)), Path(asked));
  EXPECT_EQ(Read(asked), "<none>");
  EXPECT_FALSE(platform::RemoveFile(Path(asked)));
}

TEST_P(FileLookupTest, AReplacedFolderIsReadAgain) {
  const std::string asked = "sconce.stats";
  EXPECT_EQ(platform::ResolveFileName(Path(asked)), Path(asked));
  // Another folder in the same place, with the same modification time.
  const auto when = fs::last_write_time(dir_.path());
  fs::rename(dir_.path(), dir_.path() + ".old");
  fs::create_directory(dir_.path());
  Put("Sconce.stats", "[IP]\r\n");
  fs::last_write_time(dir_.path(), when);
  EXPECT_EQ(platform::ResolveFileName(Path(asked)), Path("Sconce.stats"));
  EXPECT_EQ(Read(asked), "[IP]\r\n");
  fs::remove_all(dir_.path() + ".old");
}

INSTANTIATE_TEST_SUITE_P(FreshAndOldFolder, FileLookupTest, ::testing::Bool());

}  // namespace
