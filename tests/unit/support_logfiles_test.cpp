// The log-file family: levels, the dated opening header, expiry of old runs
// by days, flush and close, and failures of the file system.
#include <gtest/gtest.h>

#include <ios>

#include "platform/Files.h"
#include "platform/ModulePath.h"
#include "platform/SystemInfo.h"
#include "support/DateTime.h"
#include "support/LogFiles.h"
#include "support/ShellOpen.h"
#include "support/TextUtils.h"
#include "tests/testlib/TestPaths.h"

namespace {

using support::TLogFile;

// Runs the log classes against files in a temporary folder and compares the complete file content,
// line breaks included. Most tests fix StartTime, write an old log where needed, let the log open
// through Open or the first written line, close it and read the file back. Opening is the step
// that matters: it applies ExpireDays to the dated headers already in the file and then appends a
// new header. StartTime, ExpireDays and the header texts must therefore be set before it. The view
// test also swaps the shell-open handler and puts the previous one back.
double At(int y, int m, int d, int h = 0, int n = 0) {
  double t = 0;
  EXPECT_TRUE(support::TryEncodeDateTime(y, m, d, h, n, 0, 0, t));
  return t;
}

// The stamp goes in unchecked, so tests can also build headers with a broken or empty date. The
// line break is left to the caller.
std::string Header(const std::string& stamp) { return "-------------------- [" + stamp + "] --------------------"; }

// The framework builds a new fixture object for each test, so each one starts with its own folder
// and no log from another test can take part in expiry.
class LogFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name = "Sconce.log") const {
    return dir_.path() + platform::kPathSeparator + name;
  }
  // A failed read is recorded without stopping the test, so the caller's comparison still runs and
  // shows what it got.
  std::string Read(const std::string& name = "Sconce.log") const {
    std::string content;
    EXPECT_TRUE(platform::ReadWholeFile(Path(name), content)) << name;
    return content;
  }
  // Replaces the content rather than appending, which lets one test set up several old logs in
  // turn under the same name.
  void Write(const std::string& content, const std::string& name = "Sconce.log") const {
    platform::WriteFileAtomic(Path(name), content);
  }
  // A log of 2006-03-14 10:00 in the test folder.
  std::unique_ptr<TLogFile> Log(const std::string& name = "Sconce.log") const {
    auto log = std::make_unique<TLogFile>(Path(name));
    // Constructing the log does not open the file, so the time can still be replaced here. The
    // fixed value makes both the header text and the expiry limit predictable.
    log->StartTime = At(2006, 3, 14, 10, 0);
    return log;
  }
  testlib::TempDir dir_;
};

TEST(LogLevels, Names) {
  // Only 0 to 4 have names. Other values come back as their decimal text, so 7 gives "7" and -1
  // gives "-1".
  const std::pair<int, std::string> cases[] = {{0, "Never"},      {1, "Standard"}, {2, "Verbose"}, {3, "Extended"},
                                               {4, "Debug-Mode"}, {7, "7"},        {-1, "-1"}};
  for (const auto& [level, name] : cases) EXPECT_EQ(support::TDummyLogFile::LevelName(level), name) << level;
  support::TDummyLogFile log;
  log.Level = 3;
  EXPECT_EQ(log.LevelName(), "Extended");
  EXPECT_TRUE(log.IsLevel(3));
  EXPECT_FALSE(log.IsLevel(4));
}

TEST(LogLevels, DefaultsMatchTheFrame) {
  support::TDummyLogFile log("x.log");
  EXPECT_EQ(log.FileName, "x.log");
  EXPECT_EQ(log.ExpireDays, 1);
  EXPECT_EQ(log.Level, 1);
  EXPECT_FALSE(log.IsOpen);
  EXPECT_FALSE(log.Dirty);
  EXPECT_FALSE(log.AutoFlush);
  // The log keeps the access list of its folder unless asked otherwise.
  EXPECT_FALSE(log.SecureFile);
  // The start time is filled in on construction; the check only asks for a plausible date, because
  // the exact moment is unknown.
  EXPECT_GT(log.StartTime, At(2000, 1, 1));
}

// The dummy takes the same calls as a real log, even at level 4 and after Open, and must leave the
// folder without a file.
TEST_F(LogFileTest, DummyAcceptsEverythingAndWritesNothing) {
  support::TDummyLogFile log(Path());
  log.Level = 4;
  log.Open();
  log.AddLine(1, "x");
  log.AddNumber(1, 5);
  log.AddSeparator(1);
  log.AddLastError(1, "e");
  log.Flush();
  log.Close();
  EXPECT_FALSE(platform::FileExists(Path()));
}

