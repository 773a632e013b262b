// The native test host runs the real Sconce.so from a plugins folder through
// its exports: the record layout, the messages, the frame log beside the
// library, the settings file and its update. (The Windows build runs the same
// through Sconce.dll under Wine in tests/wine.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testlib/TestPaths.h"
#include "tests/testlib/TextFiles.h"

namespace {

using testlib::BuildFile;
using testlib::Lines;
using testlib::ReadText;

namespace fs = std::filesystem;

// The pattern must cover a whole line, since regex_match does not search inside it; brackets and
// other metacharacters in the patterns are therefore escaped. An empty list gives false, so a
// negative check also holds for a log without lines.
bool HasLine(const std::vector<std::string>& lines, const std::string& pattern) {
  const std::regex re(pattern);
  for (const auto& l : lines)
    if (std::regex_match(l, re)) return true;
  return false;
}

// Single quotes make the shell take a path with spaces as one argument. The text itself must not
// hold a single quote, which would end the quoting early.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// GoogleTest builds a new fixture object for each test, so each starts with its own plugins folder
// and its own copy of the library. The settings and logs of one test thus cannot reach the next.
class HostRun : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = BuildFile("plugins/Sconce.so");
    host_ = BuildFile("ravelin_testhost");
    // A skip here returns from SetUp, and GoogleTest then does not run the test body, so nothing
    // below needs the library to exist.
    if (!fs::exists(library_)) GTEST_SKIP() << "native build only";
    plugins_ = dir_.File("plugins");
    fs::create_directory(plugins_);
    // The library is copied because its settings and logs appear beside it; run in place, it would
    // leave them in the build folder.
    fs::copy_file(library_, Plugin("Sconce.so"));
  }
  std::string Plugin(const std::string& name) const { return (fs::path(plugins_) / name).string(); }
  void WritePlugin(const std::string& name, const std::string& text) const {
    // Binary mode keeps "\r\n" and "\n" as given. The temporary stream is closed at the end of the
    // statement, so the text is on disk before a later Run, and any earlier content is replaced.
    std::ofstream(Plugin(name), std::ios::binary) << text;
  }
  static std::string Message(const std::string& name) { return testlib::FixturePath("messages/" + name); }

  // Runs the host (in the folder runIn when it is given); its standard
  // output as lines, the exit status in status.
  std::vector<std::string> Run(const std::string& arguments, const std::string& runIn = "") {
    // Both output files are reused by each run, so err.txt must be read before the next one.
    const std::string out = dir_.File("out.txt");
    // The arguments go in as they are, so callers quote their paths. With a folder the command
    // reads: cd 'folder' && 'host' arguments > 'out.txt' 2> 'err.txt'.
    const std::string command = (runIn.empty() ? "" : "cd " + Quoted(runIn) + " && ") + Quoted(host_) + " " +
                                arguments + " > " + Quoted(out) + " 2> " + Quoted(dir_.File("err.txt"));
    const int raw = std::system(command.c_str());
    // The exit code sits in the second byte of the wait status: exit 2 comes back as 512, and 512
    // >> 8 is 2. A -1 from std::system means that no shell was started and is kept apart.
    status = raw == -1 ? -1 : (raw >> 8) & 0xFF;
    return Lines(ReadText(out));
  }
  std::vector<std::string> LogLines() const { return Lines(ReadText(Plugin("Sconce.log"))); }

  testlib::TempDir dir_;
  std::string library_, host_, plugins_;
  // Holds the result of the latest Run only, so it is checked before the next call.
  int status = -1;
};

