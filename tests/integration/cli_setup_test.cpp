// Setting up a home and its servers from the command line: `ravelin init`
// (the plug-in, the release's IP exceptions, default settings), `ravelin
// test` (the dialog's "Test Server", re-enabling a server that answers),
// `ravelin config enable|disable|stats reset|lint`, and the README's quick
// start: init, add a blacklist, test it, check mail.
#include <chrono>
#include <regex>

#include "engine/SettingsModel.h"
#include "tests/integration/cli_Support.h"

namespace {

using namespace clitest;
using testlib::Lines;
using testlib::Quoted;
using testlib::ReadText;
namespace fs = std::filesystem;

// Each test runs the built program through the shell and judges it from outside, by exit status,
// by the lines on its two output streams and by the files left in a home. tool_, home_, Path,
// Write and Command come from the shared fixture. Write takes a path relative to the folder that
// Path resolves against, so both reach the same home.
class CliSetup : public CliCheck {
 protected:
  // Puts only the program's quoted path in front; the arguments reach the shell as they stand, so
  // callers must quote paths themselves. A test that needs an environment variable calls Command
  // instead, because the assignment has to come before the program's name.
  Outcome Ravelin(const std::string& arguments) const { return Command(Quoted(tool_) + " " + arguments); }
  std::string Ini(const std::string& home) const { return ReadText(home + "/plugins/Sconce.ini"); }
};

TEST_F(CliSetup, InitMakesAHomeThatKeepsPrivateAddressesAway) {
  // The blank in the name is deliberate: unquoted, the path would split into two arguments, which
  // init refuses, as the last line of this test shows.
  const std::string home = Path("new home");
  Outcome run = Ravelin("init " + Quoted(home));
  EXPECT_EQ(run.status, 0) << run.rawErr;
  EXPECT_EQ(run.out.at(0), "made " + home + "/plugins/Sconce.so");
  EXPECT_EQ(ReadText(home + "/plugins/Sconce.so"), ReadText(BuildFile("plugins/Sconce.so")));
  // The release's IP exceptions, byte for byte.
  EXPECT_EQ(ReadText(home + "/plugins/Sconce-IP-exclude.txt"),
            ReadText(std::string(RAVELIN_FIXTURES) + "/../../samples/Sconce-IP-exclude.txt"));
  // The lines are searched for with their CRLF, so a longer value such as 50000 cannot pass for
  // 5000, and PrimaryDNS is found only when its value is empty.
  const std::string ini = Ini(home);
  for (const char* line : {"UseMailDNS=1\r\n", "TimeoutInterval=5000\r\n", "SpamProb=100\r\n", "PrimaryDNS=\r\n"})
    EXPECT_NE(ini.find(line), std::string::npos) << line << ini;

  // Again: nothing is replaced.
  ASSERT_TRUE(fs::remove(home + "/plugins/Sconce.ini"));
  // The list gets content that differs from the release's, so an init that wrote over it would be
  // noticed. With the ini removed, one run has to show both outcomes: "kept" for the list and
  // "made" for the ini.
  Write("new home/plugins/Sconce-IP-exclude.txt", "10\r\n");
  run = Ravelin("init " + Quoted(home));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.at(1), "kept " + home + "/plugins/Sconce-IP-exclude.txt (there already)");
  EXPECT_EQ(run.out.at(2), "made " + home + "/plugins/Sconce.ini");
  EXPECT_EQ(ReadText(home + "/plugins/Sconce-IP-exclude.txt"), "10\r\n");

  // A relay at a private address is not sent to the blacklists: with a DNS
  // server that never answers, the message is still checked, and clean.
  run = Ravelin("init " + Quoted(Path("fresh")));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(Ravelin("config --home " + Quoted(Path("fresh")) + " set PrimaryDNS 127.0.0.1:1").status, 0);
  ASSERT_EQ(Ravelin("config --home " + Quoted(Path("fresh")) + " add MailDNS bl.ravelin.test").status, 0);
  const std::string mail =
      Write("lan.eml", "Received: from pc.lan (pc.lan [192.168.1.20]) by mx.example.org id 1\n" + Mail("from the LAN"));
  run = Ravelin("check --home " + Quoted(Path("fresh")) + " " + Quoted(mail));
  EXPECT_EQ(run.status, 0) << run.rawErr;
  EXPECT_EQ(run.out, (std::vector<std::string>{Clean(mail)}));

