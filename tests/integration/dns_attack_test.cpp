// Attacks that need a network of their own: each test runs in a child
// process in a network namespace it makes (its loopback only), so that it
// can read the socket table and hold every free port without touching the
// machine's. Skipped with a message where namespaces cannot be made (not
// root, or no kernel support).
//
// - An attacker on the same machine reads each query's port from the socket
//   table (/proc/net/udp) the moment it is sent and floods forged "listed"
//   replies with every identifier while the server's answer is delayed by
//   25 ms. With the identifier the only secret, 712 of 1 000 look-ups took
//   the forgery.
// - No free local port: the send got EAGAIN, and the look-up spun at 100 %
//   CPU with no deadline.
// - A truncated reply without records read as "not listed".
// - A DNS server on a network without a route: the socket error's line break
//   split the filter log's line.
#include <gtest/gtest.h>

#if defined(__linux__)

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dns/DnsMessage.h"
#include "dns/IdDNSResolver.h"
#include "dns/QueryBatch.h"
#include "dns/QueryOutcome.h"
#include "platform/Clock.h"
#include "platform/UdpClient.h"
#include "tests/testlib/DnsResponder.h"
#include "tests/testlib/SocketTable.h"
#include "tests/unit/engine_TestSupport.h"

namespace {

using testlib::DnsResponder;
using testlib::ReplyBuilder;

// Runs body in a child in a new network namespace with its loopback up;
// body's text goes back through a pipe ("skip: ..." when the namespace
// cannot be made). Returns it.
std::string InNamespace(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "skip: no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string text;
    if (::unshare(CLONE_NEWNET) != 0) {
      text = std::string("skip: cannot make a network namespace (") + std::strerror(errno) + ")";
    } else {
      const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
      ifreq request{};
      std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
      request.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
      if (s < 0 || ::ioctl(s, SIOCSIFFLAGS, &request) != 0)
        text = "skip: cannot bring the namespace's loopback up";
      else
        text = body();
      if (s >= 0) ::close(s);
    }
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (text.empty()) return "child failed";
  return text;
}

// The body's text is "ok" (or begins "ok: " with figures to show).
#define RUN_IN_NAMESPACE(...)                                              \
  do {                                                                     \
    const std::string result = InNamespace(__VA_ARGS__);                   \
    if (result.rfind("skip: ", 0) == 0) GTEST_SKIP() << result;            \
    EXPECT_TRUE(result == "ok" || result.rfind("ok: ", 0) == 0) << result; \
    if (result.rfind("ok: ", 0) == 0) std::printf("[ figures  ] %s\n", result.c_str() + 4); \
  } while (0)

constexpr const char* kName = "2.0.2.192.bl.example";  // not listed: the server answers a name error

// The attacker: watches the socket table and, for every new port of a
// query, sends forged "listed" replies with every identifier in random
// order from the server's own address and port, until the port is gone.
class Attacker {
 public:
  explicit Attacker(DnsResponder& server) : server_(server) {
    size_t questionLength = 0;
    question_ = dns::BuildQueryMessage(0, dns::kRecursionDesired, {dns::qtA}, kName, questionLength);
    thread_ = std::thread([this] { Run(); });
  }
  ~Attacker() {
    stop_ = true;
    thread_.join();
  }
  uint64_t Sent() const { return sent_; }