TEST_F(HostRun, MessagesRunAndTheFrameLogShowsTheEntries) {
  WritePlugin("Sconce.ini", "[Settings]\r\nlogging=4\r\n");
  const auto out = Run("--check-layout " + Quoted(plugins_) + " " + Quoted(Message("plain-lf.eml")) + " " +
                       Quoted(Message("not-mail.txt")) + " " + Quoted(Message("multipart-crlf.eml")));
  EXPECT_EQ(status, 1) << "the file that is not mail counts as a failure";
  // One layout line, three message lines and one protocol line. The assertion stops the test here,
  // as the indexes below would otherwise run past the end.
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0],
            "layout\tok\tname=Ravelin\tauthor=Ravelin developers\tversion=0.9.0\thostversion=0.9.8\tmode=normal");
  EXPECT_EQ(out[1], Message("plain-lf.eml") + "\theader=clean\tbody=clean\tprobability=0.00\treason=\tnotraining=no");
  EXPECT_EQ(out[2], Message("not-mail.txt") + "\terror=not a mail message (the first line is not a header field)");
  EXPECT_EQ(out[3],
            Message("multipart-crlf.eml") + "\theader=clean\tbody=clean\tprobability=0.00\treason=\tnotraining=no");
  EXPECT_EQ(out[4], "protocol\tok");

  const auto log = LogLines();
  EXPECT_TRUE(HasLine(log, R"(-------------------- \[\d{4}-\d\d-\d\d \d\d:\d\d\] --------------------)"));
  // Each pattern is looked for on its own; the order of the entries in the log is not checked.
  for (const char* line :
       {"GetSpamCheckPluginInfo\\(\\)", "ReceiveService\\(SERV_INIT\\)", "  - init",
        "ReceiveService\\(SERV_LANGUAGECHANGED\\)", "  - lang changed", "InitFunc\\(\\)",
        "Torvane version      = 3\\.0\\.0 / .*", "Plugin version       = 0\\.9\\.0 / .*",
        "Logging level        = Debug-Mode", "InitFunc\\(\\) ends", "-{55}", "IsSpamFunc_HDR\\(id=1\\)",
        R"(IsSpamFunc_HDR\(id=1\) ends - time=\d\d:\d\d:\d\d\.\d\d\d - result=0)", "IsSpamFunc\\(id=1\\)",
        R"(IsSpamFunc\(id=1\) ends - time=\d\d:\d\d:\d\d\.\d\d\d - result=0)", "IsSpamFunc_HDR\\(id=2\\)",
        "FreeFunc\\(\\)", "FreeFunc\\(\\) ends"})
    EXPECT_TRUE(HasLine(log, line)) << line;
  EXPECT_FALSE(HasLine(log, "IsSpamFunc_HDR\\(id=3\\)")) << "two mail messages, identifiers 1 and 2";
}

TEST_F(HostRun, SettingsUpdateIsAppliedBeforeTheLogSettingsAreRead) {
  // The two files disagree on logging, so the trace entry checked after the run shows which value
  // was in force.
  WritePlugin("Sconce.ini", "[Settings]\r\nlogging=1\r\n[Main]\r\nSpamProb=80\r\n");
  WritePlugin("Sconce.inu", "[update.Settings]\r\nlogging=4\r\n");
  Run(Quoted(plugins_) + " " + Quoted(Message("plain-lf.eml")));
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(HasLine(LogLines(), "IsSpamFunc_HDR\\(id=1\\)"));
  const auto ini = Lines(ReadText(Plugin("Sconce.ini")));
  EXPECT_TRUE(HasLine(ini, "logging=4"));
  EXPECT_TRUE(HasLine(ini, "SpamProb=80"));
  EXPECT_TRUE(HasLine(ini, "last update=.+"));

  // The next start does not apply the same update again.
  WritePlugin("Sconce.ini", ReadText(Plugin("Sconce.ini")) + "[Extra]\r\nkept=1\r\n");
  // Read after the extra section is added, so the comparison covers that section, the update stamp
  // and the settings the filter saves after the message.
  const std::string before = ReadText(Plugin("Sconce.ini"));
  Run(Quoted(plugins_) + " " + Quoted(Message("plain-lf.eml")));
  EXPECT_EQ(ReadText(Plugin("Sconce.ini")), before);
}

