// `ravelin config` shows and edits a home folder's settings and lists with
// the filter's own code and the configuration dialog's rules: the files it
// writes, the dialog's statistics and bounds rules, and every refusal
// leaving the files as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/cli_Support.h"

namespace {

using clitest::Outcome;
using clitest::RunCommand;
using testlib::BuildFile;
using testlib::Lines;
using testlib::Quoted;
using testlib::ReadText;

namespace fs = std::filesystem;

// Runs the built `ravelin config` command on a throwaway home folder and compares its printed
// lines, its exit status and the files it leaves behind. A test usually writes settings files into
// the plugins folder, runs the tool through Config, then reads Sconce.ini back with IniValue or
// Section, or holds a Snapshot of the folder against an earlier one. The files on disk are the
// only state carried from one run to the next, so a loop either rewrites them before each case or
// builds on what earlier steps left. SetUp has to fill in the paths before any helper is used. The
// last test closes the circle by letting `ravelin check` work from settings that `config` wrote.
class CliConfig : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from here and gtest then leaves out the test body, so no test runs without
  // the tool. The plugins folder is made but left empty: a test that wants stored settings writes
  // them itself.
  void SetUp() override {
    tool_ = BuildFile("ravelin");
    if (!fs::exists(tool_)) GTEST_SKIP() << "native build only";
    home_ = dir_.File("home");
    plugins_ = (fs::path(home_) / "plugins").string();
    fs::create_directories(plugins_);
  }
  // Only joins the path and does not look at the disk, so it also serves to check that a file is
  // absent.
  std::string Plugin(const std::string& name) const { return (fs::path(plugins_) / name).string(); }
  // Binary mode keeps the \r\n line ends exactly as given. Opening truncates an older file, and
  // the temporary stream closes at the end of the statement, so the text is on disk before the
  // tool starts.
  void WritePlugin(const std::string& name, const std::string& text) const {
    std::ofstream(Plugin(name), std::ios::binary) << text;
  }
  std::string PluginText(const std::string& name) const { return ReadText(Plugin(name)); }

