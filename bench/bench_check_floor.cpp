// The floor of bench_check.sh: the same DNS questions that `ravelin check`
// sent, asked again one after the other on one open UDP socket with no work
// between them, so that the checker's time can be set against the bare round
// trips. A plain timing program (not a Google Benchmark): one pass, timed
// as a whole, in the same run as the checker.
//
// Usage: bench_check_floor HOST:PORT NAMES_FILE
//   NAMES_FILE: one query name per line (type A is asked for each).
// Prints "round_trips=N lost=L seconds=S".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dns/DnsMessage.h"
#include "dns/DnsRecords.h"
#include "platform/UdpClient.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_check_floor HOST:PORT NAMES_FILE\n");
    return 2;
  }
  const std::string server = argv[1];
  const size_t colon = server.rfind(':');
  if (colon == std::string::npos) {
    std::fprintf(stderr, "bench_check_floor: HOST:PORT expected, not %s\n", argv[1]);
    return 2;
  }
  std::vector<std::string> queries;
  {
    std::ifstream in(argv[2]);
    if (!in) {
      std::fprintf(stderr, "bench_check_floor: cannot read %s\n", argv[2]);
      return 2;
    }
    std::string name;
    uint16_t id = 1;
    while (std::getline(in, name)) {
      if (name.empty()) continue;
      size_t questionLength = 0;
      // Built before the clock starts: the checker's own query building is
      // part of what it is measured against.
      queries.push_back(dns::BuildQueryMessage(id++, dns::kRecursionDesired, {dns::qtA}, name, questionLength));
    }
  }
  try {
    platform::UdpSocket socket;
    socket.Open();
    const platform::UdpEndpoint to{platform::ResolveIPv4(server.substr(0, colon)),
                                   static_cast<uint16_t>(std::atoi(server.c_str() + colon + 1))};
    std::string reply;
    platform::UdpEndpoint from;
    size_t lost = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& query : queries) {
      socket.SendTo(to, query);
      if (!socket.ReceiveFrom(2000, reply, from)) ++lost;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("round_trips=%zu lost=%zu seconds=%.6f\n", queries.size(), lost, seconds);
    return lost ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_check_floor: %s\n", e.what());
    return 1;
  }
}
