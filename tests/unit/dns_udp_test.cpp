// The UDP layer on loopback: datagrams, senders, timeouts, name errors.
#include <gtest/gtest.h>

#include "platform/UdpClient.h"

namespace {

using platform::UdpClient;
using platform::UdpEndpoint;
using platform::UdpSocket;

// An empty name and a 70-character label both fail while the name is looked up, since a DNS label
// holds at most 63 characters. Send raises the error itself, so no separate resolve call is needed
// first.
TEST(UdpLayer, UnresolvableHostFailsWithHostNotFound) {
  // An over-long label is refused by the system's resolver before it asks
  // any server, so this test sends nothing off the machine.
  for (const std::string& host : {std::string(), std::string(70, 'q') + ".invalid"}) {
    UdpClient client;
    client.Host = host;
    client.Port = 53;
    try {
      client.Send("x");
      // FAIL returns from the whole test, so a host that is accepted ends the loop before the next
      // one is tried.
      FAIL() << "no error for " << host;
    } catch (const platform::SocketError& e) {
      // The exact text matters, CR LF included: ClassifyResolveError recognises a missing host
      // from texts of this form.
      EXPECT_STREQ(e.what(), "Socket Error # 11001\r\nHost not found.") << host;
      EXPECT_EQ(e.Code(), 11001) << host;
    }
  }
}

TEST(UdpLayer, DottedAddresses) {
  struct Case {
    const char* input;
    bool ok;
    uint32_t address;
  };
  const Case cases[] = {
      {"127.0.0.1", true, 0x7F000001},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFF},
      {"10.1.2.3", true, 0x0A010203},
      {"256.0.0.1", false, 0},
      {"1.2.3", false, 0},
      {"1.2.3.4.", false, 0},
      {"1.2.3.4 ", false, 0},
      {"a.b.c.d", false, 0},
      {"", false, 0},
      {"1..2.3", false, 0},
      {"1234.1.1.1", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t address = 0;
    EXPECT_EQ(platform::ParseDottedIPv4(c.input, address), c.ok) << c.input;
    if (c.ok) {
      EXPECT_EQ(address, c.address) << c.input;
      EXPECT_EQ(platform::FormatIPv4(address), c.input) << c.input;
    }
  }
  EXPECT_EQ(platform::ResolveIPv4("localhost"), platform::kLoopbackAddress);
}

TEST(UdpLayer, ClientSendsAndReceivesWithSender) {
  UdpSocket server;
  // Port 0 lets the system choose a free port, so parallel runs do not collide; LocalEndpoint then
  // tells which one it was.
  server.Open(platform::kLoopbackAddress, 0);
  UdpClient client;
  client.Host = "127.0.0.1";
  client.Port = server.LocalEndpoint().port;
  client.ReceiveTimeout = 300;
  EXPECT_FALSE(client.Active());
  client.Send("ping");  // opens the socket on first use
  EXPECT_TRUE(client.Active());

  std::string data;
  UdpEndpoint from;
  ASSERT_TRUE(server.ReceiveFrom(1000, data, from));
  EXPECT_EQ(data, "ping");
  EXPECT_EQ(from.address, platform::kLoopbackAddress);
  EXPECT_EQ(client.LastPeer(), server.LocalEndpoint());

  // The client's port was also chosen by the system, so the sender reported by ReceiveFrom is the
  // only way back to it.
  server.SendTo(from, "pong");
  UdpEndpoint sender;
  std::string reply;
  ASSERT_TRUE(client.ReceiveFrom(-1, reply, sender));
  EXPECT_EQ(reply, "pong");
  EXPECT_EQ(sender, server.LocalEndpoint());

  // Nothing more: the wait runs out and gives nothing.
  client.ReceiveTimeout = 50;
  EXPECT_EQ(client.ReceiveString(), "");

  client.SetActive(false);
  EXPECT_FALSE(client.Active());
  client.SetActive(true);
  client.SetActive(true);  // no change
  EXPECT_TRUE(client.Active());
}

TEST(UdpLayer, LongDatagramsAreCut) {
  UdpSocket a, b;
  a.Open(platform::kLoopbackAddress, 0);
  b.Open(platform::kLoopbackAddress, 0);
  // 20000 bytes still fit in one UDP datagram, so the cut happens on receipt. The receiver reports
  // success with the first kMaxDatagram bytes and does not fail.
  a.SendTo(b.LocalEndpoint(), std::string(20000, 'L'));
  std::string data;
  UdpEndpoint from;
  ASSERT_TRUE(b.ReceiveFrom(1000, data, from));
  EXPECT_EQ(data.size(), platform::kMaxDatagram);
}

TEST(UdpLayer, PortOutsideRangeFails) {
  UdpClient client;
  client.Host = "127.0.0.1";
  // These lie just outside 1 to 65535. Cut to 16 bits, -1 would become the valid port 65535, so
  // the range has to be checked on the full number.
  for (int port : {0, -1, 65536}) {
    client.Port = port;
    EXPECT_THROW(client.Send("x"), platform::SocketError) << port;
  }
}

TEST(UdpLayer, WaitReadableTellsWhichSocketsHaveData) {
  UdpSocket a, b, c, closed;
  a.Open(platform::kLoopbackAddress, 0);
  b.Open(platform::kLoopbackAddress, 0);
  c.Open(platform::kLoopbackAddress, 0);
  EXPECT_TRUE(platform::WaitReadable({&a, &b, &closed}, 20).empty());
  c.SendTo(b.LocalEndpoint(), "to b");
  // The result holds positions in the list passed in, so b is 1. The closed socket is skipped
  // without an error and does not shift the others.
  const std::vector<size_t> ready = platform::WaitReadable({&a, &b, &closed}, 1000);
  ASSERT_EQ(ready, std::vector<size_t>{1});
}

TEST(UdpLayer, ClosedSocketFails) {
  UdpSocket s;
  std::string data;
  UdpEndpoint from;
  // Even with a wait of 0, a socket that was never opened raises an error instead of reporting
  // that nothing arrived.
  EXPECT_THROW(s.ReceiveFrom(0, data, from), platform::SocketError);
  EXPECT_THROW(s.SendTo(UdpEndpoint{platform::kLoopbackAddress, 9}, "x"), platform::SocketError);
}

}  // namespace
