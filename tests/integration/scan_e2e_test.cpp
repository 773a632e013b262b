// Whole messages through the real exports: the native test host loads
// Sconce.so from a plugins folder and runs realistic messages against the
// loopback rbldnsd; the verdicts, probabilities and reasons it prints, and
// the filter log of a whole message byte for byte. (tests/wine runs the same
// through Sconce.dll.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/scan_e2e_Support.h"
#include "tests/testlib/TestPaths.h"
#include "tests/testlib/TextFiles.h"

namespace {

using testlib::ReadText;

namespace fs = std::filesystem;

// Splits at "\n" only, so a "\r" before it stays in the line. A final newline adds no empty entry:
// "a\nb\n" gives {"a", "b"}, and an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The single quotes keep spaces and special characters from the shell. Nothing inside is escaped,
// so s must not hold a single quote itself.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Gives a test its own plugins folder with a copy of the library, so that settings, lists and logs
// of one test never reach another. A test writes its files with WritePlugin, calls Run, then
// compares the output lines with those built by Verdict and looks at status, which Run sets.
class ScanEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string library = std::string(RAVELIN_BINARY_DIR) + "/plugins/Sconce.so";
    host_ = std::string(RAVELIN_BINARY_DIR) + "/ravelin_testhost";
    // GTEST_SKIP returns from SetUp and the test body is not run, so neither the folder nor the
    // copy is made when the library or the DNS server is absent.
    if (!fs::exists(library)) GTEST_SKIP() << "native build only";
    dns_ = testlib::TestDnsServer();
    if (dns_.empty()) GTEST_SKIP() << "needs the test rbldnsd (RAVELIN_TEST_DNS)";
    plugins_ = dir_.File("plugins");
    fs::create_directory(plugins_);
    fs::copy_file(library, Plugin("Sconce.so"));
  }
  std::string Plugin(const std::string& name) const { return (fs::path(plugins_) / name).string(); }
  // Replaces a file left by an earlier step. Binary mode writes "\r\n" as given, and the temporary
  // stream is closed at the end of the statement, so the text is on disk before the host starts.
  void WritePlugin(const std::string& name, const std::string& text) const {
    std::ofstream(Plugin(name), std::ios::binary) << text;
  }
  static std::string Message(const std::string& name) { return testlib::FixturePath("messages/" + name); }

  // Runs the host on the messages; its output lines.
  std::vector<std::string> Run(const std::string& options, const std::vector<std::string>& messages) {
    // The options go in unquoted so that one string can carry several of them; a path among them
    // must be quoted by the caller.
    std::string command = Quoted(host_) + " " + options + " " + Quoted(plugins_);
    for (const std::string& m : messages) command += " " + Quoted(Message(m));
    const std::string out = dir_.File("out.txt");
    command += " > " + Quoted(out) + " 2> " + Quoted(dir_.File("err.txt"));
    const int raw = std::system(command.c_str());
    // std::system hands back a wait status with the exit code in bits 8 to 15: a raw value of 768
    // (0x0300) becomes 3. The -1 of a call that could not start a process is kept.
    status = raw == -1 ? -1 : (raw >> 8) & 0xFF;
    return Lines(ReadText(out));
  }
  // The host prints the message path as it got it, then a tab and the fields, so the expected line
  // starts with the same full path that Run puts on the command line.
  std::string Verdict(const std::string& message, const std::string& fields) const {
    return Message(message) + "\t" + fields;
  }
  // Sends the whole table through one host process. Messages and expected lines are filled in the
  // same loop, because the output is compared in order.
  void RunVerdictTable(const std::string& options, const std::string& extraMain = "") {
    WritePlugin("Sconce.ini", scane2e::Settings(dns_, extraMain));
    WritePlugin("Sconce-IP-exclude.txt", scane2e::kIpExcludes);
    std::vector<std::string> messages, expected;
    for (const auto& v : scane2e::Verdicts()) {
      messages.push_back(v.file);
      expected.push_back(Verdict(v.file, v.verdict));
    }
    // Run comes first in this statement, so the err.txt shown on failure and the status checked
    // next both belong to this run.
    EXPECT_EQ(Run(options, messages), expected) << ReadText(dir_.File("err.txt"));
    EXPECT_EQ(status, 0);
  }

  testlib::TempDir dir_;
  std::string host_, plugins_, dns_;
  // Stays -1 until Run has been called, so a check without a run cannot pass as exit code 0.
  int status = -1;
};

