// File access through the platform layer: names match without regard to
// case everywhere, atomic replacement, appending, searching by pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/ModulePath.h"
#include "platform/SystemInfo.h"
#include "tests/testlib/TestPaths.h"

namespace {

// Exercises the platform layer's file calls on real files and checks the outcome both through the
// layer and around it. Each fixture test gets its own temporary folder, fills it through a plain
// stream that bypasses the layer, makes its calls and then reads back contents and the folder's
// listing. The listing itself comes from the layer's pattern search, so a file left over or
// created twice shows up as an extra name. The last tests need no shared folder: they cover the
// program's own path, system error texts, and version and access queries.
class FilesTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.path() + platform::kPathSeparator + name; }
  // The name lands on disk exactly as spelled here, so on POSIX two spellings make two files.
  // Binary mode keeps CR LF as two bytes on every platform, which the sizes checked later count
  // on. The stream is a temporary, closed at the end of the statement, so the next line can
  // already read the file.
  void Put(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  // Folder order is unspecified, hence the sort. It goes by byte value, so capitals come before
  // small letters: "Sconce.ini" stands before "empty" in the expected lists.
  std::vector<std::string> Listing(const std::string& pattern = "*") const {
    std::vector<std::string> names = platform::FindFiles(dir_.path(), pattern);
    std::sort(names.begin(), names.end());
    return names;
  }
  testlib::TempDir dir_;
};

TEST_F(FilesTest, NamesMatchWithoutRegardToCase) {
  Put("Sconce-exclude.txt", "example.org\r\n");
  for (const std::string name : {"Sconce-exclude.txt", "sconce-exclude.txt", "SCONCE-EXCLUDE.TXT"}) {
    EXPECT_TRUE(platform::FileExists(Path(name))) << name;
    // 11 characters of text plus CR and LF.
    EXPECT_EQ(platform::FileSize(Path(name)), 13) << name;
    EXPECT_EQ(platform::ResolveFileName(Path(name)), Path("Sconce-exclude.txt")) << name;
    std::string content;
    EXPECT_TRUE(platform::ReadWholeFile(Path(name), content)) << name;
    EXPECT_EQ(content, "example.org\r\n");
    // 0 is the answer for a file that was not found, so anything above it shows that this spelling
    // reached the file.
    EXPECT_GT(platform::FileLastWriteTime(Path(name)), 0) << name;
  }
  EXPECT_TRUE(platform::RemoveFile(Path("sconce-EXCLUDE.txt")));
  EXPECT_EQ(Listing(), std::vector<std::string>{});
}

TEST_F(FilesTest, NamesThatDifferOnlyInCaseAllReachOneFile) {
  // POSIX keeps both; the name as written once won, so a list read under
  // one spelling was written under the other and its edits were lost.
  if (platform::kPathSeparator != '/') GTEST_SKIP() << "one name per file on Windows";
  Put("sconce-exclude.txt", "lower\r\n");
  Put("Sconce-exclude.txt", "upper\r\n");
  for (const std::string name : {"sconce-exclude.txt", "Sconce-exclude.txt", "SCONCE-EXCLUDE.TXT"}) {
    // 'S' (0x53) sorts before 's' (0x73), so the capital spelling wins even when the other one is
    // asked for exactly.
    EXPECT_EQ(platform::ResolveFileName(Path(name)), Path("Sconce-exclude.txt")) << name;
    std::string content;
    EXPECT_TRUE(platform::ReadWholeFile(Path(name), content)) << name;
    EXPECT_EQ(content, "upper\r\n") << name;
  }
  // Both calls name the losing spelling or a third one, yet must land in the winner: the
  // replacement drops "upper" and the append follows it.
  platform::WriteFileAtomic(Path("sconce-exclude.txt"), "written\r\n");
  platform::AppendToFile(Path("sconce-EXCLUDE.txt"), "appended\r\n");
  std::string content;
  EXPECT_TRUE(platform::ReadWholeFile(Path("sconce-exclude.txt"), content));
  EXPECT_EQ(content, "written\r\nappended\r\n");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"Sconce-exclude.txt", "sconce-exclude.txt"}));
  // Opened around the layer, which cannot reach this file as long as the capital spelling exists.
  std::ifstream untouched(Path("sconce-exclude.txt"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(untouched), {}), "lower\r\n");
}