  // The arguments are pasted into the command line as they are. A caller has to quote values with
  // blanks, `&`, `;` or nothing in them, as the case tables do with single quotes.
  Outcome Config(const std::string& arguments) const {
    return RunCommand(Quoted(tool_) + " config --home " + Quoted(home_) + " " + arguments, dir_);
  }
  // The value of a key of Sconce.ini's section (first match, letter case
  // of the key as written), or "<none>".
  std::string IniValue(const std::string& section, const std::string& key) const {
    // True while the lines read belong to the wanted section. Each header line sets it anew, so
    // the same key in another section is not taken.
    bool in = false;
    for (const std::string& line : Lines(PluginText("Sconce.ini"))) {
      if (!line.empty() && line[0] == '[') {
        in = line == "[" + section + "]";
        continue;
      }
      // rfind from position 0 is a prefix test. The `=` belongs to the prefix, so MailDNS1 does
      // not match a line MailDNS10=... For SpamProb=80 the value starts at 8 + 1 = 9, which gives
      // "80".
      if (in && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    // Tells a missing key from an empty value: a stored `PrimaryDNS=` gives "" instead.
    return "<none>";
  }
  // Returns the section's lines in file order, without the header. Comparing the whole vector
  // therefore checks the numbering and order of the servers as well as their names.
  std::vector<std::string> Section(const std::string& section) const {
    std::vector<std::string> lines;
    bool in = false;
    for (const std::string& line : Lines(PluginText("Sconce.ini"))) {
      if (!line.empty() && line[0] == '[') {
        in = line == "[" + section + "]";
        continue;
      }
      // The blank lines between sections are dropped, so the number of lines returned is the
      // number of entries.
      if (in && !line.empty()) lines.push_back(line);
    }
    return lines;
  }
  // Every file of the plugins folder with its content.
  std::map<std::string, std::string> Snapshot() const {
    // A directory is walked in no fixed order. The map sorts by file name, so two snapshots are
    // equal exactly when the same files hold the same bytes, and a file added or removed shows up
    // too.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(plugins_))
      files[entry.path().filename().string()] = ReadText(entry.path().string());
    return files;
  }

  // gtest builds a new fixture object for each test, so a test gets its own folder and sees
  // nothing of another's files.
  testlib::TempDir dir_;
  std::string tool_, home_, plugins_;
};

// The fourteen settings of Main, with numbers inside the accepted bounds, and one server marked as
// disabled so that tests can see the mark survive. The statistics test finds and replaces
// AutoPerf=0, TimeoutInterval=5000 and PrimaryDNS= in this text; if one of them changes here, find
// gives npos and replace throws.
const char kStored[] =
    "[Main]\r\nUseMailDNS=1\r\nUseDomainDNS=1\r\nLogging=0\r\nSaveStats=0\r\nAutoPerf=0\r\nAutoDisableServers=0\r\n"
    "DisableTime=60\r\nTimeoutInterval=5000\r\nPrimaryDNS=\r\nSpamProb=100\r\nEnableIncludeExclude=0\r\n"
    "SendMessagesTo=0\r\nCacheBlacklistQueries=0\r\nCacheInterval=24\r\n\r\n[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n"
    "MailDNS1=bl2.ravelin.test (DISABLED)\r\n\r\n[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\n";

// There is no Sconce.ini here, so the values shown are the tool's own defaults.
TEST_F(CliConfig, ShowsTheDefaultsOfAnEmptyHomeAndWritesNothing) {
  const Outcome run = Config("");
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> expected = {
      "Settings in " + plugins_ + " (Sconce.ini, section Main)",
      "  UseMailDNS             1",
      "  UseDomainDNS           1",
      "  Logging                0",
      "  SaveStats              0",
      "  AutoPerf               0",
      "  AutoDisableServers     0",
      "  DisableTime            60          minutes",
      "  TimeoutInterval        5000        milliseconds",
  };
  // An ASSERT, because the loop below indexes run.out for each expected line and must not run on a
  // shorter output.
  ASSERT_GE(run.out.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(run.out[i], expected[i]);
  EXPECT_EQ(run.out[9].rfind("  PrimaryDNS                         the system's DNS server", 0), 0u) << run.out[9];
  // These headings are searched for in the whole output instead of at a fixed index, so a further
  // setting printed above them does not break the test.
  for (const char* line : {"MailDNS: IP address blacklists (Sconce.ini [MailDNS]), 0 entries",
                           "ip-exclude: relay addresses never looked up (Sconce-IP-exclude.txt), 0 entries"}) {
    bool found = false;
    for (const std::string& l : run.out) found = found || l == line;
    EXPECT_TRUE(found) << line;
  }
  // Look-ups in parallel unless the settings say otherwise, and the help says so.
  bool parallel = false;
  for (const std::string& l : run.out) parallel = parallel || l.rfind("  ParallelLookups        1", 0) == 0;
  EXPECT_TRUE(parallel);
  std::string help;
  for (const std::string& l : Config("--help").out) help += l + "\n";
  EXPECT_NE(help.find("ParallelLookups (default 1)"), std::string::npos) << help;
  // Showing must not store the defaults: the file is still missing after both runs.
  EXPECT_FALSE(fs::exists(Plugin("Sconce.ini")));
}

TEST_F(CliConfig, ShowsStoredListsWithTheirMarks) {
  WritePlugin("Sconce.ini", kStored);
  WritePlugin("Sconce-IP-exclude.txt", "10\r\n192.168\r\n");
  const Outcome run = Config("show");
  EXPECT_EQ(run.status, 0);
  // Joined with line breaks so that one search covers a heading and the entries right below it,
  // which proves that the entries stand under their own list.
  std::string all;
  for (const std::string& line : run.out) all += line + "\n";
  EXPECT_NE(all.find("MailDNS: IP address blacklists (Sconce.ini [MailDNS]), 2 entries\n  bl.ravelin.test\n"
                     "  bl2.ravelin.test (DISABLED)\n"),
            std::string::npos)
      << all;
  // A single item is counted as "1 entry", not "1 entries".
  EXPECT_NE(all.find("DomainDNS: URL blacklists (Sconce.ini [DomainDNS]), 1 entry\n  dbl.ravelin.test\n"),
            std::string::npos);
  EXPECT_NE(
      all.find("ip-exclude: relay addresses never looked up (Sconce-IP-exclude.txt), 2 entries\n  10\n  192.168\n"),
      std::string::npos);
}

TEST_F(CliConfig, SetWritesTheSettingAsTheDialogWould) {
  // key and value are what is typed; storedKey and storedValue are what Sconce.ini must hold
  // afterwards; printed is the whole output.
  struct Case {
    std::string key, value, storedKey, storedValue, printed;
  };
  // Several values sit right on a bound whose neighbour RefusedChangesChangeNothing expects to be
  // refused: SpamProb 1 against 0, DisableTime 5 against 4, MaxLookupItems 2147483647 against
  // 2147483648. Others are stored in a plain form: "+5" becomes 5, off becomes 0, and blanks
  // around an address go.
  const Case cases[] = {
      {"SpamProb", "80", "SpamProb", "80", "SpamProb = 80"},
      {"spamprob", "1", "SpamProb", "1", "SpamProb = 1"},  // letter case of the key ignored
      {"UseMailDNS", "off", "UseMailDNS", "0", "UseMailDNS = 0"},
      {"Logging", "yes", "Logging", "1", "Logging = 1"},
      {"SendMessagesTo", "TRUE", "SendMessagesTo", "1", "SendMessagesTo = 1"},
      {"TimeoutInterval", "90000", "TimeoutInterval", "90000", "TimeoutInterval = 90000"},
      {"DisableTime", "+5", "DisableTime", "5", "DisableTime = 5"},
      {"CacheInterval", "999", "CacheInterval", "999", "CacheInterval = 999"},
      {"PrimaryDNS", " 127.0.0.1:5353 ", "PrimaryDNS", "127.0.0.1:5353", "PrimaryDNS = 127.0.0.1:5353"},
      {"PrimaryDNS", "", "PrimaryDNS", "", "PrimaryDNS = "},
      {"ParallelLookups", "on", "ParallelLookups", "1", "ParallelLookups = 1"},
      {"MaxLookupItems", "0", "MaxLookupItems", "0", "MaxLookupItems = 0"},
      {"MaxLookupItems", "2147483647", "MaxLookupItems", "2147483647", "MaxLookupItems = 2147483647"},
      {"CheckIPv6Relays", "on", "CheckIPv6Relays", "1", "CheckIPv6Relays = 1"},
  };
  // What SaveSettings writes into "Main" (the fourteen keys and any later).
  WritePlugin("Sconce.ini", kStored);
  // Sets SpamProb to the value it already has, so that the tool rewrites the file with its full
  // set of keys. The count is taken from that result, not written down as a number, so a new
  // setting does not break the loop below.
  ASSERT_EQ(Config("set SpamProb 100").status, 0);
  const size_t keys = Section("Main").size();
  EXPECT_GE(keys, 14u);
  for (const Case& c : cases) {
    // Starts each case from the same text, so that no case depends on the one before it.
    WritePlugin("Sconce.ini", kStored);
    // Quoting both keeps the empty PrimaryDNS value and the one with blanks as a single argument
    // each.
    const Outcome run = Config("set " + Quoted(c.key) + " " + Quoted(c.value));
    EXPECT_EQ(run.status, 0) << c.key << " " << c.value;
    EXPECT_EQ(run.out, (std::vector<std::string>{c.printed})) << c.key;
    EXPECT_EQ(IniValue("Main", c.storedKey), c.storedValue) << c.key << " " << c.value;
    // Everything else stays as stored, the server lists included.
    EXPECT_EQ(Section("MailDNS"),
              (std::vector<std::string>{"MailDNS0=bl.ravelin.test", "MailDNS1=bl2.ravelin.test (DISABLED)"}));
    // The same count as in the baseline means the key was replaced in place. Had "spamprob" been
    // added beside SpamProb, there would be one line more.
    EXPECT_EQ(Section("Main").size(), keys) << c.key;
  }
}

TEST_F(CliConfig, RefusedChangesChangeNothing) {
  struct Case {
    std::string arguments, error;
  };
  // Each error is the expected start of the error line, and for all but the Bogus case the whole
  // of it. 99999999999999 does not fit in 32 bits and has to be refused, not cut down to a number
  // that might lie within the bounds. A setting takes no hexadecimal (0x10), although the mask of
  // a blacklist entry does.
  const Case cases[] = {
      {"set Bogus 1",
       "ravelin: config: unknown setting Bogus (settings: UseMailDNS, UseDomainDNS, Logging, SaveStats, "
       "AutoPerf, AutoDisableServers, DisableTime, TimeoutInterval, PrimaryDNS, SpamProb, "
       "EnableIncludeExclude, SendMessagesTo, CacheBlacklistQueries, CacheInterval"},
      {"set SpamProb abc", "ravelin: config: SpamProb must be a whole number from 1 to 100 (percent), not \"abc\""},
      {"set SpamProb 0", "ravelin: config: SpamProb must be a whole number from 1 to 100 (percent), not \"0\""},
      {"set SpamProb 101", "ravelin: config: SpamProb must be a whole number from 1 to 100 (percent), not \"101\""},
      {"set SpamProb 1.5", "ravelin: config: SpamProb must be a whole number from 1 to 100 (percent), not \"1.5\""},
      {"set SpamProb ''", "ravelin: config: SpamProb must be a whole number from 1 to 100 (percent), not \"\""},
      {"set TimeoutInterval 99999999999999",
       "ravelin: config: TimeoutInterval must be a whole number from 1000 to 90000 (milliseconds), not "
       "\"99999999999999\""},
      {"set DisableTime 4", "ravelin: config: DisableTime must be a whole number from 5 to 1440 (minutes), not \"4\""},
      {"set CacheInterval 0x10",
       "ravelin: config: CacheInterval must be a whole number from 1 to 999 (hours), not \"0x10\""},
      {"set Logging maybe", "ravelin: config: Logging is a switch: give 1 or 0, not \"maybe\""},
      {"set ParallelLookups 2", "ravelin: config: ParallelLookups is a switch: give 1 or 0, not \"2\""},
      {"set MaxLookupItems -1",
       "ravelin: config: MaxLookupItems must be a whole number from 0 to 2147483647 (items per stage), not \"-1\""},
      {"set MaxLookupItems 2147483648",
       "ravelin: config: MaxLookupItems must be a whole number from 0 to 2147483647 (items per stage), not "
       "\"2147483648\""},
      {"add Servers x",
       "ravelin: config: unknown list Servers (lists: MailDNS, DomainDNS, include, exclude, ip-exclude)"},
      {"remove nolist x",
       "ravelin: config: unknown list nolist (lists: MailDNS, DomainDNS, include, exclude, ip-exclude)"},
      {"add MailDNS '   '", "ravelin: config: add MailDNS: the entry is blank"},
      {"add MailDNS BL.Ravelin.Test", "ravelin: config: add MailDNS: Server \"BL.Ravelin.Test\" already in list."},
      {"add DomainDNS DBL.ravelin.test",
       "ravelin: config: add DomainDNS: Server \"DBL.ravelin.test\" already in list."},
      {"add include Spam.Example", "ravelin: config: add include: Domain \"Spam.Example\" already in list."},
      {"add ip-exclude ' 10 '", "ravelin: config: add ip-exclude: Address \"10\" already in list."},
      {"add ip-exclude 10.0.0.x", "ravelin: config: add ip-exclude: Not a valid IP address: \"10.0.0.x\""},
      {"add ip-exclude 1::2::3", "ravelin: config: add ip-exclude: Not a valid IP address: \"1::2::3\""},
      {"add ip-exclude 2001:db8::/129", "ravelin: config: add ip-exclude: Not a valid IP address: \"2001:db8::/129\""},
      {"remove exclude nowhere.example", "ravelin: config: remove exclude: \"nowhere.example\" is not in the list"},
      {"add ip-exclude 203.0.113.0/33", "ravelin: config: add ip-exclude: Not a valid IP address: \"203.0.113.0/33\""},
      // A blacklist entry is a DNS zone, with a rule and option that read.
      {"add MailDNS combo.local=127.0.0.4x",
       "ravelin: config: add MailDNS: \"combo.local=127.0.0.4x\" is no blacklist entry: the pattern has four parts "
       "a.b.c.d, like 127.0.0.[2..9]; \"x\" follows them"},
      {"add MailDNS zen.example=127.0.0.[9..2]",
       "ravelin: config: add MailDNS: \"zen.example=127.0.0.[9..2]\" is no blacklist entry: the range 9..2 runs "
       "backwards"},
      {"add DomainDNS 'uri.example&0'",
       "ravelin: config: add DomainDNS: \"uri.example&0\" is no blacklist entry: the mask must be 1 to 255 (0x01 to "
       "0xFF): it is tested against the answer's last part"},
      {"add DomainDNS 'uri.example first-relay'",
       "ravelin: config: add DomainDNS: \"uri.example first-relay\" is no blacklist entry: first-relay is for IP "
       "blacklists, which are asked about relays"},
      {"add MailDNS http://bl.example/",
       "ravelin: config: add MailDNS: \"http://bl.example/\" is no blacklist entry: \"http://bl.example/\" is a web "
       "address; a blacklist is named by its DNS zone, like bl.example.org"},
      {"add MailDNS 'bl example'",
       "ravelin: config: add MailDNS: \"bl example\" is no blacklist entry: \"example\" is no option (the one option "
       "is first-relay); a zone name holds no blanks"},
  };
  // The files are written anew for each case. Their entries are what the "already in list" cases
  // collide with: spam.example for Spam.Example, and 10 for ' 10 ', which is trimmed before it is
  // compared.
  for (const Case& c : cases) {
    WritePlugin("Sconce.ini", kStored);
    WritePlugin("Sconce-IP-exclude.txt", "10\r\n");
    WritePlugin("Sconce-include.txt", "spam.example\r\n");
    // Taken after the files are written and before the tool runs, so any difference found later
    // comes from the tool.
    const auto before = Snapshot();
    const Outcome run = Config(c.arguments);
    EXPECT_EQ(run.status, 1) << c.arguments;
    // The error line; the list of known settings may go on after the first
    // fourteen.
    ASSERT_EQ(run.err.size(), 1u) << c.arguments;
    EXPECT_EQ(run.err[0].substr(0, c.error.size()), c.error) << c.arguments;
    // Compares two truths. For "set Bogus 1" rfind gives 0, the right side is false, and the line
    // must be longer than the expected text. For the other cases the right side is true, so the
    // lengths must agree and the prefix test above becomes a test of the whole line.
    EXPECT_EQ(run.err[0].size() == c.error.size(), c.arguments.rfind("set Bogus", 0) != 0) << run.err[0];
    EXPECT_TRUE(run.out.empty()) << c.arguments;
    // Also catches a refused command that creates a new file, not only one that alters an old one.
    EXPECT_EQ(Snapshot(), before) << c.arguments;
  }
}

// Three runs on the same files: the second and third start from what the run before wrote, so
// their order matters.
TEST_F(CliConfig, StatisticsComeWithTuningAndNumbersWithinTheDialogsBounds) {
  // Stored AutoPerf without SaveStats: the dialog shows both cleared, so any
  // change writes both off. A stored number outside the bounds is shown,
  // and written, at the nearest bound; PrimaryDNS is written trimmed.
  std::string stored = kStored;
  // The numbers are the lengths of the texts replaced: "AutoPerf=0" has 10 characters,
  // "TimeoutInterval=5000" 20 and "PrimaryDNS=" 11. The \r\n after each stays in place.
  stored.replace(stored.find("AutoPerf=0"), 10, "AutoPerf=1");
  stored.replace(stored.find("TimeoutInterval=5000"), 20, "TimeoutInterval=500");
  stored.replace(stored.find("PrimaryDNS="), 11, "PrimaryDNS= 192.0.2.53 ");
  WritePlugin("Sconce.ini", stored);
  // SpamProb has nothing to do with the settings checked below, which shows that any change puts
  // the others right as well: 500 is under the lower bound and is written as 1000.
  Outcome run = Config("set SpamProb 90");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(IniValue("Main", "AutoPerf"), "0");
  EXPECT_EQ(IniValue("Main", "SaveStats"), "0");
  EXPECT_EQ(IniValue("Main", "TimeoutInterval"), "1000");
  EXPECT_EQ(IniValue("Main", "PrimaryDNS"), "192.0.2.53");
  // With the statistics off, no statistics file is made.
  EXPECT_FALSE(fs::exists(Plugin("Sconce.stats")));

  // Turning tuning on turns the statistics on, and the statistics file is
  // written with a zero line per server (SaveStatistics after OK).
  run = Config("set AutoPerf 1");
  EXPECT_EQ(run.status, 0);
  // A setting that changes along with the one asked for gets a line of its own, so the user sees
  // both changes.
  EXPECT_EQ(run.out, (std::vector<std::string>{"AutoPerf = 1", "SaveStats = 1 (tuning needs the statistics)"}));
  EXPECT_EQ(IniValue("Main", "AutoPerf"), "1");
  EXPECT_EQ(IniValue("Main", "SaveStats"), "1");
  // A counter is written as ten digits padded with zeros, the same width that TenDigits builds in
  // the concurrent test.
  const std::string stats = PluginText("Sconce.stats");
  EXPECT_NE(stats.find("bl.ravelin.test=0000000000"), std::string::npos) << stats;
  EXPECT_NE(stats.find("dbl.ravelin.test=0000000000"), std::string::npos) << stats;

  // Turning the statistics off turns tuning off.
  run = Config("set SaveStats 0");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, (std::vector<std::string>{"SaveStats = 0", "AutoPerf = 0 (tuning needs the statistics)"}));
  EXPECT_EQ(IniValue("Main", "AutoPerf"), "0");
}

TEST_F(CliConfig, AddAndRemoveEditEachList) {
  WritePlugin("Sconce.ini", kStored);
  struct Step {
    std::string arguments, printed;
  };
  // The steps build on each other, since the files are not rewritten in between. The list name may
  // be typed in any letter case and is printed in its own form (domaindns, DomainDNS), and an
  // entry that starts with a dash is not taken for an option.
  const Step steps[] = {
      {"add MailDNS zen.example", "added \"zen.example\" to MailDNS"},
      {"add domaindns uribl.example", "added \"uribl.example\" to DomainDNS"},
      {"add include spam-shop.example", "added \"spam-shop.example\" to include"},
      {"add exclude example.org", "added \"example.org\" to exclude"},
      {"add exclude -dash.example", "added \"-dash.example\" to exclude"},
      {"add ip-exclude ' 192.168 '", "added \"192.168\" to ip-exclude"},
      {"add ip-exclude 10", "added \"10\" to ip-exclude"},
      {"add ip-exclude 2001:db8::/32", "added \"2001:db8::/32\" to ip-exclude"},
      {"add ip-exclude 203.0.113.0/24", "added \"203.0.113.0/24\" to ip-exclude"},
      // Entries with answer rules, the same zone twice.
      {"add MailDNS 'zen.example=127.0.0.[2..9]'", "added \"zen.example=127.0.0.[2..9]\" to MailDNS"},
      {"add MailDNS 'zen.example=127.0.0.[10;11] first-relay'",
       "added \"zen.example=127.0.0.[10;11] first-relay\" to MailDNS"},
      {"add DomainDNS 'uribl.example&0x02'", "added \"uribl.example&0x02\" to DomainDNS"},
      // A disabled server is found by its name without the mark.
      {"remove MailDNS bl2.ravelin.test", "removed \"bl2.ravelin.test (DISABLED)\" from MailDNS"},
      {"remove MailDNS BL.RAVELIN.TEST", "removed \"bl.ravelin.test\" from MailDNS"},
      {"remove exclude example.org", "removed \"example.org\" from exclude"},
  };
  for (const Step& step : steps) {
    const Outcome run = Config(step.arguments);
    EXPECT_EQ(run.status, 0) << step.arguments;
    EXPECT_EQ(run.out, (std::vector<std::string>{step.printed})) << step.arguments;
  }
  // The numbers are given out afresh without gaps. The two stored servers held 0 and 1 and three
  // more were added behind them; once both stored ones are removed, the three left are 0, 1 and 2
  // in the order they were added.
  EXPECT_EQ(Section("MailDNS"),
            (std::vector<std::string>{"MailDNS0=zen.example", "MailDNS1=zen.example=127.0.0.[2..9]",
                                      "MailDNS2=zen.example=127.0.0.[10;11] first-relay"}));
  EXPECT_EQ(Section("DomainDNS"), (std::vector<std::string>{"DomainDNS0=dbl.ravelin.test", "DomainDNS1=uribl.example",
                                                            "DomainDNS2=uribl.example&0x02"}));
  // The list files did not exist before, so the first add creates them. Each entry ends in \r\n,
  // the last one too.
  EXPECT_EQ(PluginText("Sconce-include.txt"), "spam-shop.example\r\n");
  EXPECT_EQ(PluginText("Sconce-exclude.txt"), "-dash.example\r\n");
  // Kept in the order of adding, not sorted: 192.168 was added before 10.
  EXPECT_EQ(PluginText("Sconce-IP-exclude.txt"), "192.168\r\n10\r\n2001:db8::/32\r\n203.0.113.0/24\r\n");
}

// config does not start the plug-in, but reads what its start would: a
// pending settings update is applied first.
TEST_F(CliConfig, APendingSettingsUpdateIsAppliedFirst) {
  WritePlugin("Sconce.ini", kStored);
  // The section update.Main carries new values for Main; here 70 is to replace the stored SpamProb
  // of 100.
  WritePlugin("Sconce.inu", "[update.Main]\r\nSpamProb=70\r\n");
  const Outcome run = Config("set Logging 1");
  EXPECT_EQ(run.status, 0);
  // The command itself only set Logging. A SpamProb of 70 shows that the update was read before
  // the settings were written back; otherwise the stored 100 would still be there.
  EXPECT_EQ(IniValue("Main", "SpamProb"), "70");
  EXPECT_EQ(IniValue("Main", "Logging"), "1");
  EXPECT_FALSE(fs::exists(Plugin("Sconce.log"))) << "nothing of the plug-in's start runs";
}

TEST_F(CliConfig, HomeWithoutPluginsFolder) {
  // A second home beside home_, because SetUp has already made a plugins folder in that one.
  const std::string bare = dir_.File("bare");
  fs::create_directories(bare);
  // Calls RunCommand directly, since Config always passes home_.
  const Outcome run = RunCommand(Quoted(tool_) + " config --home " + Quoted(bare) + " set SpamProb 50", dir_);
  // A home that cannot be used ends with status 2, a refused change with status 1.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, (std::vector<std::string>{"ravelin: " + bare + ": no plugins folder (the settings are kept in " +
                                               bare + "/plugins)"}));
  // The missing folder is reported, not created.
  EXPECT_TRUE(fs::is_empty(bare));
}

