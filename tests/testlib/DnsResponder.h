#pragma once
// A tiny DNS server on 127.0.0.1 for tests that need crafted replies.
//
//   testlib::DnsResponder server([](const testlib::DnsResponder::Query& q) {
//     return testlib::DnsResponder::Answer(testlib::ReplyBuilder(q.bytes).A(0x7F000002).Bytes());
//   });
//   resolver.Host = "127.0.0.1";
//   resolver.Port = server.Port();
//
// A thread receives each datagram, hands it to the handler and sends what
// the handler returns, in order: nothing (never answer), one datagram, two
// (answer twice), datagrams sent from a second socket with another port (a
// forged sender), each optionally after a pause. While it pauses or answers
// it reads no further queries. The server runs until it is destroyed. Works natively
// and under Wine (it uses only the platform UDP layer).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/UdpClient.h"

namespace testlib {

class DnsResponder {
 public:
  struct Query {
    std::string bytes;           // the datagram as received
    platform::UdpEndpoint from;  // its sender
  };
  struct Datagram {
    std::string bytes;
    bool fromOtherPort = false;  // send from the second socket
    int delayMs = 0;             // pause before sending this one
  };
  using Handler = std::function<std::vector<Datagram>(const Query&)>;

  // Binds 127.0.0.1 at a free port (and a second socket for fromOtherPort)
  // and starts answering. Throws platform::SocketError.
  explicit DnsResponder(Handler handler);
  ~DnsResponder();
  DnsResponder(const DnsResponder&) = delete;
  DnsResponder& operator=(const DnsResponder&) = delete;

  uint16_t Port() const { return port_; }
  uint16_t OtherPort() const { return otherPort_; }
  // "127.0.0.1:PORT"
  std::string Address() const;
  // The queries received so far, in order.
  std::vector<std::string> Queries() const;
  size_t QueryCount() const;
  // Datagrams sent so far (all handler results of the queries answered).
  size_t SentCount() const { return sent_.load(); }

  // Sends bytes to `to` from the server's own socket, as an attacker who
  // forges the server's address and port would; callable from any thread.
  void Inject(const platform::UdpEndpoint& to, const std::string& bytes) { socket_.SendTo(to, bytes); }

  // Handler results.
  static std::vector<Datagram> Answer(std::string bytes) { return {Datagram{std::move(bytes), false}}; }
  static std::vector<Datagram> Silence() { return {}; }

 private:
  void Run();
  Handler handler_;
  platform::UdpSocket socket_;
  platform::UdpSocket other_;
  uint16_t port_ = 0;
  uint16_t otherPort_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> sent_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> queries_;
  std::thread thread_;
};

// Builds a reply to a query: the query's identifier and question section,
// flags QR | RD | RA (response code 0), then the records added. Each record's
// owner is a pointer to the question name (offset 12) unless given.
class ReplyBuilder {
 public:
  explicit ReplyBuilder(std::string_view query);

  ReplyBuilder& Id(uint16_t id);
  ReplyBuilder& Flags(uint16_t flags);
  ReplyBuilder& RCode(int rcode);
  enum Section { kAnswer, kAuthority, kAdditional };
  // Appends a record with raw data to a section.
  ReplyBuilder& Record(Section section, uint16_t type, std::string_view data, uint32_t ttl = 300,
                       std::string_view ownerWire = std::string_view("\xC0\x0C", 2), uint16_t cls = 1);
  // Leaves out the question section (QDCOUNT 0), as a server may in an
  // error reply.
  ReplyBuilder& WithoutQuestion();
  // An answer of type A with the address in host byte order.
  ReplyBuilder& A(uint32_t address, Section section = kAnswer);
  std::string Bytes() const;

 private:
  std::string header_;    // 12 bytes
  std::string question_;  // the query's question section
  std::string sections_[3];
  uint16_t counts_[3] = {0, 0, 0};
};

// Wire form of a dotted name, final zero included ("a.b" -> 01 61 01 62 00).
std::string WireName(std::string_view dotted);
// Big-endian bytes.
std::string U16Bytes(uint16_t value);
std::string U32Bytes(uint32_t value);

}  // namespace testlib