TEST_F(ScanEndToEnd, VerdictsWithTheTextAsItStands) { RunVerdictTable("--raw-text"); }

TEST_F(ScanEndToEnd, VerdictsWithTheTextRenderedByTheHost) {
  // The host decodes the MIME parts itself (quoted-printable included); the
  // plug-in finds the same links.
  RunVerdictTable("");
}

TEST_F(ScanEndToEnd, VerdictsWithTheQueriesOfEachStageSentTogether) {
  // The same table is expected as without the setting: sending queries together must not change a
  // verdict, probability or reason.
  RunVerdictTable("--raw-text", "ParallelLookups=1\r\n");
}

TEST_F(ScanEndToEnd, Ipv6RelaysAgainstAnIp6trieZone) {
  WritePlugin("Sconce-IP-exclude.txt", scane2e::kIpExcludes);
  // Two expectations for the same messages in the same order: "on" with the IPv6 relay check,
  // "off" with a clean verdict and an empty reason throughout.
  std::vector<std::string> messages, on, off;
  for (const auto& v : scane2e::Ipv6Verdicts()) {
    messages.push_back(v.file);
    on.push_back(Verdict(v.file, v.verdict));
    off.push_back(Verdict(v.file, "header=clean\tbody=clean\tprobability=0.00\treason=\tnotraining=no"));
  }
  for (const char* extraMain : {"CheckIPv6Relays=1\r\n", "CheckIPv6Relays=1\r\nParallelLookups=1\r\n"}) {
    SCOPED_TRACE(extraMain);
    WritePlugin("Sconce.ini", scane2e::Settings(dns_, extraMain));
    EXPECT_EQ(Run("--raw-text", messages), on) << ReadText(dir_.File("err.txt"));
    EXPECT_EQ(status, 0);
  }
  // With the cache the second run of each message is answered from it.
  fs::remove(Plugin("Sconce2.log"));
  WritePlugin("Sconce.ini", scane2e::Settings(dns_, "CheckIPv6Relays=1\r\nCacheBlacklistQueries=1\r\n"));
  // Messages {a, b} become {a, b, a, b} within one host run. The first pass fills the cache and
  // the second must reach the same verdicts from it.
  std::vector<std::string> twice = messages, twiceOn = on;
  twice.insert(twice.end(), messages.begin(), messages.end());
  twiceOn.insert(twiceOn.end(), on.begin(), on.end());
  EXPECT_EQ(Run("--raw-text", twice), twiceOn);
  // The old log was removed before this run, so the lines sought below can only come from it. One
  // address is listed and the other is not: both kinds of answer have to be cached.
  const std::string log = ReadText(Plugin("Sconce2.log"));
  EXPECT_NE(log.find("Testing IP: 2001:2:0:aa::25\r\nFound IP address in cache, no DNS query needed...\r\n"
                     "Server is blacklisted, per the cache records"),
            std::string::npos);
  EXPECT_NE(log.find("Testing IP: 2603:10a6:20b:4f1::14\r\nFound IP address in cache, no DNS query needed...\r\n"
                     "Server is not blacklisted, per the cache records"),
            std::string::npos);
  // Off (the default): no IPv6 relay is asked.
  WritePlugin("Sconce.ini", scane2e::Settings(dns_));
  EXPECT_EQ(Run("--raw-text", messages), off);
  // Without the CIDR entry the excluded relay is listed.
  WritePlugin("Sconce.ini", scane2e::Settings(dns_, "CheckIPv6Relays=1\r\n"));
  // The empty text truncates the list written at the start of the test, so the file is still there
  // but excludes nothing.
  WritePlugin("Sconce-IP-exclude.txt", "");
  EXPECT_EQ(Run("--raw-text", {"scan-ipv6-excluded.eml"}),
            std::vector<std::string>{Verdict("scan-ipv6-excluded.eml",
                                             "header=spam\tbody=spam\tprobability=0.90\treason=2a01:4f8:c0c:1234::1 "
                                             "in bl.ravelin.test\tnotraining=yes")});
}