TEST_F(LogFileTest, OpeningWritesTheDatedHeaderAndHeaderLine) {
  auto log = Log();
  log->HeaderLine = "Ravelin 0.9";
  // No Open is needed: the first accepted line opens the log, which writes the dated header and
  // then HeaderLine ahead of the text.
  log->AddLine(1, "first");
  log->Close();
  EXPECT_EQ(Read(), Header("2006-03-14 10:00") + "\r\nRavelin 0.9\r\nfirst\r\n");
}

TEST_F(LogFileTest, HeaderWithTitle) {
  auto log = Log();
  log->HeaderTitle = "Title";
  // An hour and minute below ten show that the stamp is padded to 09:05.
  log->StartTime = At(2006, 3, 14, 9, 5);
  log->Open();
  log->Close();
  EXPECT_EQ(Read(), "-------------------- [Title | 2006-03-14 09:05] --------------------\r\n");
}

TEST_F(LogFileTest, LinesAtDisabledLevelsCreateNoFile) {
  auto log = Log();
  // A line passes when its level is not above Level: with 2, a line at 3 is dropped and one at 2
  // is written. The level is checked before the file is opened, so a dropped line creates nothing.
  log->Level = 2;
  log->AddLine(3, "too detailed");
  EXPECT_FALSE(log->IsOpen);
  EXPECT_FALSE(platform::FileExists(Path()));
  log->AddLine(2, "shown");
  log->Close();
  EXPECT_EQ(Read(), Header("2006-03-14 10:00") + "\r\nshown\r\n");

  auto never = Log("never.log");
  // Level 0 lets none of the levels 1 to 4 through.
  never->Level = 0;
  for (int level = 1; level <= 4; ++level) never->AddLine(level, "x");
  EXPECT_FALSE(platform::FileExists(Path("never.log")));
}

TEST_F(LogFileTest, TextWithLineBreaksMakesSeveralLines) {
  auto log = Log();
  // CR LF, LF and CR each count as one break and are all written as CR LF, so this text gives four
  // lines. An empty text still gives one empty line.
  log->AddLine(1, "a\r\nb\nc\rd");
  log->AddNumber(1, -12);
  log->AddSeparator(1);
  log->AddLine(1, "");
  log->Close();
  EXPECT_EQ(Read(), Header("2006-03-14 10:00") + "\r\na\r\nb\r\nc\r\nd\r\n-12\r\n" + std::string(27, '-') + "\r\n\r\n");
}

// Dirty marks lines not yet flushed. A flush clears it and keeps the log open, so the next line
// follows without a second header.
TEST_F(LogFileTest, FlushPutsTheLinesOnDiskAndStaysOpen) {
  auto log = Log();
  log->AddLine(1, "one");
  EXPECT_TRUE(log->Dirty);
  log->Flush();
  EXPECT_TRUE(log->IsOpen);
  EXPECT_FALSE(log->Dirty);
  EXPECT_EQ(Read(), Header("2006-03-14 10:00") + "\r\none\r\n");
  log->AddLine(1, "two");
  log->Flush();
  EXPECT_EQ(Read(), Header("2006-03-14 10:00") + "\r\none\r\ntwo\r\n");
}

TEST_F(LogFileTest, AutoFlushWritesEveryLine) {
  auto log = Log();
  log->AutoFlush = true;
  log->AddLine(1, "one");
  EXPECT_FALSE(log->Dirty);
  // The log is still open here, so the line must have reached the disk without Flush or Close.
  EXPECT_EQ(Read(), Header("2006-03-14 10:00") + "\r\none\r\n");
}

TEST_F(LogFileTest, CloseWritesTheClosingLineAndALaterLineReopens) {
  auto log = Log();
  log->ClosingLine = "bye";
  log->AddLine(1, "one");
  log->Close();
  EXPECT_FALSE(log->IsOpen);
  EXPECT_FALSE(log->Dirty);
  log->Close();  // closing twice does nothing
  // Reopening writes a full header again, with the unchanged StartTime. The first run survives
  // because its date, 14 March plus one day, is later than 14 March 10:00. Each of the two
  // closings adds its own closing line.
  log->AddLine(1, "two");
  log.reset();  // destruction closes
  const std::string h = Header("2006-03-14 10:00") + "\r\n";
  EXPECT_EQ(Read(), h + "one\r\nbye\r\n" + h + "two\r\nbye\r\n");
}

TEST_F(LogFileTest, OpenWhileOpenDoesNothing) {
  auto log = Log();
  log->Open();
  // A second Open must not add another header.
  log->Open();
  log->Close();
  EXPECT_EQ(Read(), Header("2006-03-14 10:00") + "\r\n");
}

