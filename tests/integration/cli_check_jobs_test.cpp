// `ravelin check --jobs N` fetches the answers of the next messages ahead and
// replays them to the plug-in, which still checks the messages one after the
// other: what the user sees must be what `--jobs 1` gives. Both runs go
// against the test rbldnsd behind a relay that delays every datagram (as a
// network does) and drops the queries of one list (a list that times out),
// with a list that refuses every query, in both look-up modes; the records,
// the diagnostics, the summary's counts, the filter log (its time stamps
// masked), the statistics and the exit status are compared.
// POSIX only: the checker is built natively.
#if !defined(_WIN32)

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>

#include "bench/DelayRelay.h"
#include "tests/integration/cli_Support.h"
#include "tests/testlib/DnsRelay.h"
#include "tests/testlib/TestPaths.h"

namespace {

using namespace clitest;

// A message with the relay of its Received field and, when given, a link.
std::string Message(int n, const std::string& relay, const std::string& link) {
  std::string text = "Received: from r" + std::to_string(n) + ".example ([" + relay + "]) by mx.example.org id " +
                     std::to_string(n) + "\nFrom: a@example.org\nTo: b@example.net\nSubject: message " +
                     std::to_string(n) + "\n\nHello " + std::to_string(n) + ".\n";
  if (!link.empty()) text += "See " + link + " today.\n";
  return text;
}

// Everything a run shows, with what differs from run to run anyway (time
// stamps, the run's speed) masked.
struct Seen {
  int status = -1;
  std::vector<std::string> out, err;
  std::string log, stats;
};

std::string MaskStamps(const std::string& text) {
  static const std::regex stamp(R"([0-9]{1,4}[./-][0-9]{1,2}[./-][0-9]{1,4} [0-9]{1,2}:[0-9]{2}(:[0-9]{2})?( [AP]M)?)");
  return std::regex_replace(text, stamp, "<date>");
}

class CliCheckJobs : public CliCheck {
 protected:
  Seen Run(const std::string& jobs, const std::vector<std::string>& paths) {
    const fs::path plugins = fs::path(home_) / "plugins";
    for (const char* file : {"Sconce2.log", "Sconce.stats", "Sconce.cache"}) fs::remove(plugins / file);
    std::string arguments = "--json --jobs " + jobs;
    for (const std::string& path : paths) arguments += " " + Quoted(path);
    const Outcome run = Check(arguments);
    Seen seen;
    seen.status = run.status;
    for (const std::string& line : run.out)
      // The summary's time and speed are the run's own.
      seen.out.push_back(std::regex_replace(line, std::regex(R"re("(seconds|messages_per_second)":[0-9.e+-]+)re"),
                                            "\"$1\":0"));
    seen.err = run.err;
    seen.log = MaskStamps(ReadText((plugins / "Sconce2.log").string()));
    seen.stats = MaskStamps(ReadText((plugins / "Sconce.stats").string()));
    return seen;
  }

  // Relays listed by the first list, by the second, by none (then the
  // refusing list answers), and a listing code that is no listing; links
  // listed by the first domain list. One message links to a domain that no
  // list lists, so that the list that never answers is asked (each such
  // question waits a whole time-out). Also a folder with a file that is
  // not mail.
  std::vector<std::string> WriteMail() {
    const char* relays[] = {"192.0.2.7", "198.51.100.45", "192.0.2.99", "203.0.113.10", "198.51.100.23"};
    const char* links[] = {"", "http://spam-shop.example/buy", "", "https://www.bestpills.example/", ""};
    std::string box;
    for (int n = 1; n <= 30; ++n)
      box += std::string(kFromLine) + "\n" + Message(n, relays[n % 5], links[(n / 5) % 5]) + "\n";
    const std::string mbox = Write("mail/box.mbox", box);
    Write("mail/folder/a.eml", Message(31, "192.0.2.99", "http://unlisted.example.net/"));
    Write("mail/folder/b.txt", "not mail at all\n");
    Write("mail/folder/c.eml", Message(32, "192.0.2.99", ""));
    return {mbox, Path("mail/folder")};
  }

