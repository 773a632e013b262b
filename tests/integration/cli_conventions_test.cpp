// `ravelin check` follows the conventions of the spam tools people already
// script: "-" reads one message from standard input, -c gives the verdict
// as the exit status, standard output holds the records only, SIGINT and
// SIGTERM end a run cleanly, -r walks sub-folders, and files that are not
// mail (the JSON files beside the messages of the SpamAssassin corpus) are
// refused by a test stricter than "the first line looks like a field".
// POSIX only: the checker is built natively.
#if !defined(_WIN32)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/integration/cli_Support.h"

namespace {

using namespace clitest;

class CliConventions : public CliCheck {
 protected:
  // A home whose blacklists are the test rbldnsd's, so that spam is found.
  bool UseTestBlacklists() {
    const std::string dns = testlib::TestDnsServer();
    if (dns.empty()) return false;
    Write("home/plugins/Sconce.ini",
          "[Main]\r\nPrimaryDNS=" + dns + "\r\nTimeoutInterval=2000\r\n[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n");
    return true;
  }
  static std::string Relayed(const std::string& address, const std::string& subject) {
    return "Received: from relay.example.net (relay.example.net [" + address + "]) by mx.example.org id 1\n" +
           Mail(subject);
  }
};

TEST_F(CliConventions, StandardInputIsOneMessageAndMinusCGivesTheVerdict) {
  if (!UseTestBlacklists()) GTEST_SKIP() << "no test DNS server";
  const std::string spam = Write("spam.eml", Relayed("192.0.2.7", "listed"));
  const std::string ham = Write("ham.eml", Relayed("198.51.100.200", "not listed"));
  // As a delivery agent pipes it: with the mbox "From " line of its envelope.
  const std::string piped = Write("piped.eml", std::string(kFromLine) + "\n" + ReadText(spam));
  struct Case {
    std::string command;
    int status;
    std::vector<std::string> out;
  } cases[] = {
      {"check -c - < " + Quoted(spam), 1, {"spam\t1.00\theader\t192.0.2.7 in bl.ravelin.test\t-"}},
      {"check --exit-code - < " + Quoted(piped), 1, {"spam\t1.00\theader\t192.0.2.7 in bl.ravelin.test\t-"}},
      {"check -c - < " + Quoted(ham), 0, {Clean("-")}},
      {"check - < " + Quoted(spam), 0, {"spam\t1.00\theader\t192.0.2.7 in bl.ravelin.test\t-"}},
      // -c: any message that is spam.
      {"check -c " + Quoted(spam) + " " + Quoted(ham),
       1,
       {"spam\t1.00\theader\t192.0.2.7 in bl.ravelin.test\t" + spam, Clean(ham)}},
      {"check -c " + Quoted(Path("missing.eml")) + " " + Quoted(ham), 65, {Clean(ham)}},
      {"check -c - < /dev/null", 65, {}},
  };
  for (const Case& c : cases) {
    const Outcome run = Command(Quoted(tool_) + " check --home " + Quoted(home_) + c.command.substr(5));
    EXPECT_EQ(run.status, c.status) << c.command << "\n" << run.rawErr;
    EXPECT_EQ(run.out, c.out) << c.command;
  }
}

// Spam found is spam even when another look-up failed: -c says 1; without
// -c the failure decides (69).
TEST_F(CliConventions, SpamOutranksAFailedLookUpUnderMinusC) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "no test DNS server";
  // The test server refuses nx.invalid, which is no zone of its.
  Write("home/plugins/Sconce.ini", "[Main]\r\nPrimaryDNS=" + dns +
                                       "\r\nTimeoutInterval=2000\r\n[MailDNS]\r\n"
                                       "MailDNS0=nx.invalid\r\nMailDNS1=bl.ravelin.test\r\n");
  const std::string spam = Write("spam.eml", Relayed("192.0.2.7", "listed"));
  Outcome run = Check("-c " + Quoted(spam));
  EXPECT_EQ(run.status, 1) << run.rawErr;
  EXPECT_EQ(run.out, (std::vector<std::string>{"spam\t1.00\theader\t192.0.2.7 in bl.ravelin.test\t" + spam}));
  EXPECT_TRUE(HasLine(run.err, "look-up failures  1")) << run.rawErr;
  run = Check(Quoted(spam));
  EXPECT_EQ(run.status, 69);
}