 private:
  void Run() {
    std::mt19937 random(20270101);
    std::vector<uint16_t> ids(65536);
    std::iota(ids.begin(), ids.end(), 0);
    std::set<uint16_t> attacked;
    while (!stop_) {
      for (uint16_t port : testlib::OwnUdpPorts()) {
        if (port == server_.Port() || port == server_.OtherPort() || !attacked.insert(port).second) continue;
        std::shuffle(ids.begin(), ids.end(), random);
        for (size_t k = 0; k < ids.size() && !stop_; ++k) {
          try {
            server_.Inject({platform::kLoopbackAddress, port}, ReplyBuilder(question_).Id(ids[k]).A(0x7F000002).Bytes());
          } catch (...) {
          }
          ++sent_;
          // Now and then: is the query still open?
          if (k % 256 == 255) {
            const std::vector<uint16_t> now = testlib::OwnUdpPorts();
            if (std::find(now.begin(), now.end(), port) == now.end()) break;
          }
        }
      }
    }
  }
  DnsResponder& server_;
  std::string question_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sent_{0};
  std::thread thread_;
};

// The lone resolver asking server for A records, waiting timeoutMs.
void AimAt(dns::TIdDNSResolver& resolver, const DnsResponder& server, int timeoutMs) {
  resolver.Host = "127.0.0.1";
  resolver.Port = server.Port();
  resolver.QueryRecords = {dns::qtA};
  resolver.ReceiveTimeout = timeoutMs;
}

bool Forged(const dns::QueryOutcome& outcome) {
  for (const dns::TARecord* a : outcome.AnswerAddresses(kName))
    if (a->IPAddress == "127.0.0.2") return true;
  return false;
}

TEST(NamespaceAttack, AnObserverOfTheSocketTableLandsNoForgery) {
  // Each look-up the attacker misses waits for the delayed answer: 10 000
  // per mode take some minutes (RAVELIN_ATTACK_LOOKUPS=10000 runs them;
  // see the report's figures), the suite runs 1 000.
  const char* wanted = std::getenv("RAVELIN_ATTACK_LOOKUPS");
  const int kLookups = wanted && std::atoi(wanted) > 0 ? std::atoi(wanted) : 1000;
  for (const bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "parallel" : "sequential");
    RUN_IN_NAMESPACE([&]() -> std::string {
      // The honest answer comes 25 ms late: time enough for the flood.
      DnsResponder server([](const DnsResponder::Query& q) {
        return std::vector<DnsResponder::Datagram>{{ReplyBuilder(q.bytes).RCode(3).Bytes(), false, 25}};
      });
      int forged = 0, failed = 0;
      {
        Attacker attacker(server);
        dns::TIdDNSResolver resolver;
        AimAt(resolver, server, 2000);
        for (int i = 0; i < kLookups; ++i) {
          const dns::QueryOutcome outcome =
              parallel ? std::move(dns::ResolveBatch("127.0.0.1", server.Port(), {{kName, dns::qtA}}, 2000)[0])
                       : resolver.Ask(kName);
          forged += Forged(outcome);
          failed += outcome.Status != dns::QueryStatus::NameError;
        }
        if (attacker.Sent() < static_cast<uint64_t>(kLookups)) return "the attacker sent too little";
      }
      const std::string figures = std::string(parallel ? "parallel" : "sequential") + ": " + std::to_string(forged) +
                                  " forged listings, " + std::to_string(failed) + " failed look-ups in " +
                                  std::to_string(kLookups);
      // At most one in 10 000 (none in fewer).
      return forged * 10000 <= kLookups ? "ok: " + figures : figures;
    });
  }
}

TEST(NamespaceAttack, WithoutAFreePortAQueryFailsWithinItsTime) {
  RUN_IN_NAMESPACE([]() -> std::string {
    DnsResponder server(
        [](const DnsResponder::Query& q) { return DnsResponder::Answer(ReplyBuilder(q.bytes).RCode(3).Bytes()); });
    // The namespace's ephemeral range is two ports, both held.
    const int range = ::open("/proc/sys/net/ipv4/ip_local_port_range", O_WRONLY);
    if (range < 0 || ::write(range, "40000 40001", 11) != 11) return "skip: cannot narrow the port range";
    ::close(range);
    platform::UdpSocket held[2];
    held[0].Open(0, 40000);
    held[1].Open(0, 40001);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const int64_t start = platform::MonotonicMilliseconds();
    dns::TIdDNSResolver resolver;
    AimAt(resolver, server, 1000);
    const dns::QueryOutcome lone = resolver.Ask(kName);
    const auto batch = dns::ResolveBatch("127.0.0.1", server.Port(), {{kName, dns::qtA}, {"x.bl.example", dns::qtA}}, 1000);
    const int64_t elapsed = platform::MonotonicMilliseconds() - start;
    ::getrusage(RUSAGE_SELF, &after);
    const double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) + (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                       ((after.ru_utime.tv_usec - before.ru_utime.tv_usec) + (after.ru_stime.tv_usec - before.ru_stime.tv_usec)) / 1e6;
    for (const dns::QueryOutcome* o : {&lone, &batch[0], &batch[1]})
      if (o->Status != dns::QueryStatus::Unreachable || o->Error.find("no free local port") == std::string::npos ||
          o->Error.find_first_of("\r\n") != std::string::npos)
        return "not failed as out of ports in one line: " + std::string(dns::StatusName(o->Status)) + " " + o->Error;
    if (elapsed > 2 * 1000 + 500) return "waited " + std::to_string(elapsed) + " ms";
    // Each retry costs the system a search of the port range: about a third
    // of a second of system time over the whole wait on an idle machine, half
    // a second under load or ASan. A retry without its pause burns the wait.
    if (cpu * 1000 > elapsed / 2.0)
      return "spun: " + std::to_string(cpu) + " s of CPU in " + std::to_string(elapsed) + " ms";
    return std::string("ok");
  });
}