  // Wrong usage ends with 2, which keeps it apart from the 1 that other tests here expect for
  // warnings, spam or an unknown server.
  EXPECT_EQ(Ravelin("init").status, 2);
  EXPECT_EQ(Ravelin("init a b").err.at(0), "ravelin: init needs one DIR");
}

// init in a home that is in use, after an upgrade: a newer installed
// plug-in replaces the home's, every settings and list file stays as it is
// (a list linked in from elsewhere stays the link, its target untouched).
TEST_F(CliSetup, InitInAnUsedHomeRefreshesThePlugInAndKeepsEverythingElse) {
  const std::string home = Path("home2");
  ASSERT_EQ(Ravelin("init " + Quoted(home)).status, 0);
  ASSERT_EQ(Ravelin("config --home " + Quoted(home) + " add MailDNS bl.ravelin.test").status, 0);
  // The entries end in a bare LF. That makes it visible at the end of the test when the program
  // writes the list itself, since it writes CRLF.
  const std::string mine = Write("lists/my-ip-exclude.txt", "10.\n192.168.\n");
  // create_symlink throws when the path exists, so the list that init made has to go first.
  fs::remove(home + "/plugins/Sconce-IP-exclude.txt");
  fs::create_symlink(mine, home + "/plugins/Sconce-IP-exclude.txt");
  // Removing the ini gives the next init something to make while the link is in place. It also
  // throws away the server added above, which is why bl.ravelin.test is added a second time below.
  fs::remove(home + "/plugins/Sconce.ini");
  ASSERT_EQ(Ravelin("init " + Quoted(home)).status, 0);
  EXPECT_TRUE(fs::is_symlink(home + "/plugins/Sconce-IP-exclude.txt")) << "made the ini, kept the link";
  EXPECT_EQ(ReadText(mine), "10.\n192.168.\n");
  ASSERT_EQ(Ravelin("config --home " + Quoted(home) + " add MailDNS bl.ravelin.test").status, 0);
  // Both files are recorded after the last intended change; the comparisons after the plug-in
  // update rely on that.
  const std::string ini = Ini(home), list = ReadText(mine);

  // The same plug-in: kept.
  Outcome run = Ravelin("init " + Quoted(home));
  EXPECT_EQ(run.out.at(0), "kept " + home + "/plugins/Sconce.so (there already)");

  // A newer build: taken. An older or equal one: kept.
  const std::string newer = Path("newer/Sconce.so");
  fs::create_directories(Path("newer"));
  fs::copy_file(BuildFile("plugins/Sconce.so"), newer);
  // The extra bytes make the two builds distinguishable by content. The temporary stream closes at
  // the end of this statement, so the write is finished before the time is set; in the other order
  // the append would replace the time with the current one.
  std::ofstream(newer, std::ios::app) << "another build";
  // The time is taken relative to the home's copy and not to the clock, so the hour's difference
  // holds however fast the steps run.
  fs::last_write_time(newer, fs::last_write_time(home + "/plugins/Sconce.so") + std::chrono::hours(1));
  // The assignment applies to this one command and names the file that init is to treat as the
  // installed plug-in.
  run = Command("RAVELIN_PLUGIN=" + Quoted(newer) + " " + Quoted(tool_) + " init " + Quoted(home));
  EXPECT_EQ(run.status, 0) << run.rawErr;
  EXPECT_EQ(run.out, (std::vector<std::string>{
                         "updated " + home + "/plugins/Sconce.so (the installed plug-in " + newer + " is newer)",
                         "kept " + home + "/plugins/Sconce-IP-exclude.txt (there already)",
                         "kept " + home + "/plugins/Sconce.ini (there already)",
                         "",
                         "Next: add a blacklist you may use, test it, check mail:",
                         "  ravelin config --home " + home + " add MailDNS ZONE",
                         "  ravelin test --home " + home,
                         "  ravelin check --home " + home + " ~/Maildir",
                     }));
  // The message alone would not prove the copy; the content, with its appended bytes, does.
  EXPECT_EQ(ReadText(home + "/plugins/Sconce.so"), ReadText(newer));
  EXPECT_TRUE(fs::is_symlink(home + "/plugins/Sconce-IP-exclude.txt"));
  EXPECT_EQ(ReadText(mine), list);
  EXPECT_EQ(Ini(home), ini);

  // This copy lacks the appended bytes, so it differs from what the home holds now. If init took
  // it despite its older time, the content check below would fail.
  const std::string older = Path("older/Sconce.so");
  fs::create_directories(Path("older"));
  fs::copy_file(BuildFile("plugins/Sconce.so"), older);
  fs::last_write_time(older, fs::last_write_time(home + "/plugins/Sconce.so") - std::chrono::hours(1));
  run = Command("RAVELIN_PLUGIN=" + Quoted(older) + " " + Quoted(tool_) + " init " + Quoted(home));
  EXPECT_EQ(run.out.at(0), "kept " + home + "/plugins/Sconce.so (there already)");
  EXPECT_EQ(ReadText(home + "/plugins/Sconce.so"), ReadText(newer));

  // Writing the linked list (config add) writes its target.
  ASSERT_EQ(Ravelin("config --home " + Quoted(home) + " add ip-exclude 172.16.").status, 0);
  // Replacing the path with a new file, for example by a rename, would leave a regular file here
  // and the user's own list without the new entry.
  EXPECT_TRUE(fs::is_symlink(home + "/plugins/Sconce-IP-exclude.txt"));
  // The whole list is written anew: the two old entries change from LF to CRLF and the third
  // follows them.
  EXPECT_EQ(ReadText(mine), "10.\r\n192.168.\r\n172.16.\r\n");
}

