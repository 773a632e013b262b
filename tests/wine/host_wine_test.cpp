// The real Sconce.dll in a plugins folder: run by the Win32 test host (which
// checks the information record byte by byte), and loaded directly with
// LoadLibrary to see that loading does nothing until the first call.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testlib/TestPaths.h"
#include "tests/testlib/TextFiles.h"
#include "tests/wine/WinePaths.h"

namespace {

using testlib::Lines;
using testlib::ReadText;

namespace fs = std::filesystem;
using winetest::BuildFile;
using winetest::DosPath;
using winetest::Quoted;
using winetest::RunProgram;

std::string Fixture(const std::string& relative) { return DosPath(testlib::FixturePath(relative)); }

// The pattern has to match the whole line, not a part of it, so brackets, dots and parentheses
// meant literally must be escaped.
bool HasLine(const std::vector<std::string>& lines, const std::string& pattern) {
  const std::regex re(pattern);
  for (const auto& l : lines)
    if (std::regex_match(l, re)) return true;
  return false;
}

class WinePlugin : public ::testing::Test {
 protected:
  // Each test gets its own plugins folder with a copy of the DLL, so the settings and logs lying
  // beside it never mix between tests or end up in the build tree. A DLL that was not built makes
  // the copy throw.
  void SetUp() override {
    plugins_ = dir_.File("plugins");
    fs::create_directory(plugins_);
    fs::copy_file(BuildFile("plugins/Sconce.dll"), Plugin("Sconce.dll"));
  }
  std::string Plugin(const std::string& name) const { return (fs::path(plugins_) / name).string(); }
  void WritePlugin(const std::string& name, const std::string& text) const {
    // Binary mode keeps the \r\n of the text as written. The stream is a temporary and closes at
    // the end of this statement, so the file is complete before a program reads it.
    std::ofstream(Plugin(name), std::ios::binary) << text;
  }
  testlib::TempDir dir_;
  std::string plugins_;
};

TEST_F(WinePlugin, TestHostChecksTheLayoutAndRunsMessages) {
  WritePlugin("Sconce.ini", "[Settings]\r\nlogging=4\r\n");
  const std::string plain = Fixture("messages/plain-lf.eml");
  const std::string notMail = Fixture("messages/not-mail.txt");
  const std::string multipart = Fixture("messages/multipart-crlf.eml");
  const std::string output = dir_.File("out.txt");
  const int code = RunProgram(Quoted(BuildFile("ravelin_testhost.exe")) + " --check-layout " + Quoted(plugins_) + " " +
                                  Quoted(plain) + " " + Quoted(notMail) + " " + Quoted(multipart),
                              output);
  EXPECT_EQ(code, 1) << "the file that is not mail counts as a failure";
  const auto out = Lines(ReadText(output));
  // Five lines are the least: the layout, three messages and the protocol line. The last is
  // checked through back(), so further lines may stand before it.
  ASSERT_GE(out.size(), 5u) << ReadText(output);
  EXPECT_EQ(out[0],
            "layout\tok\tname=Ravelin\tauthor=Ravelin developers\tversion=0.9.0\thostversion=0.9.8\tmode=normal");
  EXPECT_EQ(out[1], plain + "\theader=clean\tbody=clean\tprobability=0.00\treason=\tnotraining=no");
  EXPECT_EQ(out[2], notMail + "\terror=not a mail message (the first line is not a header field)");
  EXPECT_EQ(out[3], multipart + "\theader=clean\tbody=clean\tprobability=0.00\treason=\tnotraining=no");
  EXPECT_EQ(out.back(), "protocol\tok");

  // The lines are looked for one by one, anywhere in the log, so their order is not checked. The
  // patterns do fix the ids: 1 for the header check and 2 for the body check of the first message.
  const auto log = Lines(ReadText(Plugin("Sconce.log")));
  for (const char* line :
       {R"(-------------------- \[\d{4}-\d\d-\d\d \d\d:\d\d\] --------------------)", "GetSpamCheckPluginInfo\\(\\)",
        "ReceiveService\\(SERV_INIT\\)", "InitFunc\\(\\)", "Plugin version       = 0\\.9\\.0 / 0\\.9\\.0\\.0",
        "Logging level        = Debug-Mode", "-{55}", "IsSpamFunc_HDR\\(id=1\\)",
        R"(IsSpamFunc_HDR\(id=1\) ends - time=\d\d:\d\d:\d\d\.\d\d\d - result=0)", "IsSpamFunc\\(id=2\\)",
        R"(IsSpamFunc\(id=2\) ends - time=\d\d:\d\d:\d\d\.\d\d\d - result=0)", "FreeFunc\\(\\) ends"})
    EXPECT_TRUE(HasLine(log, line)) << line;
}

TEST_F(WinePlugin, LoadingDoesNothingUntilTheFirstCall) {
  WritePlugin("Sconce.ini", "[Settings]\r\nlogging=1\r\n");
  // The update would raise the level from 1 to 4. An unchanged Sconce.ini after LoadLibrary
  // therefore shows that it has not run yet.
  WritePlugin("Sconce.inu", "[update.Settings]\r\nlogging=4\r\n");
  const std::string settingsBefore = ReadText(Plugin("Sconce.ini"));

  HMODULE module = LoadLibraryA(Plugin("Sconce.dll").c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(ReadText(Plugin("Sconce.ini")), settingsBefore) << "no settings update while loading";
  EXPECT_FALSE(fs::exists(Plugin("Sconce.log")));

  using GetInfo = const unsigned char*(__cdecl*)();
  auto getInfo = reinterpret_cast<GetInfo>(reinterpret_cast<void*>(GetProcAddress(module, "GetSpamCheckPluginInfo")));
  ASSERT_NE(getInfo, nullptr);
  EXPECT_NE(GetProcAddress(module, "ReceiveService"), nullptr);
  const unsigned char* info = getInfo();
  ASSERT_NE(info, nullptr);

  // The record as the contract numbers its bytes.
  const unsigned char version[8] = {0x00, 0x09, 0x00, 0x00, 0x08, 0x09, 0x00, 0x00};
  // Two little-endian numbers of four bytes: 00 09 00 00 is 0x0900 for version 0.9.0, and 08 09 00
  // 00 is 0x0908 for host version 0.9.8, the same values the test host prints.
  EXPECT_EQ(std::memcmp(info, version, 8), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(info + 8), "Ravelin");
  EXPECT_STREQ(reinterpret_cast<const char*>(info + 88), "Ravelin developers");
  // Seven slots of four bytes, at 248 to 272, each holding a 32-bit address. For an address inside
  // a loaded module, VirtualQuery reports the module's handle as the allocation base, so a null
  // slot or one pointing elsewhere fails.
  for (size_t at = 248; at < 276; at += 4) {
    uint32_t slot = 0;
    std::memcpy(&slot, info + at, 4);
    MEMORY_BASIC_INFORMATION region{};
    ASSERT_NE(VirtualQuery(reinterpret_cast<const void*>(static_cast<uintptr_t>(slot)), &region, sizeof region), 0u);
    EXPECT_EQ(region.AllocationBase, module) << "slot at " << at;
  }
  // The first call ran the library start: the update is applied and the log
  // level it set is in force.
  EXPECT_TRUE(HasLine(Lines(ReadText(Plugin("Sconce.ini"))), "logging=4"));
  // After this, info and getInfo must not be used any more, as both point into the library.
  FreeLibrary(module);  // closes the log
  EXPECT_TRUE(HasLine(Lines(ReadText(Plugin("Sconce.log"))), "GetSpamCheckPluginInfo\\(\\)"));
}

// Files the disk refuses: the filter log and the statistics made folders.
// The verdicts stand and each message reports its failed writes once in
// Sconce.log; once every check failed and answered "not spam".
TEST_F(WinePlugin, FilesThatCannotBeWrittenLeaveTheVerdicts) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "needs the test rbldnsd (RAVELIN_TEST_DNS)";
  WritePlugin("Sconce.ini",
              "[Settings]\r\nlogging=1\r\n[Main]\r\nLogging=1\r\nSaveStats=1\r\nSpamProb=90\r\n"
              "PrimaryDNS=" +
                  dns +
                  "\r\n[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n"
                  "[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\n");
  // A folder under the file's name makes each attempt to open it for writing fail, without
  // changing any permissions.
  fs::create_directory(Plugin("Sconce2.log"));
  fs::create_directory(Plugin("Sconce.stats"));
  const std::string relay = Fixture("messages/scan-listed-relay.eml");
  const std::string links = Fixture("messages/scan-html-links.eml");
  const std::string output = dir_.File("out.txt");
  RunProgram(
      Quoted(BuildFile("ravelin_testhost.exe")) + " " + Quoted(plugins_) + " " + Quoted(relay) + " " + Quoted(links),
      output);
  const auto out = Lines(ReadText(output));
  ASSERT_GE(out.size(), 2u) << ReadText(output);
  // The listed relay is found at the header stage, and the 90 of SpamProb shows as 0.90. The
  // second message passes that stage and turns to spam only in the body, through the domain list.
  EXPECT_EQ(
      out[0],
      relay + "\theader=spam\tbody=spam\tprobability=0.90\treason=198.51.100.23 in bl.ravelin.test\tnotraining=yes");
  EXPECT_EQ(
      out[1],
      links +
          "\theader=clean\tbody=spam\tprobability=1.00\treason=cheapmeds.example in dbl.ravelin.test\tnotraining=yes");
  // rfind with start 0 matches only at the beginning of the line, and the comparison adds 1 or 0.
  // Two messages give 2; a failure reported at both stages of a message would give 4.
  size_t logFailures = 0;
  for (const std::string& line : Lines(ReadText(Plugin("Sconce.log"))))
    logFailures += line.rfind("Error: writing the filter log failed (the verdict stands): ", 0) == 0;
  EXPECT_EQ(logFailures, 2u) << ReadText(Plugin("Sconce.log"));
}

// A read-only Sconce.ini is not replaced (the move over it went through);
// temporary files of writers that no longer run are removed at the next
// write, those of a running one stay.
TEST_F(WinePlugin, ReadOnlySettingsAndStaleTemporaryFiles) {
  WritePlugin("Sconce.ini", "[Settings]\r\nlogging=1\r\n[Main]\r\nSpamProb=70\r\n");
  const std::string settings = ReadText(Plugin("Sconce.ini"));
  ASSERT_TRUE(SetFileAttributesA(Plugin("Sconce.ini").c_str(), FILE_ATTRIBUTE_READONLY));
  const std::string plain = Fixture("messages/plain-lf.eml");
  const std::string output = dir_.File("out.txt");
  const std::string run = Quoted(BuildFile("ravelin_testhost.exe")) + " " + Quoted(plugins_) + " " + Quoted(plain);
  RunProgram(run, output);
  EXPECT_EQ(ReadText(Plugin("Sconce.ini")), settings);
  // The refused write must not pass silently: the log has to name the file.
  EXPECT_NE(ReadText(Plugin("Sconce.log")).find("Sconce.ini"), std::string::npos) << ReadText(Plugin("Sconce.log"));
  // Made writable again so that the second run can replace it. Windows also refuses to delete a
  // read-only file, which would hinder clearing the folder.
  ASSERT_TRUE(SetFileAttributesA(Plugin("Sconce.ini").c_str(), FILE_ATTRIBUTE_NORMAL));

  const std::string dead = "Sconce.ini.tmp99999999-3";
  // The number after "tmp" is a process id. This one is the test's own, which is sure to be
  // running while the host works.
  const std::string running = "Sconce.ini.tmp" + std::to_string(GetCurrentProcessId()) + "-0";
  WritePlugin(dead, "x");
  WritePlugin(running, "x");
  RunProgram(run, output);
  // Cleaning up happens with a write, so this has to hold for the two checks below to mean
  // anything.
  EXPECT_NE(ReadText(Plugin("Sconce.ini")), settings) << "written this time";
  EXPECT_FALSE(fs::exists(Plugin(dead)));
  EXPECT_TRUE(fs::exists(Plugin(running)));
}

}  // namespace