TEST_F(HostRun, FrameSettingsSurviveTheFiltersSaveAfterEachMessage) {
  // The filter writes its own sections after every message; the frame's
  // section and the hand-written lines must come through unchanged.
  const std::string settings = "; written by hand\n[settings]\nlogging = 4\n\n[Main]\nodd line without equals\n";
  WritePlugin("Sconce.ini", settings);
  Run(Quoted(plugins_) + " " + Quoted(Message("plain-lf.eml")));
  EXPECT_EQ(status, 0);
  const std::string after = ReadText(Plugin("Sconce.ini"));
  EXPECT_NE(after.find("; written by hand"), std::string::npos) << after;
  // The input has spaces around the equals sign, so this text can only come from a rewritten file.
  EXPECT_NE(after.find("logging=4"), std::string::npos) << after;
  // This key is not in the input. Finding it proves that the filter did save; without that, the
  // other checks would also pass on an untouched file.
  EXPECT_NE(after.find("UseMailDNS=1"), std::string::npos) << after;
  EXPECT_TRUE(HasLine(LogLines(), "IsSpamFunc_HDR\\(id=1\\)"));
}

TEST_F(HostRun, DefaultLevelWritesNoTrace) {
  Run(Quoted(plugins_) + " " + Quoted(Message("plain-lf.eml")));
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(HasLine(LogLines(), "IsSpamFunc_HDR.*"));
  // The filter stores its settings after the message; the frame adds nothing.
  const std::string ini = ReadText(Plugin("Sconce.ini"));
  // The section shows that a save took place, which gives the missing key below its meaning. That
  // search is case-sensitive, so a "Logging" key would not count.
  EXPECT_NE(ini.find("[Main]"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("logging"), std::string::npos) << ini;
}

TEST_F(HostRun, LanguageFileIsOfferedToTheHost) {
  WritePlugin("Sconce.english.language", "[x]\r\n");
  Run(Quoted(plugins_));
  EXPECT_EQ(status, 0);
  EXPECT_NE(ReadText(dir_.File("err.txt")).find("language file " + Plugin("Sconce.english.language")),
            std::string::npos);
}

TEST_F(HostRun, ALinkedLibraryKeepsItsFilesBesideTheLink) {
  // The library's path once went through realpath: a symbolic link
  // plugins/Sconce.so put the settings and logs beside the link's target,
  // under the target's name.
  const fs::path store = fs::path(dir_.path()) / "store";
  fs::create_directory(store);
  // SetUp has already put a copy under this name, and create_symlink fails when the name is taken.
  fs::remove(Plugin("Sconce.so"));
  fs::copy_file(library_, store / "Ravelin-0.9.so");
  fs::create_symlink(store / "Ravelin-0.9.so", Plugin("Sconce.so"));
  WritePlugin("Sconce.ini", "[Settings]\r\nlogging=4\r\n[Main]\r\nLogging=1\r\n");
  // Loaded by an absolute path, and by one relative to the host's folder.
  for (const std::string& plugins : {Quoted(plugins_), std::string("plugins")}) {
    SCOPED_TRACE(plugins);
    // Logs left by the first pass would satisfy the checks of the second. Removing a file that
    // does not exist is no error.
    fs::remove(Plugin("Sconce.log"));
    fs::remove(Plugin("Sconce2.log"));
    Run(plugins + " " + Quoted(Message("plain-lf.eml")), dir_.path());
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(HasLine(LogLines(), "IsSpamFunc_HDR\\(id=1\\)"));
    EXPECT_TRUE(fs::exists(Plugin("Sconce2.log")));
    EXPECT_NE(ReadText(Plugin("Sconce.ini")).find("UseMailDNS=1"), std::string::npos);
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(store)) beside.push_back(e.path().filename().string());
    // The whole listing is compared, so a file under any name beside the target fails the test.
    EXPECT_EQ(beside, std::vector<std::string>{"Ravelin-0.9.so"}) << "nothing beside the target";
  }
}