TEST_F(CliSetup, EnableAndDisableKeepTheListsOrder) {
  // b.test stands in both lists but is disabled in only one, so a single command must report two
  // different outcomes. Its place between two other servers shows whether an entry moves.
  Write("home/plugins/Sconce.ini",
        "[Main]\r\nPrimaryDNS=127.0.0.1:1\r\n[MailDNS]\r\nMailDNS0=a.test\r\n"
        "MailDNS1=b.test (DISABLED)\r\nMailDNS2=c.test\r\n[DomainDNS]\r\nDomainDNS0=b.test\r\n");
  const std::string config = "config --home " + Quoted(home_) + " ";
  // The server is matched without regard to letter case. The messages repeat the name as typed,
  // while the ini keeps its own spelling, b.test.
  Outcome run = Ravelin(config + "enable B.test");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, (std::vector<std::string>{"enabled B.test in MailDNS", "B.test is enabled in DomainDNS already"}));
  run = Ravelin(config + "disable a.test");
  EXPECT_EQ(run.out, (std::vector<std::string>{"disabled a.test in MailDNS"}));
  const std::string ini = Ini(home_);
  // The searched text runs from the section's heading through all three entries, so a changed
  // number, a swapped pair or a lost mark would each break the match.
  EXPECT_NE(ini.find("[MailDNS]\r\nMailDNS0=a.test (DISABLED)\r\nMailDNS1=b.test\r\nMailDNS2=c.test\r\n"),
            std::string::npos)
      << ini;
  run = Ravelin(config + "enable nowhere.test");
  // A server found in neither list is an error of its own, not a silent success with nothing
  // changed.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, (std::vector<std::string>{"ravelin: config: enable: \"nowhere.test\" is in neither server list "
                                               "(MailDNS, DomainDNS)"}));
  EXPECT_EQ(Ravelin(config + "enable").err.at(0), "ravelin: config enable needs SERVER");
}