  // Runs --jobs 1 and --jobs 8 in both look-up modes with the settings of
  // section Main and the lists given; expects the same of both; returns the
  // runs of --jobs 1 (in the modes' order) and the longest --jobs 8 took.
  std::vector<Seen> Compare(const std::string& main, const std::string& lists, const std::vector<std::string>& paths,
                            std::chrono::duration<double>& longestAhead) {
    std::vector<Seen> ones;
    longestAhead = {};
    for (const char* parallel : {"0", "1"}) {
      Write("home/plugins/Sconce.ini", "[Main]\r\n" + main + "Logging=1\r\nSaveStats=1\r\nCacheBlacklistQueries=1\r\n" +
                                           "ParallelLookups=" + parallel + "\r\n" + lists);
      const Seen one = Run("1", paths);
      const auto start = std::chrono::steady_clock::now();
      const Seen ahead = Run("8", paths);
      longestAhead = std::max(longestAhead, std::chrono::duration<double>(std::chrono::steady_clock::now() - start));
      SCOPED_TRACE(std::string("ParallelLookups=") + parallel);
      EXPECT_EQ(ahead.status, one.status);
      EXPECT_EQ(ahead.out, one.out);
      EXPECT_EQ(ahead.err, one.err);
      EXPECT_EQ(ahead.log, one.log);
      EXPECT_EQ(ahead.stats, one.stats);
      ones.push_back(one);
    }
    return ones;
  }

