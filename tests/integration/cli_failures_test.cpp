// `ravelin check` never reads a failure as "clean": a DNS server that never
// answers or cannot be named, servers that are all disabled (at the start
// or during the run), settings that cannot be read or hold nothing usable,
// a plugins folder the plug-in cannot write, statistics that cannot be
// written. Each case shows its warning on standard error (once, not per
// message), its count in the JSON summary and the exit status.
// POSIX only: the checker is built natively.
#if !defined(_WIN32)

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <functional>

#include "tests/integration/cli_Support.h"
#include "tests/testlib/ChildProcess.h"
#include "tests/testlib/TestPaths.h"

namespace {

using namespace clitest;

// A message whose relay address the plug-in looks up.
std::string RelayMail(int n) {
  return "Received: from relay.example.net (relay.example.net [192.0.2.7]) by mx.example.org id " + std::to_string(n) +
         "\n" + Mail("relay " + std::to_string(n));
}

// The number after "key": in the JSON summary, or -1.
long long SummaryCount(const Outcome& run, const std::string& key) {
  if (run.out.empty()) return -1;
  const std::string& summary = run.out.back();
  const size_t at = summary.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  return std::atoll(summary.c_str() + at + key.size() + 3);
}

// The first line that contains part, or "".
std::string LineContaining(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) return line;
  return std::string();
}

size_t CountContaining(const std::vector<std::string>& lines, const std::string& part) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.find(part) != std::string::npos ? 1 : 0;
  return n;
}

class CliFailures : public CliCheck {
 protected:
  void SetUp() override {
    CliCheck::SetUp();
    silent = SilentServer();
  }
  std::string silent;
  std::string Settings(const std::string& main,
                       const std::string& lists = "[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n") {
    return Write("home/plugins/Sconce.ini", "[Main]\r\n" + main + lists);
  }
  std::string Messages(int count) {
    std::string box;
    for (int i = 1; i <= count; ++i) box += std::string(kFromLine) + "\n" + RelayMail(i) + "\n";
    return Write("relays.mbox", box);
  }
};

// Look-ups that fail while the plug-in works: the messages read
// "unchecked", one warning per kind, the counts, exit 69.
TEST_F(CliFailures, FailedLookUpsAreWarnedCountedAndExit69) {
  struct Case {
    const char* what;
    std::string main;
    std::string warning;  // part of the one warning line
    const char* key;      // the JSON summary's count
    long long count;
    std::string reason;  // the start of the last record's reason: why it went unchecked
  } cases[] = {
      {"the DNS server never answers", "PrimaryDNS=" + silent + "\r\nTimeoutInterval=1000\r\n",
       "ravelin: warning: blacklist look-ups time out (no answer within TimeoutInterval), so messages go unchecked: "
       "7.2.0.192.bl.ravelin.test via " + silent,
       "lookup_timeouts", 2, "look-up timed out: 7.2.0.192.bl.ravelin.test via " + silent + "\""},
      // The system answers "port unreachable" at once: no time-out is waited for.
      {"nothing listens at the DNS server's port", "PrimaryDNS=127.0.0.1:1\r\nTimeoutInterval=5000\r\n",
       "ravelin: warning: blacklist look-ups fail, so messages go unchecked: 7.2.0.192.bl.ravelin.test via 127.0.0.1:1: "
       "Connection refused: nothing answers at the DNS server's port (the system reports it unreachable)",
       "lookup_failures", 2, "look-up failed: 7.2.0.192.bl.ravelin.test via 127.0.0.1:1: Connection refused"},
      // A label of more than 63 characters: no resolver asks anyone.
      {"PrimaryDNS does not resolve", "PrimaryDNS=" + std::string(70, 'h') + ".invalid\r\n",
       "ravelin: warning: blacklist look-ups fail, so messages go unchecked: 7.2.0.192.bl.ravelin.test via hhhh",
       "lookup_failures", 2, "look-up failed: 7.2.0.192.bl.ravelin.test via hhhh"},
      // The first message disables the server; the second is not looked up.
      {"AutoDisableServers disables every server during the run",
       "PrimaryDNS=" + silent + "\r\nTimeoutInterval=1000\r\nAutoDisableServers=1\r\n",
       "ravelin: warning: items are not looked up (\"ravelin test\" re-enables the servers that answer): 7.2.0.192: "
       "every server of the MailDNS list is disabled",
       "not_looked_up", 1, "not looked up: 7.2.0.192: every server of the MailDNS list is disabled\""},
  };
  for (const Case& c : cases) {
    Settings(c.main);
    const std::string mbox = Messages(2);
    const auto start = std::chrono::steady_clock::now();
    const bool refused = c.main.find("TimeoutInterval=5000") != std::string::npos;
    const Outcome run = Check("--json " + Quoted(mbox));
    if (refused) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << c.what << ": a time-out was waited";
    }
    EXPECT_EQ(run.status, 69) << c.what << "\n" << run.rawErr;
    EXPECT_EQ(CountContaining(run.err, c.warning), 1u) << c.what << "\n" << run.rawErr;
    EXPECT_EQ(SummaryCount(run, c.key), c.count) << c.what << "\n" << run.out.back();
    EXPECT_EQ(SummaryCount(run, "unchecked"), 2) << c.what;
    EXPECT_EQ(SummaryCount(run, "clean"), 0) << c.what;
    ASSERT_EQ(run.out.size(), 3u) << c.what;
    EXPECT_NE(run.out[0].find("\"verdict\":\"unchecked\""), std::string::npos) << run.out[0];
    EXPECT_NE(run.out[1].find(",\"reason\":\"" + c.reason), std::string::npos) << c.what << "\n" << run.out[1];
  }

  // The line output says so too, and the human summary counts them.
  Settings("PrimaryDNS=" + silent + "\r\nTimeoutInterval=1000\r\n");
  const std::string mail = Write("one.eml", RelayMail(1));
  const Outcome run = Check(Quoted(mail));
  EXPECT_EQ(run.status, 69);
  EXPECT_EQ(run.out, (std::vector<std::string>{"unchecked\t0.00\t-\tlook-up timed out: 7.2.0.192.bl.ravelin.test via " +
                                               silent + "\t" + mail}));
  for (const char* line : {"unchecked         1", "clean             0", "look-up failures  1", "file errors       0"})
    EXPECT_TRUE(HasLine(run.err, line)) << line << "\n" << run.rawErr;
}