TEST_F(CliSetup, StatsResetSetsEveryCountToZero) {
  Write("home/plugins/Sconce.ini",
        "[Main]\r\nSaveStats=1\r\n[MailDNS]\r\nMailDNS0=a.test\r\n[DomainDNS]\r\nDomainDNS0=d.test\r\n");
  // One count in each section, so a reset that handled only one of the lists would be caught.
  Write("home/plugins/Sconce.stats", "[DNSstats]\r\na.test=0000000042\r\n[Domainstats]\r\nd.test=0000000007\r\n");
  const Outcome run = Ravelin("config --home " + Quoted(home_) + " stats reset");
  EXPECT_EQ(run.status, 0) << run.rawErr;
  EXPECT_EQ(run.out, (std::vector<std::string>{"statistics reset: 2 servers at 0"}));
  // The zeros keep the width of ten digits. The blank line between the sections was not in the
  // input, so the file is written out again and not patched in place.
  EXPECT_EQ(ReadText(home_ + "/plugins/Sconce.stats"),
            "[DNSstats]\r\na.test=0000000000\r\n\r\n[Domainstats]\r\nd.test=0000000000\r\n");
  EXPECT_EQ(Ravelin("config --home " + Quoted(home_) + " stats").err.at(0), "ravelin: config stats needs reset");
}

TEST_F(CliSetup, LintNamesWhatThePlugInWouldNotTakeAsMeantAndChangesNothing) {
  const std::string text =
      "[Main]\r\nTimeoutInterval=100\r\nSpamProb=abc\r\nTimout=5\r\nPrimaryDNS=127.0.0.1:99999\r\n"
      "UseMailDNS=1\r\nUseMailDNS=0\r\n[Mian]\r\nx=1\r\n[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n"
      "MailDNS1=combo.local=127.0.0.4x\r\n";
  Write("home/plugins/Sconce.ini", text);
  Outcome run = Ravelin("config --home " + Quoted(home_) + " lint");
  EXPECT_EQ(run.status, 1) << "warnings only";
  // The whole output is compared, so an extra finding fails the test as much as a missing one, and
  // the findings must come in the order of the file.
  EXPECT_EQ(run.out, (std::vector<std::string>{
                         "Sconce.ini:2: TimeoutInterval=100 is outside 1000-90000 and reads as 1000",
                         "Sconce.ini:3: SpamProb=abc is not a number; the plug-in uses its default",
                         "Sconce.ini:4: unknown key \"Timout\" in [Main], the plug-in ignores it (did you mean "
                         "TimeoutInterval?)",
                         "Sconce.ini:5: PrimaryDNS \"127.0.0.1:99999\" is not a DNS server: after the \":\" comes a "
                         "port from 1 to 65535, so every look-up fails",
                         "Sconce.ini:7: UseMailDNS is given again in [Main]; line 6 counts",
                         "Sconce.ini:8: unknown section [Mian], the plug-in ignores it (did you mean Main?)",
                         "Sconce.ini:12: \"combo.local=127.0.0.4x\" in [MailDNS] is no blacklist entry (the pattern "
                         "has four parts a.b.c.d, like 127.0.0.[2..9]; \"x\" follows them): its look-ups fail",
                     }));
  // The text still holds every mistake, byte for byte; the out-of-range 100, for one, must not
  // have been replaced by 1000.
  EXPECT_EQ(Ini(home_), text) << "lint writes nothing";

  Write("home/plugins/Sconce.ini", "[Main]\r\nPrimaryDNS=127.0.0.1\r\n[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n");
  run = Ravelin("config --home " + Quoted(home_) + " lint");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, (std::vector<std::string>{"no findings: the check can use these settings as they stand"}));
  Write("home/plugins/Sconce.ini", "[Main]\r\nPrimaryDNS=127.0.0.1\r\n");
  run = Ravelin("config --home " + Quoted(home_) + " lint");
  // The server address is the same as before but neither list has an entry. Such settings end with
  // 78, which a script can tell from the 1 for mere warnings.
  EXPECT_EQ(run.status, 78);
}