TEST_F(FilesTest, AWriteProtectedFileIsNotReplaced) {
  // The folder lets a new file be moved over it, which once went through;
  // so did it for the superuser, whom every access test lets write.
  Put("Sconce.ini", "[Main]\r\n");
  namespace fs = std::filesystem;
  fs::permissions(Path("Sconce.ini"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  try {
    platform::WriteFileAtomic(Path("Sconce.ini"), "[Main]\r\nLogging=1\r\n");
    // Unlike FAIL, this does not leave the test, so the permissions are still restored at the end.
    ADD_FAILURE() << "the write-protected file was replaced";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Sconce.ini"), std::string::npos) << e.what();
  }
  std::string content;
  EXPECT_TRUE(platform::ReadWholeFile(Path("Sconce.ini"), content));
  EXPECT_EQ(content, "[Main]\r\n");
  EXPECT_EQ(Listing(), std::vector<std::string>{"Sconce.ini"}) << "no temporary file left";
  // Write access comes back before the fixture is destroyed, since Windows can refuse to delete a
  // read-only file.
  fs::permissions(Path("Sconce.ini"), fs::perms::owner_all);
}

TEST_F(FilesTest, MissingFiles) {
  const std::string missing = Path("absent.txt");
  EXPECT_FALSE(platform::FileExists(missing));
  // -1 keeps a missing file apart from an empty one, whose size is 0.
  EXPECT_EQ(platform::FileSize(missing), -1);
  EXPECT_FALSE(platform::RemoveFile(missing));
  EXPECT_EQ(platform::FileLastWriteTime(missing), 0);
  EXPECT_EQ(platform::ResolveFileName(missing), missing);
  std::string content = "unchanged";
  EXPECT_FALSE(platform::ReadWholeFile(missing, content));
  // A failed read leaves the caller's string as it was, so a default put there beforehand
  // survives.
  EXPECT_EQ(content, "unchanged");
  EXPECT_EQ(platform::FindFiles(Path("no-folder"), "*"), std::vector<std::string>{});
}

TEST_F(FilesTest, FoldersAreNoFiles) {
  EXPECT_TRUE(platform::DirectoryExists(dir_.path()));
  EXPECT_FALSE(platform::FileExists(dir_.path()));
  // A folder gives the same answer as a missing file.
  EXPECT_EQ(platform::FileSize(dir_.path()), -1);
  Put("file", "x");
  EXPECT_FALSE(platform::DirectoryExists(Path("file")));
}

TEST_F(FilesTest, ReadsBytesExactly) {
  // The length 7 is passed because the constructor would otherwise stop at the zero byte after
  // "a". The rest covers a lone CR at the end of the text part and a long run of 0xFF, which as a
  // signed char equals the usual EOF value.
  const std::string bytes = std::string("a\0b\r\nc\r", 7) + std::string(100000, '\xFF');
  Put("bin", bytes);
  std::string content;
  ASSERT_TRUE(platform::ReadWholeFile(Path("bin"), content));
  EXPECT_EQ(content, bytes);
}

TEST_F(FilesTest, WriteAtomicCreatesAndReplaces) {
  platform::WriteFileAtomic(Path("Sconce.ini"), "[Main]\r\n");
  platform::WriteFileAtomic(Path("Sconce.ini"), "[Main]\r\nLogging=1\r\n");
  std::string content;
  ASSERT_TRUE(platform::ReadWholeFile(Path("Sconce.ini"), content));
  EXPECT_EQ(content, "[Main]\r\nLogging=1\r\n");
  platform::WriteFileAtomic(Path("empty"), "");
  EXPECT_EQ(platform::FileSize(Path("empty")), 0);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"Sconce.ini", "empty"}));  // no temporary left
}

TEST_F(FilesTest, WriteAtomicKeepsTheSpellingOfAnExistingFile) {
  Put("Sconce.ini", "old");
  // Moving the new file to the name as asked would leave two files on POSIX; the listing shows
  // that the existing spelling was used as the target.
  platform::WriteFileAtomic(Path("SCONCE.INI"), "new");
  EXPECT_EQ(Listing(), std::vector<std::string>{"Sconce.ini"});
  std::string content;
  ASSERT_TRUE(platform::ReadWholeFile(Path("Sconce.ini"), content));
  EXPECT_EQ(content, "new");
}

TEST_F(FilesTest, WriteAtomicFailureNamesTheFileAndLeavesNoTemporary) {
  // Here the failure comes early: without the folder there is no place to write anything.
  const std::string inMissingFolder = Path("missing") + platform::kPathSeparator + "Sconce.ini";
  try {
    platform::WriteFileAtomic(inMissingFolder, "x");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Sconce.ini"), std::string::npos) << e.what();
  }
  // A folder in the target's place: the temporary is written, the move fails.
  const std::string folder = Path("Taken");
  platform::WriteFileAtomic(Path("keep"), "k");
  std::filesystem::create_directory(folder);
  EXPECT_THROW(platform::WriteFileAtomic(folder, "x"), std::runtime_error);
  // A leftover temporary would appear beside "keep". The folder "Taken" does not, since the search
  // returns files only.
  EXPECT_EQ(Listing(), std::vector<std::string>{"keep"});
  EXPECT_TRUE(platform::DirectoryExists(folder));
}