// A list that answers its operator's refusal code: never a listing, never
// "clean"; one warning per refusing list with the code's meaning and remedy.
TEST_F(CliFailures, RefusalsAreWarnedPerListCountedAndExit69) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "no test DNS server";
  Settings("PrimaryDNS=" + dns + "\r\n",
           "[MailDNS]\r\nMailDNS0=refusing.ravelin.test\r\nMailDNS1=codes.ravelin.test=127.0.0.[2..9]\r\n"
           "MailDNS2=bl.ravelin.test\r\n");
  std::string box;
  for (const char* relay : {"192.0.2.7", "192.0.2.252"})
    box += std::string(kFromLine) + "\nReceived: from r.example ([" + relay + "]) by mx.example.org\n" + Mail(relay) +
           "\n";
  const Outcome run = Check("--json " + Quoted(Write("refused.mbox", box)));
  EXPECT_EQ(run.status, 69) << run.rawErr;
  EXPECT_EQ(CountContaining(run.err, "ravelin: warning: the blacklist refusing.ravelin.test refuses its queries with "
                                     "the answer 127.255.255.254 (queries through public or open DNS resolvers are "
                                     "refused), so messages go unchecked: use a DNS server of your own (PrimaryDNS), "
                                     "or the operator's access key"),
            1u)
      << run.rawErr;
  EXPECT_EQ(CountContaining(run.err, "ravelin: warning: the blacklist codes.ravelin.test=127.0.0.[2..9] refuses its "
                                     "queries with the answer 127.255.255.252 (the list does not know this zone name)"),
            1u)
      << run.rawErr;
  EXPECT_EQ(SummaryCount(run, "lookup_refusals"), 3) << run.out.back();
  ASSERT_EQ(run.out.size(), 3u);
  // 192.0.2.7 is listed by bl.ravelin.test all the same; 192.0.2.252 is
  // refused by two lists and listed by none.
  EXPECT_NE(run.out[0].find("\"verdict\":\"spam\""), std::string::npos) << run.out[0];
  EXPECT_NE(run.out[1].find("\"verdict\":\"unchecked\""), std::string::npos) << run.out[1];
  EXPECT_NE(run.out[1].find("\"reason\":\"look-up refused: "), std::string::npos) << run.out[1];
  EXPECT_EQ(SummaryCount(run, "unchecked"), 1);
}