TEST_F(HostRun, FilesThatCannotBeWrittenLeaveTheVerdictAndAreReportedOncePerMessage) {
  // The filter log and the statistics made folders: their writes fail. Once
  // every check then failed and answered "not spam" without a word.
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "needs the rbldnsd of tests/testlib/with-rbldnsd.sh";
  WritePlugin("Sconce.ini",
              "[Settings]\r\nlogging=1\r\n[Main]\r\nLogging=1\r\nSaveStats=1\r\nSpamProb=90\r\n"
              "PrimaryDNS=" +
                  dns +
                  "\r\n[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n"
                  "[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\n");
  // A folder already holding the name keeps a file from being opened for writing there, whatever
  // rights the test's user has.
  fs::create_directory(Plugin("Sconce2.log"));
  fs::create_directory(Plugin("Sconce.stats"));
  const auto out = Run(Quoted(plugins_) + " " + Quoted(Message("scan-listed-relay.eml")) + " " +
                       Quoted(Message("scan-html-links.eml")) + " " + Quoted(Message("scan-clean-chain.eml")));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0],
            Message("scan-listed-relay.eml") +
                "\theader=spam\tbody=spam\tprobability=0.90\treason=198.51.100.23 in bl.ravelin.test\tnotraining=yes");
  EXPECT_EQ(
      out[1],
      Message("scan-html-links.eml") +
          "\theader=clean\tbody=spam\tprobability=1.00\treason=cheapmeds.example in dbl.ravelin.test\tnotraining=yes");
  EXPECT_EQ(out[2],
            Message("scan-clean-chain.eml") + "\theader=clean\tbody=clean\tprobability=0.00\treason=\tnotraining=no");
  size_t logFailures = 0, statsFailures = 0, other = 0;
  for (const std::string& line : LogLines()) {
    // Searching backwards from position 0 can only match at the start of the line. The two
    // specific prefixes come before the plain "Error", which would otherwise count them too.
    if (line.rfind("Error: writing the filter log failed (the verdict stands): ", 0) == 0)
      ++logFailures;
    else if (line.rfind("Error: writing the statistics failed (the verdict stands): ", 0) == 0)
      ++statsFailures;
    else if (line.rfind("Error", 0) == 0)
      ++other;
  }
  EXPECT_EQ(logFailures, 3u) << "one line per message";
  // The zero lines of a new statistics file are written at every load: the
  // start and each message report once.
  EXPECT_EQ(statsFailures, 4u) << "one line at the start and one per message";
  EXPECT_EQ(other, 0u) << ReadText(Plugin("Sconce.log"));
}

TEST_F(HostRun, UsageAndLoadErrors) {
  EXPECT_TRUE(Run("--help").size() > 10);
  EXPECT_EQ(status, 0);
  Run("");
  EXPECT_EQ(status, 2);
  // The folder is a good one, so only the unknown option can cause the status.
  Run("--no-such-option " + Quoted(plugins_));
  EXPECT_EQ(status, 2);
  // The library lies one level lower, in "plugins", so this folder has none to load.
  const auto out = Run(Quoted(dir_.path()));
  EXPECT_EQ(status, 2);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].rfind("error\tcannot load ", 0), 0u) << out[0];
}

TEST_F(HostRun, PlainTextIsRenderedFromTheMimeParts) {
  const auto out = Run("--show-plain-text " + Quoted(Message("multipart-crlf.eml")));
  EXPECT_EQ(status, 0);
  // One message gives two lines, first without the convert flag and then with it.
  ASSERT_EQ(out.size(), 2u);
  const std::string prefix = Message("multipart-crlf.eml") + "\t";
  // Quoted-printable and base64 parts decoded; HTML as it is without the
  // convert flag, rendered with it (script-free text, the link kept).
  EXPECT_EQ(out[0], prefix +
                        "convert=no\tSee our offers at http://shop.example.com/deals today.\\r\\n"
                        "<html><head><title>t</title><style>p{}</style></head><body><p>Big <b>deals</b> &amp; "
                        "more</p><p><a href=\"http://shop.example.com/deals\">click here</a></p></body></html>");
  // The host prints line breaks as the visible characters \r\n, which keeps each text on one
  // output line; hence the doubled backslashes here.
  EXPECT_EQ(out[1], prefix +
                        "convert=yes\tSee our offers at http://shop.example.com/deals today.\\r\\n"
                        "Big deals & more\\r\\nclick here <http://shop.example.com/deals>\\r\\n");
  const auto raw = Run("--raw-text --show-plain-text " + Quoted(Message("plain-lf.eml")));
  ASSERT_EQ(raw.size(), 2u);
  // The bare line feeds of this message stay "\n" and do not become "\r\n".
  EXPECT_NE(raw[1].find("convert=yes\tHi Bob,\\n\\nshall we meet"), std::string::npos) << raw[1];
}

}  // namespace
