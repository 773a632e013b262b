// Whole messages through the real Sconce.dll: the Win32 test host (which
// hands the text on as it stands) runs the realistic messages against the
// loopback rbldnsd; the verdicts and the filter log of whole messages must
// be those of the native run.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/scan_e2e_Support.h"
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

class WineScanEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dns_ = testlib::TestDnsServer();
    // A skip in SetUp also keeps the test body from running, so no test works with the empty
    // plugins_ path.
    if (dns_.empty()) GTEST_SKIP() << "needs the test rbldnsd (RAVELIN_TEST_DNS)";
    plugins_ = dir_.File("plugins");
    fs::create_directory(plugins_);
    fs::copy_file(BuildFile("plugins/Sconce.dll"), Plugin("Sconce.dll"));
    // Each test writes Sconce.ini again before its runs; the exclude list stays the same
    // throughout.
    WritePlugin("Sconce.ini", scane2e::Settings(dns_));
    WritePlugin("Sconce-IP-exclude.txt", scane2e::kIpExcludes);
  }
  std::string Plugin(const std::string& name) const { return (fs::path(plugins_) / name).string(); }
  void WritePlugin(const std::string& name, const std::string& text) const {
    std::ofstream(Plugin(name), std::ios::binary) << text;
  }
  static std::string Message(const std::string& name) { return DosPath(testlib::FixturePath("messages/" + name)); }

  // Runs the Win32 test host on the messages; its output lines.
  std::vector<std::string> Run(const std::vector<std::string>& messages) {
    std::string command = Quoted(BuildFile("ravelin_testhost.exe")) + " --raw-text " + Quoted(plugins_);
    for (const std::string& m : messages) command += " " + Quoted(Message(m));
    // The same output file serves every run. RunProgram creates it anew each time, so lines of an
    // earlier run cannot show up in the result.
    const std::string output = dir_.File("out.txt");
    status = RunProgram(command, output);
    return Lines(ReadText(output));
  }

  testlib::TempDir dir_;
  std::string plugins_, dns_;
  // Holds the exit code of the latest Run and is only meaningful after it. It is -1 before the
  // first run and when the host could not be started.
  int status = -1;
};

TEST_F(WineScanEndToEnd, VerdictsOfTheMessages) {
  // Also with the queries of each stage sent together.
  for (const char* extraMain : {"", "ParallelLookups=1\r\n"}) {
    SCOPED_TRACE(extraMain);
    // Each Run starts a new host process, so the settings written here are those it loads.
    WritePlugin("Sconce.ini", scane2e::Settings(dns_, extraMain));
    std::vector<std::string> messages, expected;
    for (const auto& v : scane2e::Verdicts()) {
      messages.push_back(v.file);
      expected.push_back(Message(v.file) + "\t" + v.verdict);
    }
    // The whole output is compared, so an additional, missing or misplaced line fails as well as a
    // wrong verdict.
    EXPECT_EQ(Run(messages), expected);
    EXPECT_EQ(status, 0);
  }
}

TEST_F(WineScanEndToEnd, Ipv6RelaysAgainstAnIp6trieZone) {
  for (const char* extraMain : {"CheckIPv6Relays=1\r\n", "CheckIPv6Relays=1\r\nParallelLookups=1\r\n", ""}) {
    SCOPED_TRACE(extraMain);
    // The empty variant leaves the IPv6 check off. The same messages must then come out clean with
    // probability 0.00, which shows that the other verdicts come from that check.
    const bool on = *extraMain != '\0';
    WritePlugin("Sconce.ini", scane2e::Settings(dns_, extraMain));
    std::vector<std::string> messages, expected;
    for (const auto& v : scane2e::Ipv6Verdicts()) {
      messages.push_back(v.file);
      expected.push_back(Message(v.file) + "\t" +
                         (on ? v.verdict : "header=clean\tbody=clean\tprobability=0.00\treason=\tnotraining=no"));
    }
    EXPECT_EQ(Run(messages), expected);
    EXPECT_EQ(status, 0);
  }
}

TEST_F(WineScanEndToEnd, FilterLogOfWholeMessages) {
  for (const auto& [extraMain, names] : scane2e::FilterLogRuns()) {
    for (const std::string& name : names) {
      SCOPED_TRACE(name + " " + extraMain);
      WritePlugin("Sconce.ini", scane2e::Settings(dns_, extraMain));
      // The log of the previous run is removed, so the comparison sees the entries of this one
      // message only.
      fs::remove(Plugin("Sconce2.log"));
      Run({name + ".eml"});
      ASSERT_EQ(status, 0);
      const std::string expected = ReadText(DosPath(testlib::FixturePath("expected/" + name + ".Sconce2.log")));
      // Without this, an empty expectation would agree with an empty log and the test would pass
      // on nothing.
      ASSERT_FALSE(expected.empty());
      // Only the actual log is masked. The expected file has to hold dates and times in their
      // masked form already.
      EXPECT_EQ(scane2e::MaskDateTimes(ReadText(Plugin("Sconce2.log"))), expected);
    }
  }
}

}  // namespace