  // The test rbldnsd as over a network: behind a relay that holds every
  // datagram 5 ms each way, and one that drops the queries of
  // silent.ravelin.test (a list that never answers). Its address, or blank
  // without a test DNS server.
  std::string Network() {
    const std::string dns = testlib::TestDnsServer();
    if (dns.empty()) return {};
    const size_t colon = dns.find(':');
    delay_ = std::make_unique<bench::DelayRelay>(
        platform::UdpEndpoint{platform::ResolveIPv4(dns.substr(0, colon)),
                              static_cast<uint16_t>(std::stoi(dns.substr(colon + 1)))},
        5);
    relay_ = std::make_unique<testlib::DnsRelay>(delay_->Address(), std::vector<std::string>{"silent.ravelin.test"});
    return relay_->Address();
  }
  std::unique_ptr<bench::DelayRelay> delay_;
  std::unique_ptr<testlib::DnsRelay> relay_;
};

TEST_F(CliCheckJobs, FetchingAheadShowsWhatOneAtATimeShows) {
  const std::string server = Network();
  if (server.empty()) GTEST_SKIP() << "no test DNS server";

  const std::vector<std::string> paths = WriteMail();
  std::chrono::duration<double> took;
  const std::vector<Seen> ones = Compare("PrimaryDNS=" + server + "\r\nTimeoutInterval=1000\r\n",
                                         "[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\nMailDNS1=bl2.ravelin.test\r\n"
                                         "MailDNS2=refusing.ravelin.test\r\n[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\n"
                                         "DomainDNS1=silent.ravelin.test\r\n",
                                         paths, took);
  for (const Seen& one : ones) {
    // The run met what it is meant to meet.
    EXPECT_EQ(one.status, 69);  // the refusals and the time-outs are failures
    ASSERT_EQ(one.out.size(), 34u);  // 33 records (one file is no mail) and the summary
    std::string joined;
    for (const std::string& line : one.out) joined += line + "\n";
    for (const char* part : {"\"by\":\"header\"", "\"by\":\"body\"", "look-up refused: refusing.ravelin.test",
                             "look-up timed out: example.net.silent.ravelin.test", "\"verdict\":\"error\""})
      EXPECT_NE(joined.find(part), std::string::npos) << part << "\n" << joined;
    EXPECT_NE(one.log.find("FOUND in bl.ravelin.test"), std::string::npos);
  }
}

// A list that never answers, after one that lists nearly every relay: one
// at a time the plug-in asks it only about the one relay the first list
// does not list (one time-out in the run). Fetching ahead asks it about
// every relay, and each of those fetches waits its time-out twice (the
// retry); the plug-in must not wait for them, only for what it asks itself.
TEST_F(CliCheckJobs, AListThatNeverAnswersCostsWhatItCostsOneAtATime) {
  const std::string server = Network();
  if (server.empty()) GTEST_SKIP() << "no test DNS server";
  std::string box;
  for (int n = 1; n <= 40; ++n)
    box += std::string(kFromLine) + "\n" + Message(n, n == 20 ? "192.0.2.99" : "192.0.2.7", "") + "\n";
  std::chrono::duration<double> took;
  // 40 fetches of two tries of three seconds each, eight at once: half a
  // minute; the plug-in itself waits three seconds once.
  const std::vector<Seen> ones = Compare("PrimaryDNS=" + server + "\r\nTimeoutInterval=3000\r\n",
                                         "[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\nMailDNS1=silent.ravelin.test\r\n",
                                         {Write("mail/box.mbox", box)}, took);
  EXPECT_LT(took.count(), 12) << "the plug-in waited for fetches it did not need";
  for (const Seen& one : ones) {
    EXPECT_EQ(one.status, 69);
    ASSERT_EQ(one.out.size(), 41u);
    EXPECT_NE(one.out[19].find("look-up timed out: 99.2.0.192.silent.ravelin.test"), std::string::npos) << one.out[19];
    EXPECT_NE(one.out[20].find("\"verdict\":\"spam\""), std::string::npos) << one.out[20];
  }
}

// Nothing listens at the DNS server's port: the plug-in's socket learns it
// at once from the system, which a replay cannot show, so the messages are
// checked against that port itself. Not a time-out per question (five
// seconds each, minutes for the run), but the refusal, at once.
TEST_F(CliCheckJobs, NothingListeningAtThePortShowsWhatOneAtATimeShows) {
  const std::vector<std::string> paths = WriteMail();
  std::chrono::duration<double> took;
  const std::vector<Seen> ones = Compare("PrimaryDNS=127.0.0.1:1\r\nTimeoutInterval=5000\r\n",
                                         "[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n[DomainDNS]\r\n"
                                         "DomainDNS0=dbl.ravelin.test\r\n",
                                         paths, took);
  EXPECT_LT(took.count(), 20) << "time-outs were waited for";
  for (const Seen& one : ones) {
    EXPECT_EQ(one.status, 69);
    std::string err;
    for (const std::string& line : one.err) err += line + "\n";
    EXPECT_NE(err.find("via 127.0.0.1:1: Connection refused: nothing answers at the DNS server's port"),
              std::string::npos)
        << err;
  }
}

// A home whose DNS server cannot be found: --jobs checks one message at a
// time, as without it, and says what the plug-in says.
TEST_F(CliCheckJobs, WithoutADnsServerToFetchFromTheRunIsOneAtATime) {
  Write("home/plugins/Sconce.ini",
        "[Main]\r\nPrimaryDNS=" + std::string(70, 'h') + ".invalid\r\n[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n");
  const std::string mail = Write("one.eml", Message(1, "192.0.2.7", ""));
  const Outcome one = Check("--jobs 1 " + Quoted(mail));
  const Outcome ahead = Check("--jobs 4 " + Quoted(mail));
  EXPECT_EQ(one.status, 69);
  EXPECT_EQ(ahead.status, one.status);
  EXPECT_EQ(ahead.out, one.out);
}

TEST_F(CliCheckJobs, JobsOutsideOneTo256IsAUsageError) {
  const std::string mail = Write("one.eml", Mail("x"));
  for (const char* jobs : {"257", "x", "-3", ""}) {
    const Outcome run = Check("--jobs '" + std::string(jobs) + "' " + Quoted(mail));
    EXPECT_EQ(run.status, 2) << jobs;
    EXPECT_NE(run.rawErr.find("--jobs needs a number from 1 to 256"), std::string::npos) << jobs << run.rawErr;
  }
}

}  // namespace

#endif