// The dialog's test of each server: the answer, its time, the verdict; a
// disabled server that answers is enabled again, one that fails stays as
// it is; the lists keep their order.
TEST_F(CliSetup, TestAsksWhatTheDialogAsksAndReenablesServersThatAnswer) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "no test DNS server";
  // empty.ravelin.test lists nothing (a name error); nx.invalid is no zone
  // of the server (it refuses).
  Write("home/plugins/Sconce.ini", "[Main]\r\nPrimaryDNS=" + dns +
                                       "\r\nTimeoutInterval=2000\r\n[MailDNS]\r\n"
                                       "MailDNS0=nx.invalid (DISABLED)\r\nMailDNS1=bl.ravelin.test (DISABLED)\r\n"
                                       "MailDNS2=empty.ravelin.test\r\n[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\n");
  // Without a server's name the command goes through both lists, MailDNS first, disabled entries
  // included.
  const Outcome run = Ravelin("test --home " + Quoted(home_));
  // Two of the four servers fail, nx.invalid and empty.ravelin.test, and that makes the status 1.
  // The quick start below expects 0, where its only server passes.
  EXPECT_EQ(run.status, 1) << run.rawErr;
  const std::string via = " via " + dns + ", timeout 2000 ms";
  // Every test point asked is shown with its answer, the time on the last.
  ASSERT_EQ(run.out.size(), 16u) << ReadText(dir_.File("out.txt"));
  EXPECT_EQ(run.out[0], "nx.invalid (MailDNS, disabled): A 2.0.0.127.nx.invalid" + via);
  // rfind with position 0 tests for a prefix. The line goes on with the measured time, which
  // differs from run to run and so is not compared.
  EXPECT_EQ(run.out[1].rfind("  answer    2.0.0.127.nx.invalid: refused: DNS Server Reports Query Refused Error (", 0),
            0u)
      << run.out[1];
  // This server was disabled before and stays so; its block therefore ends here, without the
  // advice that an enabled server gets.
  EXPECT_EQ(run.out[2], "  verdict   \"An error occurred: DNS Server Reports Query Refused Error\"");
  EXPECT_EQ(run.out[3], "bl.ravelin.test (MailDNS, disabled): A 2.0.0.127.bl.ravelin.test" + via);
  EXPECT_EQ(run.out[4], "  answer    2.0.0.127.bl.ravelin.test: 127.0.0.2");
  EXPECT_EQ(run.out[5].rfind("  answer    1.0.0.127.bl.ravelin.test: name error (", 0), 0u) << run.out[5];
  EXPECT_EQ(run.out[6], "  verdict   \"Server connection successful.\"");
  EXPECT_EQ(run.out[7], "  enabled again in MailDNS");
  EXPECT_EQ(run.out[8], "empty.ravelin.test (MailDNS): A 2.0.0.127.empty.ravelin.test" + via);
  // The same name error counts as a failure at the first test point, since a working list must
  // have that entry. No second point is asked after it.
  EXPECT_EQ(run.out[9].rfind("  answer    2.0.0.127.empty.ravelin.test: name error (", 0), 0u) << run.out[9];
  EXPECT_EQ(run.out[10], "  verdict   \"The list does not list its test entry 2.0.0.127 (the address 127.0.0.2): it "
                         "may have closed or moved, or the zone name is mistyped. Check the zone name on the list's "
                         "own pages.\"");
  EXPECT_EQ(run.out[11], "  the dialog would disable it; it stays enabled here (\"ravelin config disable "
                         "empty.ravelin.test\" disables it)");
  EXPECT_EQ(run.out[12], "dbl.ravelin.test (DomainDNS): A 2.0.0.127.dbl.ravelin.test" + via);
  EXPECT_EQ(run.out[13], "  answer    2.0.0.127.dbl.ravelin.test: 127.0.0.2");
  // For a domain list the entry that must be absent is the name INVALID, not a reversed address.
  EXPECT_EQ(run.out[14].rfind("  answer    INVALID.dbl.ravelin.test: name error (", 0), 0u) << run.out[14];
  EXPECT_EQ(run.out[15], "  verdict   \"Server connection successful.\"");
  const std::string ini = Ini(home_);
  // Only the server that answered loses its mark. The refused one keeps it, and empty.ravelin.test
  // stays enabled although it failed, because the command only enables and never disables here.
  EXPECT_NE(ini.find("[MailDNS]\r\nMailDNS0=nx.invalid (DISABLED)\r\nMailDNS1=bl.ravelin.test\r\n"
                     "MailDNS2=empty.ravelin.test\r\n"),
            std::string::npos)
      << ini;

  // A timeout: page 1 and page 2 give the same verdict for "TimedOut".
  Write("home/plugins/Sconce.ini",
        "[Main]\r\nPrimaryDNS=" + SilentServer() + "\r\nTimeoutInterval=1000\r\n[DomainDNS]\r\n"
        "DomainDNS0=dbl.ravelin.test\r\n");
  const Outcome timeout = Ravelin("test --home " + Quoted(home_) + " dbl.ravelin.test");
  EXPECT_EQ(timeout.status, 1);
  // Guards the indexes 1 to 3 used below.
  ASSERT_GE(timeout.out.size(), 4u);
  // The 1000 ms in the text comes from the TimeoutInterval just written; the time in brackets
  // after it is left out of the comparison.
  EXPECT_EQ(
      timeout.out[1].rfind("  answer    2.0.0.127.dbl.ravelin.test: timed out, no answer within 1000 ms (", 0), 0u)
      << timeout.out[1];
  // One word on disabling: the dialog's "Disabling server." is left out.
  EXPECT_EQ(timeout.out[2], "  verdict   \"Connection timed out or server not found.\"");
  EXPECT_EQ(timeout.out[3], "  the dialog would disable it; it stays enabled here (\"ravelin config disable "
                            "dbl.ravelin.test\" disables it)");
}