TEST(NamespaceNetwork, ADnsServerWithoutARouteFailsInOneLogLineInBothModes) {
  // The namespace has its loopback only: a query to any other address fails
  // at once with the system's "network is unreachable", a socket error
  // whose text holds a line break that once split the filter log's line.
  RUN_IN_NAMESPACE([]() -> std::string {
    std::string problems;
    for (const bool parallel : {false, true}) {
      enginetest::PluginsFolder folder;
      folder.Write("Sconce.ini", std::string("[Main]\r\nLogging=1\r\nTimeoutInterval=1000\r\n") +
                                     "PrimaryDNS=192.0.2.1\r\nParallelLookups=" + (parallel ? "1" : "0") +
                                     "\r\n[MailDNS]\r\nMailDNS0=bl.example\r\n");
      engine::TRavelin filter;
      if (parallel) {
        filter.BeginLookupStage();
        filter.PrefetchLookups({"7.2.0.192"}, engine::kIpServerList);
      }
      filter.LookupItem("7.2.0.192", engine::kIpServerList);
      if (parallel) filter.EndLookupStage();
      const std::vector<std::string> lines = enginetest::CrLfLines(folder.Read("Sconce2.log"));
      const std::vector<std::string> want = {
          "DNS SERVER UNREACHABLE: 7.2.0.192.bl.example (Socket Error # 10051 Network is unreachable.)"};
      if (lines != want)
        problems += std::string(parallel ? " parallel: [" : " one by one: [") + folder.Read("Sconce2.log") + "]";
    }
    return problems.empty() ? std::string("ok") : "the filter log reads" + problems;
  });
}

TEST(TruncatedReply, WithoutRecordsItIsAFailureAndAListingInOneCounts) {
  const std::string result = []() -> std::string {
    DnsResponder server([](const DnsResponder::Query& q) {
      std::string reply = q.bytes.find("\x01" "7\x01" "2") != std::string::npos ? ReplyBuilder(q.bytes).A(0x7F000002).Bytes()
                                                                                 : ReplyBuilder(q.bytes).Bytes();
      reply[2] = static_cast<char>(reply[2] | 0x02);  // TC
      return DnsResponder::Answer(reply);
    });
    dns::TIdDNSResolver resolver;
    AimAt(resolver, server, 1000);
    const dns::QueryOutcome empty = resolver.Ask(kName);
    const auto batch = dns::ResolveBatch("127.0.0.1", server.Port(), {{kName, dns::qtA}, {"7.2.0.192.bl.example", dns::qtA}}, 1000);
    for (const dns::QueryOutcome* o : {&empty, &batch[0]})
      if (o->Status != dns::QueryStatus::Malformed || o->Error != dns::TruncatedReplyText())
        return "a truncated reply without records: " + std::string(dns::StatusName(o->Status)) + " " + o->Error;
    if (batch[1].AnswerAddresses("7.2.0.192.bl.example").empty()) return "the listing of a truncated reply was lost";
    return std::string("ok");
  }();
  EXPECT_EQ(result, "ok");
}

}  // namespace

#endif  // __linux__
