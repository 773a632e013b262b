#pragma once
// A DNS relay on 127.0.0.1 in front of another server (the test rbldnsd),
// for tests that need one blacklist zone to go silent while the others
// answer:
//
//   testlib::DnsRelay relay(testlib::TestDnsServer(), {"silent.ravelin.test"});
//   filter.PrimaryDNS = relay.Address();
//
// Every query is forwarded with an identifier of the relay's own (so that
// queries of many askers never collide upstream) and the answer goes back
// to its asker with the asker's identifier; a query for a name under a
// dropped zone gets no answer. One thread reads both sockets as fast as
// datagrams come, so a burst of queries is not lost in the socket's buffer.
// Works natively and under Wine (only the platform UDP layer is used).
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/UdpClient.h"

namespace testlib {

class DnsRelay {
 public:
  // upstream: "a.b.c.d:port". Throws platform::SocketError.
  DnsRelay(const std::string& upstream, std::vector<std::string> droppedZones = {});
  ~DnsRelay();
  DnsRelay(const DnsRelay&) = delete;
  DnsRelay& operator=(const DnsRelay&) = delete;

  // "127.0.0.1:PORT"
  std::string Address() const;
  // The question names of the queries received so far, in order (dropped
  // ones included).
  std::vector<std::string> Names() const;

  // The dotted question name of a query (empty when it cannot be read).
  static std::string QuestionName(const std::string& query);

 private:
  struct Asker {
    platform::UdpEndpoint from;
    char id[2];
  };
  void Run();
  void FromAskers();
  void FromUpstream();
  bool Dropped(const std::string& name) const;

  std::vector<std::string> dropped_;
  platform::UdpEndpoint upstream_;
  platform::UdpSocket askers_;  // faces the askers
  platform::UdpSocket upstreamSocket_;
  uint16_t port_ = 0;
  uint16_t nextId_ = 1;
  std::map<uint16_t, Asker> waiting_;  // by the relay's identifier
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
  std::thread thread_;
};

}  // namespace testlib