// A DNS server that never answers is said when the first query times out,
// not after the message has waited for all of its time-outs.
TEST_F(CliFailures, ATimeOutIsWarnedWhileTheMessageStillWaits) {
  // One query after the other, so that the message waits three seconds.
  Settings("PrimaryDNS=" + silent + "\r\nTimeoutInterval=1000\r\nParallelLookups=0\r\n",
           "[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\nMailDNS1=bl2.ravelin.test\r\nMailDNS2=empty.ravelin.test\r\n");
  const std::string mail = Write("slow.eml", RelayMail(1));  // three queries, a second each
  const std::string out = Path("watch-out.txt"), err = Path("watch-err.txt");
  const pid_t child = StartCheck(mail, out, err);
  ASSERT_GE(child, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadText(err).find("look-ups time out") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The message has two more seconds to wait: no record a moment later.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string recordsWhenWarned = ReadText(out);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 69);
  EXPECT_NE(ReadText(err).find("look-ups time out"), std::string::npos) << ReadText(err);
  EXPECT_EQ(recordsWhenWarned, "") << "warned before the message's record";
  // The first time-out names the record's reason; the two after it add nothing.
  EXPECT_EQ(ReadText(out),
            "unchecked\t0.00\t-\tlook-up timed out: 7.2.0.192.bl.ravelin.test via " + silent + "\t" + mail + "\n");
}

// A home that cannot give an answer is an error before any message is read
// (exit 78, no record); what the plug-in would ignore is named.
TEST_F(CliFailures, AHomeWithNoBlacklistToAskStopsBeforeTheFirstMessage) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::vector<std::string> findings;  // lines of standard error, in order
    const char* stop = "no message would be looked up";
  } cases[] = {
      {"no blacklist configured",
       [&] { Settings("PrimaryDNS=127.0.0.1:1\r\n", ""); },
       {"ravelin: Sconce.ini: error: no blacklist is configured (\"ravelin config add MailDNS ZONE\" adds one)"}},
      {"every server disabled by AutoDisableServers during an outage",
       [&] {
         Settings("AutoDisableServers=1\r\nPrimaryDNS=127.0.0.1:1\r\n",
                  "[MailDNS]\r\nMailDNS0=bl.ravelin.test (DISABLED)\r\n[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test "
                  "(DISABLED)\r\n");
       },
       {"ravelin: warning: Sconce.ini: every MailDNS server is disabled (\"ravelin test\" re-enables those that "
        "answer)",
        "ravelin: warning: Sconce.ini: every DomainDNS server is disabled (\"ravelin test\" re-enables those that "
        "answer)",
        "ravelin: Sconce.ini: error: every blacklist server is disabled (\"ravelin test\" re-enables those that "
        "answer)"}},
      {"a misspelled section",
       [&] {
         Write("home/plugins/Sconce.ini",
               "[Main]\r\nPrimaryDNS=127.0.0.1:1\r\n[MailDSN]\r\nMailDNS0=bl.ravelin.test\r\n");
       },
       {"ravelin: warning: Sconce.ini:3: unknown section [MailDSN], the plug-in ignores it (did you mean MailDNS?)",
        "ravelin: Sconce.ini: error: no blacklist is configured (\"ravelin config add MailDNS ZONE\" adds one)"}},
      // The user's [Main] under a misspelled name: the check would run on
      // the defaults, the system's DNS server among them.
      {"a misspelled [Main]",
       [&] {
         Write("home/plugins/Sconce.ini",
               "[Mian]\r\nPrimaryDNS=127.0.0.1:1\r\ntimeoutinterval=1000\r\n[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n");
       },
       {"ravelin: Sconce.ini:1: error: [Mian] holds keys of [Main] (PrimaryDNS, timeoutinterval), which the plug-in "
        "reads only in [Main]: is [Mian] meant to be [Main]? Without them the check would run on the defaults"},
       "the settings would not be read as written"},
      {"a settings file of garbage bytes",
       [&] { Write("home/plugins/Sconce.ini", std::string("\x01\x02garbage\0\xff\xfe\nmore", 17)); },
       {"ravelin: warning: Sconce.ini: holds NUL bytes: not a text file, the plug-in reads only what looks like "
        "settings",
        "ravelin: warning: Sconce.ini:1: not a setting (no \"name=value\"), the plug-in ignores it",
        "ravelin: warning: Sconce.ini:2: not a setting (no \"name=value\"), the plug-in ignores it",
        "ravelin: Sconce.ini: error: no blacklist is configured (\"ravelin config add MailDNS ZONE\" adds one)"}},
      // A file that exists but does not read (a folder in its place, which
      // no user, root included, can read as a file).
      {"an unreadable Sconce.ini",
       [&] {
         fs::remove(Path("home/plugins/Sconce.ini"));
         fs::create_directories(Path("home/plugins/Sconce.ini"));
       },
       {"ravelin: Sconce.ini: error: cannot be read; the plug-in runs with its defaults and no blacklist"}},
  };
  const std::string mail = Write("m.eml", RelayMail(1));
  for (const Case& c : cases) {
    fs::remove_all(Path("home/plugins/Sconce.ini"));
    c.prepare();
    const Outcome run = Check(Quoted(mail));
    EXPECT_EQ(run.status, 78) << c.what;
    EXPECT_TRUE(run.out.empty()) << c.what;
    std::vector<std::string> expected = c.findings;
    expected.push_back(std::string("ravelin: nothing checked: ") + c.stop + " (\"ravelin config lint --home " +
                       home_ + "\")");
    EXPECT_EQ(run.err, expected) << c.what;
  }

  // Look-ups switched off on purpose (the dialog's boxes) are said, and the
  // messages are checked.
  fs::remove_all(Path("home/plugins/Sconce.ini"));
  Settings("UseMailDNS=0\r\nUseDomainDNS=0\r\nPrimaryDNS=127.0.0.1:1\r\n");
  const Outcome run = Check("--no-summary " + Quoted(mail));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            (std::vector<std::string>{"ravelin: warning: Sconce.ini: no blacklist is asked: the look-ups of the "
                                      "lists that have enabled servers are switched off (UseMailDNS, "
                                      "UseDomainDNS), so no message is looked up"}));
  EXPECT_EQ(run.out, (std::vector<std::string>{Clean(mail)}));
}