TEST_F(ScanEndToEnd, WithoutTheIpExcludeListTheExcludedRelayIsListed) {
  WritePlugin("Sconce.ini", scane2e::Settings(dns_));
  EXPECT_EQ(Run("--raw-text", {"scan-excluded-relays.eml"}),
            std::vector<std::string>{Verdict("scan-excluded-relays.eml",
                                             "header=spam\tbody=spam\tprobability=0.90\treason=192.0.2.7 in "
                                             "bl.ravelin.test\tnotraining=yes")});
}

TEST_F(ScanEndToEnd, IncludeAndExcludeListsWithTranslatedReasons) {
  WritePlugin("Sconce.ini", scane2e::Settings(dns_, "EnableIncludeExclude=1\r\nSendMessagesTo=1\r\n"));
  // The entry "bonus" is expected to catch casinobonus.example, so an include entry need not be a
  // whole domain name.
  WritePlugin("Sconce-include.txt", "bonus\r\n");
  WritePlugin("Sconce-exclude.txt", "cheapmeds\r\n");
  const std::string translations = dir_.File("translations.txt");
  std::ofstream(translations, std::ios::binary)
      << "casinobonus.example in the Include Domains URL Exceptions config=casinobonus.example steht auf der "
         "Einschlussliste\r\n";
  // The second message shows the translation at work: its reason must be the text after "config=",
  // not the English one before it. Its header stays clean while the body is spam, since the reason
  // comes from a link.
  EXPECT_EQ(Run("--raw-text --translations " + Quoted(translations), {"scan-html-links.eml", "scan-nul-escape.eml"}),
            (std::vector<std::string>{
                Verdict("scan-html-links.eml", "header=clean\tbody=clean\tprobability=0.00\treason=\tnotraining=no"),
                Verdict("scan-nul-escape.eml",
                        "header=clean\tbody=spam\tprobability=0.90\treason=casinobonus.example steht auf der "
                        "Einschlussliste\tnotraining=no"),
            }));
}

TEST_F(ScanEndToEnd, FilterLogOfWholeMessages) {
  for (const auto& [extraMain, names] : scane2e::FilterLogRuns()) {
    for (const std::string& name : names) {
      SCOPED_TRACE(name + " " + extraMain);
      // Every message starts without a log and gets its own host process, so the file compared
      // below holds the lines of this message alone.
      fs::remove(Plugin("Sconce2.log"));
      WritePlugin("Sconce.ini", scane2e::Settings(dns_, extraMain));
      WritePlugin("Sconce-IP-exclude.txt", scane2e::kIpExcludes);
      Run("--raw-text", {name + ".eml"});
      // An ASSERT ends the test here, as comparing the log of a failed run would only hide the
      // real cause.
      ASSERT_EQ(status, 0);
      const std::string expected = ReadText(testlib::FixturePath("expected/" + name + ".Sconce2.log"));
      // An empty expected text would match an empty log, and the comparison would pass with
      // nothing logged.
      ASSERT_FALSE(expected.empty());
      // Dates and times differ from run to run. Only the fresh log is masked here, so the expected
      // file must already hold the masked form.
      EXPECT_EQ(scane2e::MaskDateTimes(ReadText(Plugin("Sconce2.log"))), expected);
    }
  }
}

}  // namespace
