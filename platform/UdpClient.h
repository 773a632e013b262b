#pragma once
// IPv4 UDP datagrams: a bare socket (UdpSocket), a wait on several sockets
// (WaitReadable), and the client the DNS resolver is built on (UdpClient:
// Host, Port, ReceiveTimeout, Active, Send, ReceiveString).
//
// Errors of the socket layer are thrown as SocketError, whose text is
// "Socket Error # <code>" CR LF "<description>" with Winsock's error codes on
// every platform (POSIX errors are mapped to them), so that callers can tell
// failures apart by the same texts everywhere. A host name that the system
// cannot resolve is always code 11001, "Host not found.".
//
// Not thread-safe: one object is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// An IPv4 address and UDP port, both in host byte order.
struct UdpEndpoint {
  uint32_t address = 0;
  uint16_t port = 0;
  bool operator==(const UdpEndpoint&) const = default;
  // "a.b.c.d:port"
  std::string ToString() const;
};

// 127.0.0.1 in host byte order.
inline constexpr uint32_t kLoopbackAddress = 0x7F000001u;

class SocketError : public std::runtime_error {
 public:
  // description without the trailing line break, e.g. "Host not found."
  SocketError(int code, const std::string& description);
  int Code() const { return code_; }
  static constexpr int kHostNotFound = 11001;

 private:
  int code_;
};

// Whether the error says that nothing listens at the peer's port: the
// system's "port unreachable", as a connected socket learns it (10061
// connection refused; 10054 on Windows).
bool IsPortUnreachable(const SocketError& error);
// Whether the error says that the system had no free local port or buffer
// for a datagram (10035, 10055).
bool IsOutOfPortsOrBuffers(const SocketError& error);

// The description of a Winsock error code ("Host not found." for 11001), or
// a general text naming the code for codes without one.
std::string SocketErrorDescription(int code);

// The IPv4 address of a dotted address or of a host name resolved through
// the system. Throws SocketError 11001 when it cannot be resolved (also for
// an empty text).
uint32_t ResolveIPv4(const std::string& host);

// Parses a dotted IPv4 address "a.b.c.d" (each part 0 to 255, decimal);
// false for anything else.
bool ParseDottedIPv4(const std::string& text, uint32_t& address);
std::string FormatIPv4(uint32_t address);

// The largest datagram ReceiveFrom hands back; longer ones are cut.
inline constexpr size_t kMaxDatagram = 8192;