// What config writes is what check's plug-in reads: the servers and the DNS
// server of the tests, and a listed relay found through them.
TEST_F(CliConfig, CheckUsesWhatConfigWrote) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "no test DNS server";
  // `check` needs the plug-in itself in the home's plugins folder. The tests that run only
  // `config` do without it.
  fs::copy_file(BuildFile("plugins/Sconce.so"), Plugin("Sconce.so"));
  // The elements are made std::string by hand because a braced list in a range-for needs one type
  // throughout, and the first element is already a std::string sum.
  for (const std::string& arguments :
       {"set PrimaryDNS " + dns, std::string("add MailDNS bl.ravelin.test"), std::string("set TimeoutInterval 2000")})
    ASSERT_EQ(Config(arguments).status, 0) << arguments;
  const std::string mail = dir_.File("listed.eml");
  std::ofstream(mail, std::ios::binary)
      << "Received: from mail.example.org (mail.example.org [192.0.2.7]) by mx.example.net with SMTP id 1\n"
         "From: a@example.org\nSubject: hello\n\nHello.\n";
  const std::string out = dir_.File("check.txt");
  // The error output goes into the same file, so a failed run leaves its message where the output
  // is read.
  const int raw = std::system(
      (Quoted(tool_) + " check --home " + Quoted(home_) + " " + Quoted(mail) + " > " + Quoted(out) + " 2>&1").c_str());
  // On POSIX, std::system returns a wait status with the exit code in bits 8 to 15: an exit code
  // of 2 comes back as 512, and 512 >> 8 is 2.
  EXPECT_EQ((raw >> 8) & 0xFF, 0);
  const std::vector<std::string> lines = Lines(ReadText(out));
  // An ASSERT, because the next check reads lines[0].
  ASSERT_FALSE(lines.empty());
  // The fields are separated by tabs. The address is the one in the mail's Received line, and the
  // zone is the one `config` added, so this line can only come out if both the server list and the
  // DNS server were read from the written settings.
  EXPECT_EQ(lines[0], "spam\t1.00\theader\t192.0.2.7 in bl.ravelin.test\t" + mail);
}

}  // namespace