TEST_F(LogFileTest, ExpiryRemovesRunsOlderThanTheLimit) {
  // With the default of one day, the run of 13 March lasts until 14 March 00:00, which is before
  // the start at 10:00, so it goes. The run of 14 March lasts until 15 March 00:00 and stays.
  Write(Header("2006-03-13 09:00") + "\r\nyesterday\r\n" + Header("2006-03-14 08:00") + "\r\ntoday\r\n");
  auto log = Log();
  log->AddLine(1, "now");
  log->Close();
  EXPECT_EQ(Read(), Header("2006-03-14 08:00") + "\r\ntoday\r\n" + Header("2006-03-14 10:00") + "\r\nnow\r\n");
}

TEST_F(LogFileTest, ExpiryCountsDaysFromMidnightOfTheHeaderDate) {
  // 2006-03-14 plus one day is not later than 2006-03-15 00:00.
  Write(Header("2006-03-14 23:59") + "\r\nold\r\n" + Header("2006-03-15 00:00") + "\r\nnew\r\n");
  auto log = Log();
  log->StartTime = At(2006, 3, 15, 0, 0);
  log->Open();
  log->Close();
  EXPECT_EQ(Read(), Header("2006-03-15 00:00") + "\r\nnew\r\n" + Header("2006-03-15 00:00") + "\r\n");
  // Three days keep a run of two days ago.
  Write(Header("2006-03-13 23:59") + "\r\nold\r\n");
  auto three = Log();
  // 13 March plus three days is 16 March 00:00, later than the start on 15 March, so the run is
  // kept.
  three->ExpireDays = 3;
  three->StartTime = At(2006, 3, 15, 0, 0);
  three->Open();
  three->Close();
  EXPECT_EQ(Read(), Header("2006-03-13 23:59") + "\r\nold\r\n" + Header("2006-03-15 00:00") + "\r\n");
}

TEST_F(LogFileTest, ExpiryStartsAnewWithoutAYoungHeader) {
  // Three ways of having nothing to keep: all headers too old (13 March plus one day ends before
  // 10:00 on the 14th), text without a header, and an empty file. In each case the new run
  // replaces the content.
  const std::string contents[] = {
      Header("2006-03-12 09:00") + "\r\nold\r\n" + Header("2006-03-13 09:00") + "\r\nolder\r\n",
      "no header at all\r\njust lines\r\n",
      "",
  };
  for (const std::string& content : contents) {
    Write(content);
    auto log = Log();
    log->AddLine(1, "now");
    log->Close();
    EXPECT_EQ(Read(), Header("2006-03-14 10:00") + "\r\nnow\r\n") << content;
  }
}

TEST_F(LogFileTest, ExpiryFindsTheDateBehindATitle) {
  // The date is read from behind the title and its bar. The content is kept from the first header
  // young enough, including that header line.
  Write(
      "-------------------- [Old | 2006-03-01 09:00] --------------------\r\nold\r\n"
      "-------------------- [Title | 2006-03-14 07:30] --------------------\r\nkept\r\n");
  auto log = Log();
  log->Open();
  log->Close();
  EXPECT_EQ(Read(), "-------------------- [Title | 2006-03-14 07:30] --------------------\r\nkept\r\n" +
                        Header("2006-03-14 10:00") + "\r\n");
}

TEST_F(LogFileTest, ExpirySkipsHeadersWithoutAValidDate) {
  // None of the broken dates, such as month 13 or 30 February, may stop the opening or count as a
  // young header. The search goes on to the valid one and drops what stands before it. The kept
  // text ends in a bare LF here and comes back with CR LF.
  Write(Header("garbage") + "\r\n" + Header("2006-13-45 09:00") + "\r\n" + Header("2006-02-30 09:00") + "\r\n" +
        Header("") + "\r\n" + "-------------------- [] --------------------" + "\r\n" + Header("2006-03-14 09:00") +
        "\r\nkept\n");
  auto log = Log();
  log->Open();
  log->Close();
  EXPECT_EQ(Read(), Header("2006-03-14 09:00") + "\r\nkept\r\n" + Header("2006-03-14 10:00") + "\r\n");
}

TEST_F(LogFileTest, ExpireDaysZeroReplacesAndNegativeKeepsEverything) {
  const std::string old = Header("1999-01-01 00:00") + "\r\nancient\r\n";
  Write(old);
  auto keep = Log();
  // A negative limit switches expiry off, so even a run of 1999 stays.
  keep->ExpireDays = -1;
  keep->Open();
  keep->Close();
  EXPECT_EQ(Read(), old + Header("2006-03-14 10:00") + "\r\n");

  Write(Header("2006-03-14 09:59") + "\r\nfresh\r\n");
  auto replace = Log();
  // Zero keeps nothing, not even a run that began one minute earlier.
  replace->ExpireDays = 0;
  replace->Open();
  replace->Close();
  EXPECT_EQ(Read(), Header("2006-03-14 10:00") + "\r\n");
}