// The README's quick start, as a new user types it.
TEST_F(CliSetup, QuickStartInitTestCheck) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "no test DNS server";
  const std::string home = Path("ravelin");
  // The home is given through the environment and not with --home, so this also covers the way a
  // user avoids repeating the option. The blank at the end separates the assignment from the
  // program's path.
  const std::string env = "RAVELIN_HOME=" + Quoted(home) + " ";
  // init gets the folder as its argument and must run first; the commands after it find their home
  // through RAVELIN_HOME.
  ASSERT_EQ(Command(Quoted(tool_) + " init " + Quoted(home)).status, 0);
  ASSERT_EQ(Command(env + Quoted(tool_) + " config set PrimaryDNS " + dns).status, 0);
  ASSERT_EQ(Command(env + Quoted(tool_) + " config add MailDNS bl.ravelin.test").status, 0);
  // Status 0 requires every listed server to pass, so this depends on both settings made just
  // before.
  EXPECT_EQ(Command(env + Quoted(tool_) + " test").status, 0);
  const std::string spam =
      Write("Maildir/new/1.M1.host",
            "Received: from relay.example.net (relay.example.net [192.0.2.7]) by mx id 1\n" + Mail("x"));
  // check is given the folder, yet the record names the single message file inside it. The spam
  // found makes the status 1.
  const Outcome run = Command(env + Quoted(tool_) + " check -c " + Quoted(Path("Maildir")));
  EXPECT_EQ(run.status, 1) << run.rawErr;
  EXPECT_EQ(run.out, (std::vector<std::string>{"spam\t1.00\theader\t192.0.2.7 in bl.ravelin.test\t" + spam}));
}