TEST_F(FilesTest, AppendCreatesAndAppends) {
  platform::AppendToFile(Path("Sconce2.log"), "one\r\n");
  platform::AppendToFile(Path("sconce2.LOG"), "two\r\n");
  std::string content;
  ASSERT_TRUE(platform::ReadWholeFile(Path("Sconce2.log"), content));
  EXPECT_EQ(content, "one\r\ntwo\r\n");
  EXPECT_EQ(Listing(), std::vector<std::string>{"Sconce2.log"});
  // Appending creates a missing file, but not a missing folder.
  EXPECT_THROW(platform::AppendToFile(Path("missing") + platform::kPathSeparator + "x.log", "x"), std::runtime_error);
}

TEST_F(FilesTest, FindFilesByPattern) {
  Put("a.inu", "");
  Put("B.INU", "");
  Put("c.ini", "");
  Put("Sconce.inu", "");
  std::filesystem::create_directory(Path("d.inu"));
  // The pattern ignores case, so "B.INU" matches; "d.inu" matches too but is a folder and stays
  // out.
  EXPECT_EQ(Listing("*.inu"), (std::vector<std::string>{"B.INU", "Sconce.inu", "a.inu"}));
  EXPECT_EQ(Listing("sconce.INU"), std::vector<std::string>{"Sconce.inu"});
  EXPECT_EQ(Listing("?.ini"), std::vector<std::string>{"c.ini"});
  EXPECT_EQ(Listing("*"), (std::vector<std::string>{"B.INU", "Sconce.inu", "a.inu", "c.ini"}));
  EXPECT_EQ(Listing("x*"), std::vector<std::string>{});
}

TEST_F(FilesTest, LastWriteTimeIsLocalTime) {
  const double before = platform::NowLocal();
  Put("stamp", "x");
  // Times count in days. A result in UTC would miss the bound wherever local time is more than an
  // hour away: three hours are 0.125 against 0.042. On a machine set to UTC the mix-up would not
  // show.
  const double written = platform::FileLastWriteTime(Path("stamp"));
  // Both are local times of today; an hour of slack covers coarse file
  // system clocks and a slow machine without turning into a timing test.
  EXPECT_NEAR(written, before, 1.0 / 24);
}

TEST(ModulePath, NamesThisProgram) {
  for (platform::Module which : {platform::Module::HostExecutable, platform::Module::ThisLibrary}) {
    const std::string path = platform::ModuleFileName(which);
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(platform::FileExists(path)) << path;
    EXPECT_EQ(platform::ResolveFileName(path), path) << path;  // already the disk spelling
    // Both modules must have this text in their path, so renaming the test program can break the
    // check.
    EXPECT_NE(path.find("unit_tests"), std::string::npos) << path;
  }
}

TEST(SystemInfo, ErrorTextsAreOneLine) {
  // They end up inside log lines and messages: the system's own line breaks
  // (Windows ends every text with CR LF) must not split them.
  for (uint32_t code : {2u, 5u, 32u, 112u, 10054u, 10055u, 123456u}) {
    const std::string text = platform::SystemErrorText(code);
    // Ends the test on an empty text, because back() and front() below are undefined for one.
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code << ": " << text;
    EXPECT_NE(text.back(), ' ') << code << ": " << text;
    EXPECT_NE(text.front(), ' ') << code << ": " << text;
  }
}

TEST(SystemInfo, NoVersionResourceInAPlainFile) {
  testlib::TempDir dir;
  // Filled beforehand so that the check can tell clearing from leaving alone: this call empties
  // its output on failure, where ReadWholeFile keeps it.
  std::vector<uint32_t> words{1, 2};
  EXPECT_FALSE(platform::ReadFixedFileInfo(dir.File("absent.dll"), words));
  EXPECT_TRUE(words.empty());
}

TEST(SystemInfo, FileAccessListOnlyOnWindows) {
  testlib::TempDir dir;
  const std::string path = dir.File("Sconce.log");
  platform::AppendToFile(path, "x");
  const bool windows = platform::kPathSeparator == '\\';
  // Elsewhere the call reports false even though the file exists, so callers cannot take false as
  // a sign of a missing file.
  EXPECT_EQ(platform::SetFileAccess(path, 0xC0040000u), windows);
  // The file stays usable after the change.
  EXPECT_NO_THROW(platform::AppendToFile(path, "y"));
  // A missing file gives false on Windows as well.
  EXPECT_FALSE(platform::SetFileAccess(dir.File("absent"), 0xC0040000u));
}

}  // namespace