TEST_F(LogFileTest, NameIsMatchedWithoutRegardToCase) {
  Write(Header("2006-03-14 09:00") + "\r\nearlier\r\n", "Sconce.log");
  // The log must find the existing file under its spelling on disk and append to it. The folder
  // listing below proves that no second file appeared.
  auto log = Log("sconce.LOG");
  log->AddLine(1, "later");
  log->Close();
  EXPECT_EQ(platform::FindFiles(dir_.path(), "*"), std::vector<std::string>{"Sconce.log"});
  EXPECT_EQ(Read(), Header("2006-03-14 09:00") + "\r\nearlier\r\n" + Header("2006-03-14 10:00") + "\r\nlater\r\n");
}

TEST_F(LogFileTest, UnwritableFileRaisesAnInputOutputError) {
  // The folder is not created on demand, so the first line already fails, with an error that names
  // the file.
  const std::string missingFolder = Path("missing") + platform::kPathSeparator + "Sconce.log";
  TLogFile log(missingFolder);
  try {
    log.AddLine(1, "x");
    FAIL() << "no error raised";
  } catch (const std::ios_base::failure& e) {
    EXPECT_NE(std::string(e.what()).find("Sconce.log"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(log.IsOpen);
  // After a failed opening the log counts as closed, and Flush and Close must pass without
  // raising.
  log.Flush();
  log.Close();
  // A folder in the file's place cannot be opened as a log either.
  ASSERT_TRUE(platform::DirectoryExists(dir_.path()));
  TLogFile onFolder(dir_.path());
  onFolder.ExpireDays = -1;
  EXPECT_THROW(onFolder.Open(), std::ios_base::failure);
  EXPECT_FALSE(onFolder.IsOpen);
}

TEST_F(LogFileTest, ErrorCodesAreFollowedByTheSystemText) {
  auto log = Log();
  // The expected text comes from the same system call, since its wording depends on the platform
  // and its language.
  log->AddErrorCode(1, "Failed: ", 2);
  log->Close();
  EXPECT_EQ(Read(), Header("2006-03-14 10:00") + "\r\nFailed: " + platform::SystemErrorText(2) + "\r\n");
}

// Lives outside the test so that RecordOpen can reach it; a test has to clear it before use.
std::vector<std::string> opened;
// The bar keeps program and parameters apart, so empty parameters show as a trailing bar.
void RecordOpen(const std::string& program, const std::string& parameters) {
  opened.push_back(program + "|" + parameters);
}

TEST_F(LogFileTest, ViewFlushesAndOpensThePathWhole) {
  opened.clear();
  const auto previous = support::SetShellOpenHandler(&RecordOpen);
  auto log = Log("My Log.log");
  log->AddLine(1, "shown");
  // The log is not closed before the file is read, so View itself must have flushed the line. The
  // blank in the name must not split the path: it arrives whole as the program, with no
  // parameters.
  EXPECT_TRUE(log->View());
  EXPECT_EQ(Read("My Log.log"), Header("2006-03-14 10:00") + "\r\nshown\r\n");
  EXPECT_EQ(opened, std::vector<std::string>{Path("My Log.log") + "|"});
  TLogFile missing(Path("absent.log"));
  // Without a file View returns false and does not call the handler, so the count stays at one.
  EXPECT_FALSE(missing.View());
  EXPECT_EQ(opened.size(), 1u);
  // The handler is shared by the whole program, so later tests would otherwise still call
  // RecordOpen.
  support::SetShellOpenHandler(previous);
}

TEST(LogFileNames, AreNamedAfterTheirModule) {
  const std::string exe = platform::ModuleFileName(platform::Module::HostExecutable);
  ASSERT_FALSE(exe.empty());
  support::TAppLogFile app;
  support::TLibLogFile lib;
  // The tests link the library's code into the program itself.
  for (const std::string& name : {app.FileName, lib.FileName}) {
    // Taking the last four characters needs a name at least that long; substr throws on a shorter
    // one.
    EXPECT_TRUE(support::SameText(name.substr(name.size() - 4), ".log")) << name;
    EXPECT_EQ(support::LowerCase(name), support::LowerCase(support::DiskFileNameWithExt(exe, ".log"))) << name;
    // Ties the test to the program's file name: renaming the test program means changing this text
    // too.
    EXPECT_NE(support::LowerCase(name).find("unit_tests.log"), std::string::npos) << name;
  }
}

}  // namespace