// make demo's closing advice, as written: scripts/demo-check.sh on a demo
// home set up as the demo sets it up, with the demo's rbldnsd long gone.
TEST_F(CliSetup, TheDemosClosingAdviceWorksAsWritten) {
  // The fixtures lie two levels below the root of the source tree, where scripts and samples are.
  const std::string source = std::string(RAVELIN_FIXTURES) + "/../..";
  const std::string demo = Path("demo");
  fs::create_directories(demo + "/home/plugins");
  // The home is put together by hand and not with init, so it has no list of IP exceptions, and
  // its ini first comes from the config steps below.
  fs::copy_file(BuildFile("plugins/Sconce.so"), demo + "/home/plugins/Sconce.so");
  for (const char* step : {"set PrimaryDNS 127.0.0.1:1", "add MailDNS bl.ravelin.demo", "add DomainDNS dbl.ravelin.demo",
                           "set SpamProb 90", "set TimeoutInterval 2000"})
    ASSERT_EQ(Ravelin("config --home " + Quoted(demo + "/home") + " " + step).status, 0) << step;
  // The script and the samples are named by relative paths, as in the advice, so the shell must
  // first change to the source tree.
  const Outcome run = Command("cd " + Quoted(source) + " && DEMO_DIR=" + Quoted(demo) +
                              " DEMO_NATIVE_DIR=" + Quoted(RAVELIN_BINARY_DIR) +
                              " bash scripts/demo-check.sh samples/messages");
  EXPECT_EQ(run.status, 0) << run.rawErr;
  size_t spam = 0;
  // The tab belongs to the prefix: it ends the verdict field, so only records whose whole verdict
  // is "spam" count. Five of the eight are expected to be.
  for (const std::string& line : run.out) spam += line.rfind("spam\t", 0) == 0 ? 1 : 0;
  EXPECT_EQ(run.out.size(), 8u) << run.rawErr;
  EXPECT_EQ(spam, 5u) << run.rawErr;
  EXPECT_TRUE(HasLine(run.err, "unchecked         0")) << run.rawErr;
  // Ties the test to the advice: if demo.sh prints another command, this fails until the command
  // run above is changed to match.
  EXPECT_NE(ReadText(source + "/scripts/demo.sh").find("Try it yourself:  bash scripts/demo-check.sh samples/messages"),
            std::string::npos);
}