// ravelin check stands in for the mail filter's re-enable timer: servers
// that AutoDisableServers disabled DisableTime ago or longer are tested by
// the plug-in's own re-enable step before the first message; those that
// answer are enabled again in the settings file, as in the mail filter.
TEST_F(CliFailures, ServersDisabledLongEnoughAreTestedBeforeTheFirstMessage) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "no test DNS server";
  const std::string mail = Write("m.eml", RelayMail(1));
  const std::string ini = Path("home/plugins/Sconce.ini");
  const auto age = [&](std::chrono::minutes minutes) {
    fs::last_write_time(ini, fs::file_time_type::clock::now() - minutes);
  };
  struct Case {
    const char* what;
    const char* lists;
    std::chrono::minutes age;
    int status;
    std::vector<std::string> said;  // the first lines of standard error
    const char* record;             // the start of the record, or "" for none
  } cases[] = {
      {"a server that answers, disabled long enough",
       "[MailDNS]\r\nMailDNS0=bl.ravelin.test (DISABLED)\r\n", std::chrono::minutes(10), 0,
       {"ravelin: bl.ravelin.test: enabled again: disabled for DisableTime, it answered the server test"},
       "spam\t1.00\theader\t192.0.2.7 in bl.ravelin.test"},
      {"a server that answers, disabled too short a time ago",
       "[MailDNS]\r\nMailDNS0=bl.ravelin.test (DISABLED)\r\n", std::chrono::minutes(2), 78,
       {"ravelin: warning: Sconce.ini: every MailDNS server is disabled (\"ravelin test\" re-enables those that "
        "answer)"},
       ""},
      {"a server that still fails the test",
       "[MailDNS]\r\nMailDNS0=nx.invalid (DISABLED)\r\nMailDNS1=bl.ravelin.test (DISABLED)\r\n",
       std::chrono::minutes(10), 0,
       {"ravelin: nx.invalid: still disabled: no answer to the server test",
        "ravelin: bl.ravelin.test: enabled again: disabled for DisableTime, it answered the server test"},
       "spam\t1.00\theader\t192.0.2.7 in bl.ravelin.test"},
  };
  for (const Case& c : cases) {
    Settings("PrimaryDNS=" + dns + "\r\nAutoDisableServers=1\r\nDisableTime=5\r\nTimeoutInterval=2000\r\n", c.lists);
    age(c.age);
    const Outcome run = Check("--no-summary " + Quoted(mail));
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.rawErr;
    ASSERT_GE(run.err.size(), c.said.size()) << c.what << "\n" << run.rawErr;
    EXPECT_EQ(std::vector<std::string>(run.err.begin(), run.err.begin() + static_cast<long>(c.said.size())), c.said)
        << c.what << "\n" << run.rawErr;
    if (*c.record) {
      ASSERT_EQ(run.out.size(), 1u) << c.what;
      EXPECT_EQ(run.out[0].rfind(c.record, 0), 0u) << c.what << ": " << run.out[0];
      EXPECT_NE(ReadText(ini).find("=bl.ravelin.test\r\n"), std::string::npos) << ReadText(ini);
    } else {
      EXPECT_TRUE(run.out.empty()) << c.what;
      EXPECT_NE(ReadText(ini).find("bl.ravelin.test (DISABLED)"), std::string::npos) << c.what;
    }
  }
}

