// The filter log's file: held open through a check stage, every line on
// disk as soon as it is written, a failing line raised and the next one
// tried afresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/FilterLog.h"
#include "platform/Files.h"
#include "tests/testlib/TestPaths.h"

namespace {

std::string Content(const std::string& path) {
  std::string text;
  return platform::ReadWholeFile(path, text) ? text : std::string("<missing>");
}

const bool kWindows = platform::kPathSeparator == '\\';

TEST(FilterLog, EveryLineReachesTheFileAtOnceWithinAStage) {
  testlib::TempDir dir;
  const std::string path = dir.File("Sconce2.log");
  engine::FilterLogFile log;
  {
    const engine::FilterLogFile::Stage stage(log);
    EXPECT_FALSE(platform::FileExists(path));  // opened by the first line, not the stage
    log.Append(path, "one\r\n");
    EXPECT_EQ(Content(path), "one\r\n");  // nothing waits in a buffer
    {
      const engine::FilterLogFile::Stage inner(log);
      log.Append(path, "two\r\n");
    }
    log.Append(path, "three\r\n");  // the inner stage left the file open
    EXPECT_EQ(Content(path), "one\r\ntwo\r\nthree\r\n");
  }
  log.Append(path, "four\r\n");
  EXPECT_EQ(Content(path), "one\r\ntwo\r\nthree\r\nfour\r\n");
}

TEST(FilterLog, AStageHoldsOneOpenFileAndLinesOutsideOpenTheirOwn) {
  // Removing the file shows whether a line opens it again: within a stage
  // it does not (POSIX lets the open file be removed, Windows refuses while
  // it is open); outside a stage every line does.
  testlib::TempDir dir;
  const std::string path = dir.File("Sconce2.log");
  engine::FilterLogFile log;
  {
    const engine::FilterLogFile::Stage stage(log);
    log.Append(path, "held\r\n");
    const bool removed = platform::RemoveFile(path);
    EXPECT_EQ(removed, !kWindows);
    log.Append(path, "to the open file\r\n");
    EXPECT_EQ(platform::FileExists(path), !removed);
  }
  log.Append(path, "a\r\n");
  EXPECT_TRUE(platform::RemoveFile(path));
  log.Append(path, "b\r\n");
  EXPECT_EQ(Content(path), "b\r\n");
}

TEST(FilterLog, ALineGoesToTheFolderItNames) {
  // The path kept from the last line must follow a change of folder, within
  // a stage and outside one.
  testlib::TempDir one, two;
  engine::FilterLogFile log;
  {
    const engine::FilterLogFile::Stage stage(log);
    log.Append(one.path(), "Sconce2.log", "a\r\n");
    log.Append(two.path(), "Sconce2.log", "b\r\n");
    log.Append(one.path(), "Sconce2.log", "c\r\n");
  }
  log.Append(two.path(), "Sconce2.log", "d\r\n");
  log.Append(two.path(), "other.log", "e\r\n");
  EXPECT_EQ(Content(one.File("Sconce2.log")), "a\r\nc\r\n");
  EXPECT_EQ(Content(two.File("Sconce2.log")), "b\r\nd\r\n");
  EXPECT_EQ(Content(two.File("other.log")), "e\r\n");
}

TEST(FilterLog, AFailedLineIsRaisedAndTheNextOneOpensAgain) {
  testlib::TempDir dir;
  const std::string folder = dir.File("later");
  const std::string path = folder + platform::kPathSeparator + "Sconce2.log";
  engine::FilterLogFile log;
  const engine::FilterLogFile::Stage stage(log);
  EXPECT_THROW(log.Append(path, "lost\r\n"), std::runtime_error);
  std::filesystem::create_directory(folder);
  log.Append(path, "kept\r\n");
  EXPECT_EQ(Content(path), "kept\r\n");
  // Another path (the data folder moved) gets its own file.
  log.Append(dir.File("other.log"), "x\r\n");
  log.Append(path, "y\r\n");
  EXPECT_EQ(Content(dir.File("other.log")), "x\r\n");
  EXPECT_EQ(Content(path), "kept\r\ny\r\n");
}

}  // namespace