// make install: the program, the plug-in where init finds it (both without
// debug information), the manual page with the version, and a bash
// completion that knows every setting.
TEST_F(CliSetup, InstallPutsTheProgramThePlugInTheManualAndTheCompletion) {
  if (std::system("cmake --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "cmake is missing";
  const std::string stage = Path("stage");
  // As the Makefile's install runs it.
  const Outcome install = Command("DESTDIR=" + Quoted(stage) + " cmake --install " + Quoted(RAVELIN_BINARY_DIR) +
                                  " --prefix /usr/local --strip");
  ASSERT_EQ(install.status, 0) << install.rawErr;
  const std::string prefix = stage + "/usr/local";
  EXPECT_TRUE(fs::exists(prefix + "/lib/ravelin/plugins/Sconce.so"));
  for (const std::string& binary : {prefix + "/bin/ravelin", prefix + "/lib/ravelin/plugins/Sconce.so"}) {
    const std::string bytes = ReadText(binary);
    // An empty or unreadable file would pass every check below, as nothing can be found in it.
    EXPECT_FALSE(bytes.empty()) << binary;
    // An ELF file stores the names of its sections as plain text, so a search of the raw bytes
    // shows whether a section is present.
    EXPECT_EQ(bytes.find(".debug_info"), std::string::npos) << binary << " keeps its debug information";
    // Stripped in full: strip -g would keep the symbol table. How much smaller
    // the file gets depends on the build (little under the sanitizers).
    EXPECT_EQ(bytes.find(".symtab"), std::string::npos) << binary << " keeps its symbol table";
    // Each installed file is compared with its own counterpart in the build folder, chosen by the
    // "/bin/" in its path.
    EXPECT_LT(bytes.size(), ReadText(binary.find("/bin/") != std::string::npos ? BuildFile("ravelin")
                                                                               : BuildFile("plugins/Sconce.so"))
                                .size())
        << binary;
  }
  const std::string manual = ReadText(prefix + "/share/man/man1/ravelin.1");
  EXPECT_NE(manual.find(std::string("\"Ravelin ") + RAVELIN_VERSION_TEXT + "\""), std::string::npos);
  for (const char* command : {".SS check", ".SS config", ".SS init", ".SS test", ".SS evaluate", ".SH EXIT STATUS"})
    EXPECT_NE(manual.find(command), std::string::npos) << command;
  // Every option of evaluate is described (a tagged paragraph of its own),
  // not only named in the synopsis.
  const std::vector<std::string> evaluate = Lines(manual.substr(manual.find(".SS evaluate")));
  // The manual's source writes a hyphen as a backslash and a hyphen, and C++ doubles each
  // backslash; the first entry therefore searches for the option --spam.
  for (const char* option : {"\\-\\-spam", "\\-\\-ham", "\\-\\-recursive", "\\-\\-list", "\\-\\-jobs",
                             "\\-\\-in\\-flight", "\\-\\-rate", "\\-\\-json", "\\-\\-report", "\\-\\-hits"}) {
    bool described = false;
    // An option counts as described only when it stands on the line right after a .TP, the tag of
    // a paragraph; a mention in the synopsis or in running text does not. The loop starts at 1
    // because it looks one line back, and it stops at the next .SH.
    for (size_t i = 1; i < evaluate.size() && evaluate[i].rfind(".SH", 0) != 0; ++i)
      described = described || (evaluate[i - 1] == ".TP" && evaluate[i].find(option) != std::string::npos);
    EXPECT_TRUE(described) << option;
  }

  // The installed program finds the installed plug-in.
  const Outcome init = Command(Quoted(prefix + "/bin/ravelin") + " init " + Quoted(Path("installed-home")));
  EXPECT_EQ(init.status, 0) << init.rawErr;
  // The installed plug-in is stripped and so differs from the one in the build folder; a program
  // that still took the build's copy would fail here.
  EXPECT_EQ(ReadText(Path("installed-home/plugins/Sconce.so")), ReadText(prefix + "/lib/ravelin/plugins/Sconce.so"));

  const std::string completion = prefix + "/share/bash-completion/completions/ravelin";
  // Two layers of quoting: the inner one protects the file's path within the script, the outer one
  // hands the script to bash as a single argument.
  const Outcome loaded = Command("bash -c " + Quoted("source " + Quoted(completion) + " && complete -p ravelin"));
  EXPECT_EQ(loaded.out, (std::vector<std::string>{"complete -F _ravelin ravelin"}));
  const std::string words = ReadText(completion);
  // A key must have a blank or a quote on both sides, so one that only appears inside a longer
  // word does not count as offered.
  for (const engine::SettingDef& setting : engine::MainSettings())
    EXPECT_TRUE(std::regex_search(words, std::regex(std::string("[\" ]") + setting.key + "[\" ]"))) << setting.key;

  // What it offers: the home's servers (without their mark) after enable,
  // disable, test and remove LIST; the kinds after --list; keys and lists in
  // any letter case.
  Write("comp/plugins/Sconce.ini",
        "[Main]\r\n[MailDNS]\r\nMailDNS0=bl.example.net\r\nMailDNS1=zen.example.org (DISABLED)\r\n"
        "[DomainDNS]\r\nDomainDNS0=dbl.example.net\r\n");
  // The words are bash source for an array, with the word being completed last; a closing ''
  // stands for a word not yet begun. The offers are expected in one line, separated by blanks and
  // in the order of the lists.
  struct Case {
    std::string words, offered;
  } cases[] = {
      {"ravelin config --home HOME enable ''", "bl.example.net zen.example.org dbl.example.net"},
      {"ravelin config --home HOME disable z", "zen.example.org"},
      {"ravelin test --home HOME d", "dbl.example.net"},
      {"ravelin config --home HOME remove maildns ''", "bl.example.net zen.example.org"},
      {"ravelin evaluate --spam x --list ''", "ip: domain:"},
      {"ravelin config set usem", "UseMailDNS"},
      {"ravelin config set TIMEOUT", "TimeoutInterval"},
      {"ravelin config add ip", "ip-exclude"},
  };
  for (Case& c : cases) {
    // The cases without HOME pass through unchanged; what they complete, such as setting keys,
    // does not depend on a home.
    c.words = std::regex_replace(c.words, std::regex("HOME"), Quoted(Path("comp")));
    // Sets by hand what bash provides when Tab is pressed. COMP_CWORD is the index of the last
    // word: "ravelin test --home HOME d" has five words, so it is 4. The function leaves its
    // offers in COMPREPLY, which echo joins into one line.
    const std::string script = "source " + Quoted(completion) + "; COMP_WORDS=(" + c.words +
                               "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _ravelin; echo \"${COMPREPLY[*]}\"";
    const Outcome offered = Command("bash -c " + Quoted(script));
    EXPECT_EQ(offered.out, (std::vector<std::string>{c.offered})) << c.words << "\n" << offered.rawErr;
  }
}

}  // namespace