// The plug-in's own files: a plugins folder it cannot write (as for a
// Windows user with the mail filter under Program Files) and statistics it
// cannot write. The verdicts are given; the failures are warned and
// counted, exit 69.
TEST_F(CliFailures, FilesThePlugInCannotWriteAreWarnedCountedAndExit69) {
  const std::string mail = Write("m.eml", Mail("plain"));
  // A folder the plug-in cannot write: the superuser writes anywhere, so
  // the command then runs as nobody.
  const bool asRoot = ::geteuid() == 0;
  if (asRoot && std::system("setpriv --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "setpriv(1) is missing";
  const std::string as = testlib::UnprivilegedCommandPrefix();
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(Path("home"), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                                    fs::perms::group_read | fs::perms::group_exec);
  const auto readOnly = [&](bool on) {
    fs::permissions(Path("home/plugins"), on ? fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                                   fs::perms::group_exec | fs::perms::others_read |
                                                   fs::perms::others_exec
                                             : fs::perms::all);
  };
  struct Case {
    const char* what;
    std::string main;
    std::string warning;
    const char* key;
    const char* file;  // named in the warning
  } cases[] = {
      // The settings as the plug-in writes them differ from these: it
      // writes after the message.
      {"settings", "PrimaryDNS=127.0.0.1:1\r\n",
       "ravelin: warning: the plug-in cannot write its settings: cannot write "
       "Sconce.ini or a list file in " +
           Path("home/plugins"),
       "settings_write_errors", "home/plugins"},
      {"filter log", "PrimaryDNS=127.0.0.1:1\r\nLogging=1\r\n",
       "ravelin: warning: the plug-in cannot write its filter log: ", "log_write_errors", "home/plugins/Sconce2.log"},
  };
  for (const Case& c : cases) {
    readOnly(false);
    Settings(c.main);
    readOnly(true);
    const Outcome run = Command(as + Quoted(tool_) + " check --json --home " + Quoted(home_) + " " + Quoted(mail));
    readOnly(false);
    EXPECT_EQ(run.status, 69) << c.what << "\n" << run.rawErr;
    EXPECT_EQ(CountContaining(run.err, c.warning), 1u) << c.what << "\n" << run.rawErr;
    EXPECT_NE(LineContaining(run.err, c.warning).find(Path(c.file)), std::string::npos) << c.what << ": names the file";
    EXPECT_GE(SummaryCount(run, c.key), 1) << c.what;
    EXPECT_GE(SummaryCount(run, "file_errors"), 1) << c.what;
  }

  // Statistics that cannot be written (a folder where Sconce.stats goes).
  Settings("PrimaryDNS=127.0.0.1:1\r\nSaveStats=1\r\nAutoPerf=1\r\n");
  fs::create_directories(Path("home/plugins/Sconce.stats"));
  const Outcome run = Check("--json " + Quoted(mail));
  EXPECT_EQ(run.status, 69) << run.rawErr;
  EXPECT_EQ(CountContaining(run.err, "ravelin: warning: the plug-in cannot write its statistics: "), 1u) << run.rawErr;
  EXPECT_NE(LineContaining(run.err, "ravelin: warning: the plug-in cannot write its statistics: ")
                .find(Path("home/plugins/Sconce.stats")),
            std::string::npos)
      << run.rawErr;
  EXPECT_GE(SummaryCount(run, "statistics_write_errors"), 1);
}

}  // namespace

#endif