TEST_F(CliConventions, StandardOutputHoldsOnlyTheRecords) {
  const std::string mail = Write("m.eml", Mail("m"));
  Outcome run = Check(Quoted(mail));
  EXPECT_EQ(run.out, (std::vector<std::string>{Clean(mail)}));
  EXPECT_TRUE(HasLine(run.err, "messages checked  1")) << run.rawErr;
  run = Check("--no-summary " + Quoted(mail));
  EXPECT_EQ(run.out, (std::vector<std::string>{Clean(mail)}));
  EXPECT_TRUE(run.err.empty()) << run.rawErr;
  run = Check("--json --no-summary " + Quoted(mail));
  ASSERT_EQ(run.out.size(), 1u);
  EXPECT_EQ(run.out[0].find("summary"), std::string::npos);
}

// A real signal in the middle of a run: the message in hand is finished
// without the look-up it waits for (unchecked: interrupted), every record
// so far is a whole line, the summary says it is partial, and the exit
// status is 128 + the signal.
TEST_F(CliConventions, SigintAndSigtermEndTheRunWithAPartialSummary) {
  // Every message waits a second for a DNS server that never answers.
  Write("home/plugins/Sconce.ini", "[Main]\r\nPrimaryDNS=" + SilentServer() +
                                       "\r\nTimeoutInterval=1000\r\n[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n");
  std::string box;
  for (int i = 0; i < 30; ++i)
    box += std::string(kFromLine) + "\n" + Relayed("192.0.2." + std::to_string(i + 1), "m" + std::to_string(i)) + "\n";
  const std::string mbox = Write("slow.mbox", box);
  for (const int signal : {SIGINT, SIGTERM}) {
    const std::string out = Path("signal-out.txt"), err = Path("signal-err.txt");
    const pid_t child = StartCheck(mbox, out, err);
    ASSERT_GE(child, 0);
    // Wait for the first record, then signal during the look-ups.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ReadText(out).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "not killed by the signal";
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    const std::string records = ReadText(out);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back(), '\n') << "no half line";
    const std::vector<std::string> lines = testlib::Lines(records);
    EXPECT_LT(lines.size(), 30u);
    // The messages before waited out their time-out; the one in hand, unless
    // the signal fell between two messages, was cut short.
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      const bool cut = line.rfind("unchecked\t0.00\t-\tcheck interrupted: the run was stopped before ", 0) == 0;
      EXPECT_TRUE(line.rfind("unchecked\t0.00\t-\tlook-up timed out: ", 0) == 0 || (cut && i + 1 == lines.size()))
          << line;
      EXPECT_NE(line.find("\t" + mbox + "#"), std::string::npos) << line;
    }
    const std::vector<std::string> errLines = testlib::Lines(ReadText(err));
    EXPECT_TRUE(HasLine(errLines, "interrupted: the messages after these were not checked")) << ReadText(err);
    EXPECT_TRUE(HasLine(errLines, "messages checked  " + std::to_string(lines.size()))) << ReadText(err);
  }
}