// One unconnected IPv4 UDP socket. Closed when destroyed.
class UdpSocket {
 public:
  UdpSocket();
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Opens the socket and binds it (address 0 = any, port 0 = a port the
  // system picks at random). For any address and port 0 the system binds it
  // at the first SendTo (or ReceiveFrom or LocalEndpoint, whichever comes
  // first), with the same random choice. Throws SocketError.
  void Open(uint32_t bindAddress = 0, uint16_t bindPort = 0);
  void Close();
  bool IsOpen() const;
  // Whether this process opened the socket: false in a child made by fork()
  // for the sockets it inherited, which the parent may go on using.
  bool OpenedInThisProcess() const;
  // Exchanges the two sockets (either may be closed).
  void Swap(UdpSocket& other) noexcept;
  // Where the socket is bound. Throws SocketError when closed.
  UdpEndpoint LocalEndpoint() const;

  // Connects the socket to one peer, binding it to a random port first when
  // it has none: only that peer's datagrams reach it afterwards, and the
  // system's "port unreachable" for a datagram it sent ends a later
  // ReceiveFrom with a SocketError that IsPortUnreachable tells. While the
  // system has no free local port the connection is tried again for up to
  // waitMs. Throws SocketError.
  void Connect(const UdpEndpoint& to, int waitMs = 0);
  bool IsConnected() const { return connected_; }

  // Sends one datagram (on a connected socket to its peer, whatever to
  // says). While the system has no room for it (a full buffer, no free
  // port) the send is tried again for up to waitMs, never in a busy loop
  // (a cancel of the waits ends that wait). Throws SocketError.
  void SendTo(const UdpEndpoint& to, const void* data, size_t size, int waitMs = 1000);
  void SendTo(const UdpEndpoint& to, const std::string& data, int waitMs = 1000) {
    SendTo(to, data.data(), data.size(), waitMs);
  }

  // Waits up to timeoutMs milliseconds (0: only what has arrived already) for
  // one datagram and stores its bytes (at most kMaxDatagram) and sender.
  // False when the time ran out; WaitCancelledError when it would wait
  // while the waits are cancelled (platform/WaitCancel.h). On an unconnected socket, errors the system
  // reports for earlier datagrams (such as an ICMP "port unreachable") do
  // not end the wait; on a connected one they are thrown. Throws SocketError
  // for a closed socket or a failing system call.
  bool ReceiveFrom(int timeoutMs, std::string& data, UdpEndpoint& from);

  // The system's socket handle (a SOCKET on Windows, a descriptor on POSIX),
  // for waiting on it with WaitReadable; -1 when closed.
  intptr_t NativeHandle() const { return handle_; }
  // Whether the socket has its port yet (see Open); one that has none can
  // receive nothing.
  bool IsBound() const { return bound_; }

 private:
  friend std::vector<size_t> WaitReadable(const std::vector<const UdpSocket*>& sockets, int timeoutMs,
                                          bool endOnCancel);
  // The system's socket, not yet bound (the platform's half of Open).
  void OpenUnbound();
  void Bind(uint32_t address, uint16_t port) const;

  intptr_t handle_ = -1;
  mutable bool bound_ = false;
  bool connected_ = false;
  unsigned forks_ = 0;  // ForksSoFar() when opened
  // Win32: when a wait looks at the connected socket's pending error next
  // (monotonic milliseconds; 0, after a send: at once).
  mutable int64_t portErrorLookAt_ = 0;
};

// Waits up to timeoutMs milliseconds until at least one of the open sockets
// has a datagram to read, or is connected to a peer whose port the system
// reported unreachable (its ReceiveFrom throws). Returns the indexes of the
// ready sockets (empty when the time ran out). Closed sockets, and open ones
// without a port yet, are never ready; without any it only waits the time. endOnCancel: a
// cancel of the waits (platform/WaitCancel.h) ends it with
// WaitCancelledError; false for a server that goes on serving.
std::vector<size_t> WaitReadable(const std::vector<const UdpSocket*>& sockets, int timeoutMs,
                                 bool endOnCancel = true);

// The UDP client the resolver derives from. Host and Port name the peer and
// may change at any time; the name is resolved at each Send.
class UdpClient {
 public:
  UdpClient() = default;
  virtual ~UdpClient() = default;
  UdpClient(const UdpClient&) = delete;
  UdpClient& operator=(const UdpClient&) = delete;

  std::string Host;           // a dotted address or a host name
  int Port = 0;               // the peer's UDP port
  int ReceiveTimeout = 5000;  // milliseconds ReceiveString(-1) waits; below 0 counts as 0
  // Send connects the socket to Host:Port first (UdpSocket::Connect): only
  // the peer's datagrams are received, and a port where nothing listens
  // ends the wait at once with a SocketError.
  bool ConnectToPeer = false;

  // True opens the socket (bound to a random local port), false closes it.
  // Setting the state the socket already has does nothing. Throws
  // SocketError when the socket cannot be opened.
  void SetActive(bool active);
  bool Active() const { return socket_.IsOpen(); }

  // Sends one datagram to Host:Port, opening the socket if needed; while the
  // system has no room for it, for up to ReceiveTimeout. Throws SocketError
  // (11001 when Host cannot be resolved, also for an empty Host; 10049 for a
  // port outside 1 to 65535).
  void Send(const std::string& bytes);
  // Waits up to timeoutMs (-1: ReceiveTimeout) for one datagram from any
  // sender and returns its bytes, at most kMaxDatagram; empty when the time
  // ran out.
  std::string ReceiveString(int timeoutMs = -1);
  // As ReceiveString, and also tells the sender; false when the time ran out.
  bool ReceiveFrom(int timeoutMs, std::string& bytes, UdpEndpoint& from);

  // Closes the socket and goes on with fresh instead (open or closed), which
  // is left closed.
  void TakeSocket(UdpSocket& fresh);

  // Where the last Send went (address and port after resolution).
  const UdpEndpoint& LastPeer() const { return lastPeer_; }
  const UdpSocket& Socket() const { return socket_; }

 private:
  UdpSocket socket_;
  UdpEndpoint lastPeer_;
};

}  // namespace platform