// On a terminal (script(1) gives it one) a look-up that has waited for more
// than a second shows on the progress bar, with the name and the server.
TEST_F(CliConventions, ALookUpWaitingLongerThanASecondShowsOnTheBar) {
  if (std::system("script --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is missing";
  struct Case {
    const char* main;  // one query at a time, or in parallel (the default)
    const char* waitingFor;
  } cases[] = {
      {"ParallelLookups=0\r\n", "7.2.0.192.bl.ravelin.test"},
      {"", "1 query (7.2.0.192.bl.ravelin.test)"},
  };
  for (const Case& c : cases) {
    Write("home/plugins/Sconce.ini", std::string("[Main]\r\n") + c.main + "PrimaryDNS=" + SilentServer() +
                                         "\r\nTimeoutInterval=2500\r\n[MailDNS]\r\n"
                                         "MailDNS0=bl.ravelin.test\r\n");
    const std::string mail = Write("slow.eml", Relayed("192.0.2.7", "slow"));
    const std::string inner =
        Quoted(tool_) + " check --home " + Quoted(home_) + " " + Quoted(mail) + " > " + Quoted(Path("tty-out.txt"));
    const Outcome tty = Command("script -qfec " + Quoted(inner) + " /dev/null");
    EXPECT_EQ(tty.status, 69) << tty.rawErr;
    const std::string screen = ReadText(dir_.File("out.txt"));
    const size_t wait = screen.find("waiting 1.");
    ASSERT_NE(wait, std::string::npos) << screen;
    const std::string shown = "waiting " + screen.substr(wait + 8, 3) + " s for " + c.waitingFor + " via " + SilentServer();
    EXPECT_EQ(screen.substr(wait, shown.size()), shown) << c.main;
    EXPECT_GT(screen.rfind("\r\033[K", screen.find("messages checked")), wait) << "erased before the summary";
  }
}

// A first Ctrl-C on a terminal says at once that the run stops after the
// message in hand, whose look-up is cut short; the records so far and the
// summary follow when that message is done.
TEST_F(CliConventions, AFirstCtrlCOnATerminalSaysTheRunStopsAfterTheMessageInHand) {
  if (std::system("script --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is missing";
  // A DNS server that never answers: a socket nobody reads.
  const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  Write("home/plugins/Sconce.ini", "[Main]\r\nPrimaryDNS=127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                                       "\r\nTimeoutInterval=3000\r\n[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n");
  std::string box;
  for (int i = 0; i < 3; ++i) box += std::string(kFromLine) + "\n" + Relayed("192.0.2.7", "m" + std::to_string(i)) + "\n";
  const std::string mbox = Write("slow.mbox", box);
  const std::string inner = Quoted(tool_) + " check --home " + Quoted(home_) + " " + Quoted(mbox) + " > " +
                            Quoted(Path("tty-out.txt")) + " & pid=$!; sleep 1; kill -INT $pid; wait $pid; echo status $?";
  const Outcome tty = Command("script -qfec " + Quoted(inner) + " /dev/null");
  ::close(silent);
  const std::string screen = ReadText(dir_.File("out.txt"));
  const size_t said = screen.find("ravelin: stopping after the message in hand (Ctrl-C again stops at once)");
  ASSERT_NE(said, std::string::npos) << screen;
  EXPECT_LT(said, screen.find("interrupted: the messages after these were not checked")) << screen;
  EXPECT_NE(screen.find("status 130"), std::string::npos) << screen;
  EXPECT_EQ(Lines(ReadText(Path("tty-out.txt"))).size(), 1u) << "the message in hand, then no more";

  // Standard error in a file: nothing is said at the signal.
  const Outcome file = Command(Quoted(tool_) + " check --home " + Quoted(home_) + " " + Quoted(mbox) +
                               " & pid=$!; sleep 1; kill -INT $pid; wait $pid");
  EXPECT_EQ(file.rawErr.find("stopping after"), std::string::npos) << file.rawErr;
}

// The run of a command on a terminal of its own (a pseudo-terminal whose
// foreground process group it is), standard output to a file: a Ctrl-C typed
// after ctrlCAfterMs reaches it as the terminal sends it.
struct TerminalRun {
  std::string screen;  // what it wrote to the terminal
  int status = -1;     // its exit status, or 128 + the signal that killed it
  std::chrono::milliseconds sinceCtrlC{0};
};

TerminalRun RunOnTerminalWithCtrlC(const std::vector<std::string>& argv, const std::string& out, int ctrlCAfterMs) {
  TerminalRun run;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) return run;
  if (child == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  const auto start = std::chrono::steady_clock::now();
  auto typed = start;
  bool sent = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    ::poll(&p, 1, 20);
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO: the terminal's last holder is gone
      run.screen.append(buffer, static_cast<size_t>(n));
    }
    const auto now = std::chrono::steady_clock::now();
    if (!sent && now - start >= std::chrono::milliseconds(ctrlCAfterMs)) {
      const char ctrlC = 0x03;  // the terminal's interrupt character
      sent = ::write(master, &ctrlC, 1) == 1;
      typed = now;
    }
    if (now - start > std::chrono::seconds(120)) ::kill(child, SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  run.sinceCtrlC = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - typed);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::close(master);
  return run;
}

// Ctrl-C while the plug-in waits for a DNS server that never answers (and
// the run's fetches ahead wait with it): the waits are cut short, so the run
// ends at once instead of after the 30 s time-out; the message in hand is
// unchecked, its reason saying that the check was interrupted, and the
// interruption is not the server's fault: it is neither disabled nor
// counted as a failed look-up, no hit or cache entry is made. The reason
// names the first list's query, which waited, not the second's, which was
// cut without being asked. Both look-up modes, one message at a time and
// fetching ahead.
TEST_F(CliConventions, CtrlCCutsAWaitingLookUpShortInEveryMode) {
  struct Case {
    const char* parallel;  // ParallelLookups
    const char* jobs;
  } cases[] = {{"0", "1"}, {"0", "4"}, {"1", "1"}, {"1", "4"}};
  const std::string server = SilentServer();
  std::string box;
  for (int i = 0; i < 3; ++i) box += std::string(kFromLine) + "\n" + Relayed("192.0.2.7", "m" + std::to_string(i)) + "\n";
  const std::string mbox = Write("slow.mbox", box);
  for (const Case& c : cases) {
    const std::string what = std::string("ParallelLookups=") + c.parallel + " --jobs " + c.jobs;
    fs::remove(Path("home/plugins/Sconce2.log"));
    fs::remove(Path("home/plugins/Sconce.stats"));
    Write("home/plugins/Sconce.ini", std::string("[Main]\r\nParallelLookups=") + c.parallel + "\r\nPrimaryDNS=" + server +
                                         "\r\nTimeoutInterval=30000\r\nAutoDisableServers=1\r\nSaveStats=1\r\n"
                                         "CacheBlacklistQueries=1\r\nLogging=1\r\n[MailDNS]\r\n"
                                         "MailDNS0=bl.ravelin.test\r\nMailDNS1=second.ravelin.test\r\n");
    const TerminalRun run = RunOnTerminalWithCtrlC(
        {tool_, "check", "--home", home_, "--jobs", c.jobs, mbox}, Path("tty-out.txt"), 1500);
    EXPECT_EQ(run.status, 130) << what << "\n" << run.screen;
    EXPECT_LT(run.sinceCtrlC, std::chrono::seconds(10)) << what << ": the look-up's 30 s were waited out";
    const size_t said = run.screen.find("ravelin: stopping after the message in hand (Ctrl-C again stops at once)");
    EXPECT_NE(said, std::string::npos) << what << "\n" << run.screen;
    const std::string cut = "check interrupted: the run was stopped before 7.2.0.192.bl.ravelin.test via " + server +
                            " was answered";
    EXPECT_EQ(Lines(ReadText(Path("tty-out.txt"))),
              (std::vector<std::string>{"unchecked\t0.00\t-\t" + cut + "\t" + mbox + "#1"}))
        << what;
    EXPECT_NE(run.screen.find("ravelin: " + mbox + "#1: " + cut), std::string::npos) << what << "\n" << run.screen;
    EXPECT_NE(run.screen.find("look-up failures  0"), std::string::npos) << what << "\n" << run.screen;
    EXPECT_EQ(run.screen.find("time out"), std::string::npos) << what << "\n" << run.screen;

    const std::string ini = ReadText(Path("home/plugins/Sconce.ini"));
    EXPECT_NE(ini.find("MailDNS0=bl.ravelin.test\r\n"), std::string::npos) << what << ": disabled?\n" << ini;
    EXPECT_EQ(ini.find("DISABLED"), std::string::npos) << what << "\n" << ini;
    const std::string log = ReadText(Path("home/plugins/Sconce2.log"));
    for (const char* zone : {"bl.ravelin.test", "second.ravelin.test"})
      EXPECT_NE(log.find(std::string("DNS QUERY INTERRUPTED: 7.2.0.192.") + zone + "\r\n"), std::string::npos)
          << what << "\n" << log;
    for (const char* never : {"DISABLED", "TIMED OUT", "UNREACHABLE", "to DNS cache", "Not listed"})
      EXPECT_EQ(log.find(never), std::string::npos) << what << ": " << never << "\n" << log;
    // Lines "server=count": no count above zero.
    for (const std::string& line : Lines(ReadText(Path("home/plugins/Sconce.stats")))) {
      const size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      EXPECT_EQ(line.find_first_not_of('0', equals + 1), std::string::npos) << what << ": a hit counted: " << line;
    }
  }
}

// A message both interrupted and cut by MaxLookupItems (the second domain
// of its body was never to be asked): its record says that it was
// interrupted, not that the limit was reached, which the log still says.
TEST_F(CliConventions, AnInterruptedCheckSaysSoAlsoWhereTheLookUpLimitCutIt) {
  const std::string server = SilentServer();
  Write("home/plugins/Sconce.ini", "[Main]\r\nPrimaryDNS=" + server +
                                       "\r\nTimeoutInterval=30000\r\nMaxLookupItems=1\r\nLogging=1\r\n"
                                       "[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\n");
  const std::string mail =
      Write("links.eml", "From: a@example.org\nSubject: links\n\nSee http://one-offer.example/ and "
                         "http://two-offer.example/\n");
  const TerminalRun run = RunOnTerminalWithCtrlC({tool_, "check", "--home", home_, mail}, Path("tty-out.txt"), 1500);
  EXPECT_EQ(run.status, 130) << run.screen;
  EXPECT_LT(run.sinceCtrlC, std::chrono::seconds(10));
  EXPECT_EQ(Lines(ReadText(Path("tty-out.txt"))),
            (std::vector<std::string>{"unchecked\t0.00\t-\tcheck interrupted: the run was stopped before "
                                      "one-offer.example.dbl.ravelin.test via " +
                                      server + " was answered\t" + mail}))
      << run.screen;
  EXPECT_NE(ReadText(Path("home/plugins/Sconce2.log")).find("Look-up limit reached: 1 items not checked"),
            std::string::npos);
}

TEST_F(CliConventions, RecursiveWalksSubFoldersAndAnEmptyFolderIsAWarning) {
  Write("tree/b", Mail("b"));
  Write("tree/a/10", Mail("a10"));
  Write("tree/a/2", Mail("a2"));
  Write("tree/a/Maildir/cur/1.M1.host:2,S", Mail("maildir"));
  Write("tree/a/Maildir/tmp/2.M2.host", Mail("tmp"));
  // Maildir++ folders: Maildirs at the Maildir's top named with a leading
  // "."; a dot folder that is no Maildir stays hidden.
  Write("tree/a/Maildir/.Spam/cur/3.M3.host:2,S", Mail("spam folder"));
  Write("tree/a/Maildir/.Archive.2020/new/4.M4.host", Mail("archive"));
  Write("tree/a/Maildir/.Spam/maildirfolder", "");
  Write("tree/a/Maildir/.notes/5", Mail("notes"));
  Write("tree/.hidden/c", Mail("hidden"));
  fs::create_directories(Path("empty"));
  Write("notmail/notes.txt", "just notes\n");

  Outcome run = Check("-r " + Quoted(Path("tree")));
  EXPECT_EQ(run.status, 0) << run.rawErr;
  EXPECT_EQ(run.out, (std::vector<std::string>{Clean(Path("tree/b")), Clean(Path("tree/a/2")), Clean(Path("tree/a/10")),
                                               Clean(Path("tree/a/Maildir/cur/1.M1.host:2,S")),
                                               Clean(Path("tree/a/Maildir/.Archive.2020/new/4.M4.host")),
                                               Clean(Path("tree/a/Maildir/.Spam/cur/3.M3.host:2,S"))}));
  EXPECT_TRUE(Diagnostics(run).empty()) << run.rawErr;
  // Without -r only the folder's own files; a Maildir named as such says
  // which of its folders were left out.
  run = Check(Quoted(Path("tree")));
  EXPECT_EQ(run.out, (std::vector<std::string>{Clean(Path("tree/b"))}));
  run = Check(Quoted(Path("tree/a/Maildir")));
  EXPECT_EQ(run.out, (std::vector<std::string>{Clean(Path("tree/a/Maildir/cur/1.M1.host:2,S"))}));
  EXPECT_EQ(Diagnostics(run), (std::vector<std::string>{"ravelin: warning: 2 Maildir++ folders left out (-r reads them): " +
                                                        Path("tree/a/Maildir/.Archive.2020") + ", " +
                                                        Path("tree/a/Maildir/.Spam")}));

  run = Check("-cr " + Quoted(Path("empty")) + " " + Quoted(Path("notmail")) + " " + Quoted(Path("tree/b")));
  EXPECT_EQ(Diagnostics(run),
            (std::vector<std::string>{
                "ravelin: " + Path("notmail/notes.txt") + ": not a mail message (the first line is not a header field)",
                "ravelin: warning: " + Path("empty") + ": no message in this folder",
                "ravelin: warning: " + Path("notmail") + ": no message in this folder",
            }));
  EXPECT_EQ(run.out, (std::vector<std::string>{Clean(Path("tree/b"))}));
}

// The SpamAssassin corpus of the npm registry keeps a JSON file beside each
// message; its first line reads as a field name and ":" ({"id":...). Only
// the messages are checked. Real files of the corpus when the benchmarks
// fetched it into the build tree, else files of the same shape.
TEST_F(CliConventions, TheCorpusJsonFilesAreNotMail) {
  const std::string corpus = testlib::BuildFile("corpus/package/data/easy-ham-1");
  std::string folder = Path("corpus");
  if (fs::is_directory(corpus)) {
    int copied = 0;
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(corpus)) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    for (const fs::path& name : names)
      if (copied < 20 &&
          fs::copy_file(name, fs::path(Path("corpus")) / name.filename(), fs::copy_options::skip_existing))
        ++copied;
  }
  if (!fs::is_directory(folder)) {
    const std::string message =
        "From ilug-admin@linux.ie  Tue Aug  6 11:52:20 2002\nReturn-Path: <ilug-admin@linux.ie>\n"
        "Received: from localhost (localhost [127.0.0.1])\n\tby phobos.labs.example id 1\n"
        "From: someone@example.org\nSubject: corpus\n\nHello.\n";
    Write("corpus/00001.7c53336b37003a9286aba55d2945844c.txt", message.substr(message.find('\n') + 1));
    Write("corpus/00001.7c53336b37003a9286aba55d2945844c.json",
          "{\"id\":\"00001\",\"group\":\"easy-ham-1\",\"checksum\":{\"type\":\"MD5\",\"value\":"
          "\"7c53336b37003a9286aba55d2945844c\"},\"text\":\"Return-Path: <ilug-admin@linux.ie>\\nReceived: from "
          "localhost\\nFrom: someone@example.org\\n\\nHello.\\n\"}");
  }
  const Outcome run = Check("--json " + Quoted(folder));
  size_t json = 0, refused = 0, checked = 0;
  for (const auto& entry : fs::directory_iterator(folder)) json += entry.path().extension() == ".json" ? 1 : 0;
  for (const std::string& line : Diagnostics(run)) {
    EXPECT_NE(
        line.find(".json: not a mail message (no field that mail carries (From, Date, Received, ...) in its header)"),
        std::string::npos)
        << line;
    ++refused;
  }
  for (const std::string& line : run.out) checked += line.find(".txt\",") != std::string::npos ? 1 : 0;
  EXPECT_GT(json, 0u);
  EXPECT_EQ(refused, json);
  EXPECT_EQ(checked, json) << "each message beside its JSON file is checked";
}

}  // namespace

#endif
