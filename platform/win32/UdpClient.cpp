// Winsock behind the UDP layer. Winsock is started once, on first use (never
// from DllMain, where it must not be called).
#include "platform/UdpClient.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/Clock.h"

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace platform {

namespace {

[[noreturn]] void ThrowCode(int code) { throw SocketError(code, SocketErrorDescription(code)); }

void EnsureWinsock() {
  static std::once_flag once;
  static int startError = 0;
  std::call_once(once, [] {
    WSADATA data;
    startError = WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (startError != 0) ThrowCode(startError);
}

sockaddr_in ToSockaddr(const UdpEndpoint& e) {
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(e.address);
  sa.sin_port = htons(e.port);
  return sa;
}

int RemainingMs(int64_t deadline) {
  const int64_t left = deadline - MonotonicMilliseconds();
  return left <= 0 ? 0 : left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

SOCKET AsSocket(intptr_t handle) { return static_cast<SOCKET>(handle); }

// How long a connected socket waits at most before it looks at its pending
// error again (see PendingPortError).
constexpr int kPortErrorRecheckMs = 200;

// The peer's unreachable port as the socket's pending error (10054 or 10061),
// 0 for none. Windows ends the next receive with it; Wine's server takes the
// system's report off the socket before any receive sees it and keeps it only
// as the pending error that SO_ERROR reads, where it stays. A wait that began
// before the report arrived still wakes with POLLERR, one that began after it
// never does: so the error is looked at before each wait and again every
// kPortErrorRecheckMs, for a report that came between the look and the wait.
int PendingPortError(SOCKET s) {
  int error = 0;
  int length = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) return 0;
  return error == WSAECONNRESET || error == WSAECONNREFUSED ? error : 0;
}

}  // namespace

uint32_t ResolveIPv4(const std::string& host) {
  uint32_t address = 0;
  if (ParseDottedIPv4(host, address)) return address;
  if (host.empty() || host.find('\0') != std::string::npos) ThrowCode(SocketError::kHostNotFound);
  EnsureWinsock();
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  // Every kind of failure reads as "not found", as the resolver's callers
  // tell an unreachable DNS server by that text.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) ThrowCode(SocketError::kHostNotFound);
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in sa;
      std::memcpy(&sa, ai->ai_addr, sizeof sa);
      address = ntohl(sa.sin_addr.s_addr);
      freeaddrinfo(list);
      return address;
    }
  }
  freeaddrinfo(list);
  ThrowCode(SocketError::kHostNotFound);
}

UdpSocket::UdpSocket() = default;

UdpSocket::~UdpSocket() { Close(); }

namespace {

// A UDP socket that a process the host starts does not inherit. The flag
// saves setting the handle's information afterwards (two more round trips
// to the Wine server per query); systems before Windows 7 SP1 reject it.
SOCKET NewUdpSocket() {
  const SOCKET s =
      WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s != INVALID_SOCKET || WSAGetLastError() != WSAEINVAL) return s;
  const SOCKET old = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (old != INVALID_SOCKET) SetHandleInformation(reinterpret_cast<HANDLE>(old), HANDLE_FLAG_INHERIT, 0);
  return old;
}

}  // namespace

void UdpSocket::OpenUnbound() {
  EnsureWinsock();
  const SOCKET s = NewUdpSocket();
  if (s == INVALID_SOCKET) ThrowCode(WSAGetLastError());
  handle_ = static_cast<intptr_t>(s);
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  // Without this an ICMP "port unreachable" for an earlier datagram makes
  // the next receive fail with 10054 instead of waiting for the reply.
  BOOL reportReset = FALSE;
  DWORD returned = 0;
  WSAIoctl(s, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned, nullptr, nullptr);
}

void UdpSocket::Bind(uint32_t address, uint16_t port) const {
  const sockaddr_in sa = ToSockaddr(UdpEndpoint{address, port});
  if (bind(AsSocket(handle_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    const int error = WSAGetLastError();
    // Bound already: a send that failed after it had bound the socket.
    if (error == WSAEINVAL && address == 0 && port == 0) {
      bound_ = true;
      return;
    }
    ThrowCode(error);
  }
  bound_ = true;
}

// Windows has no fork(): a process's sockets are its own.
bool UdpSocket::OpenedInThisProcess() const { return handle_ != -1; }

void UdpSocket::Close() {
  if (handle_ != -1) closesocket(AsSocket(handle_));
  handle_ = -1;
  bound_ = false;
  connected_ = false;
}

namespace {

// No room for a datagram, or no free local port to send it from.
bool NoRoom(int error) { return error == WSAEWOULDBLOCK || error == WSAENOBUFS; }

// The pause before the next try after one that found no room: doubling from
// a few milliseconds to some tens. Without a free port every try costs the
// system a search of the whole port range, and under Wine round trips to its
// server besides (a fixed 5 ms pause kept Wine's server busy a third of the
// wait, more under load).
class RoomPause {
 public:
  int Next() {
    const int pause = pauseMs_;
    pauseMs_ = std::min(pauseMs_ * 2, kLongestMs);
    return pause;
  }

 private:
  static constexpr int kLongestMs = 40;
  int pauseMs_ = 5;
};

// Waits up to pauseMs for room, all of it when the system reports room at
// once (as it does without a free port): never a busy loop.
void WaitForRoom(SOCKET s, int64_t deadline, int pauseMs) {
  const int64_t start = MonotonicMilliseconds();
  WSAPOLLFD p{s, POLLWRNORM, 0};
  const int left = RemainingMs(deadline);
  WSAPoll(&p, 1, left < pauseMs ? left : pauseMs);
  const int64_t waited = MonotonicMilliseconds() - start;
  const int rest = std::min<int>(RemainingMs(deadline), pauseMs - static_cast<int>(waited));
  if (rest > 0) Sleep(static_cast<DWORD>(rest));
}

}  // namespace

void UdpSocket::Connect(const UdpEndpoint& to, int waitMs) {
  if (handle_ == -1) ThrowCode(WSAENOTSOCK);
  const sockaddr_in sa = ToSockaddr(to);
  const int64_t deadline = MonotonicMilliseconds() + (waitMs < 0 ? 0 : waitMs);
  RoomPause pause;
  while (connect(AsSocket(handle_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    const int error = WSAGetLastError();
    if ((!NoRoom(error) && error != WSAEADDRINUSE) || RemainingMs(deadline) == 0) ThrowCode(error);
    WaitForRoom(AsSocket(handle_), deadline, pause.Next());
  }
  // A connected socket is to hear of its peer's unreachable port.
  BOOL reportReset = TRUE;
  DWORD returned = 0;
  WSAIoctl(AsSocket(handle_), SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned, nullptr,
           nullptr);
  bound_ = true;
  connected_ = true;
}

bool UdpSocket::IsOpen() const { return handle_ != -1; }

UdpEndpoint UdpSocket::LocalEndpoint() const {
  if (handle_ == -1) ThrowCode(WSAENOTSOCK);
  if (!bound_) Bind(0, 0);
  sockaddr_in sa;
  int len = sizeof sa;
  if (getsockname(AsSocket(handle_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) ThrowCode(WSAGetLastError());
  return UdpEndpoint{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

void UdpSocket::SendTo(const UdpEndpoint& to, const void* data, size_t size, int waitMs) {
  if (handle_ == -1) ThrowCode(WSAENOTSOCK);
  if (size > 65507) ThrowCode(WSAEMSGSIZE);
  const sockaddr_in sa = ToSockaddr(to);
  const int64_t deadline = MonotonicMilliseconds() + (waitMs < 0 ? 0 : waitMs);
  RoomPause pause;
  for (;;) {
    const int n = connected_ ? send(AsSocket(handle_), static_cast<const char*>(data), static_cast<int>(size), 0)
                             : sendto(AsSocket(handle_), static_cast<const char*>(data), static_cast<int>(size), 0,
                                      reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (n != SOCKET_ERROR) {
      bound_ = true;
      portErrorLookAt_ = 0;
      return;
    }
    const int error = WSAGetLastError();
    // A full send buffer, or no free local port: wait for room until the
    // deadline instead of failing at once or spinning.
    if (!NoRoom(error) || RemainingMs(deadline) == 0) ThrowCode(error);
    WaitForRoom(AsSocket(handle_), deadline, pause.Next());
  }
}

bool UdpSocket::ReceiveFrom(int timeoutMs, std::string& data, UdpEndpoint& from) {
  if (handle_ == -1) ThrowCode(WSAENOTSOCK);
  // Waiting on a socket that has not sent yet: it takes its port now, as
  // an explicit bind would have given it (Winsock refuses to receive on an
  // unbound socket).
  if (!bound_) Bind(0, 0);
  const int64_t deadline = MonotonicMilliseconds() + (timeoutMs < 0 ? 0 : timeoutMs);
  char buffer[kMaxDatagram];
  for (;;) {
    sockaddr_in sa;
    int len = sizeof sa;
    std::memset(&sa, 0, sizeof sa);
    const int n = recvfrom(AsSocket(handle_), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sa), &len);
    int error = n == SOCKET_ERROR ? WSAGetLastError() : 0;
    if (n != SOCKET_ERROR || error == WSAEMSGSIZE) {
      // A longer datagram arrives cut to the buffer, as the layer promises.
      data.assign(buffer, n == SOCKET_ERROR ? sizeof buffer : static_cast<size_t>(n));
      from = UdpEndpoint{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
      return true;
    }
    // A connected socket's peer port is unreachable: said at once.
    if (connected_ && (error == WSAECONNRESET || error == WSAECONNREFUSED)) ThrowCode(error);
    if (error != WSAEWOULDBLOCK && error != WSAECONNRESET && error != WSAENETRESET && error != WSAEINTR)
      ThrowCode(error);
    if (connected_) {
      if (const int pending = PendingPortError(AsSocket(handle_))) ThrowCode(pending);
    }
    const int left = RemainingMs(deadline);
    if (left == 0) return false;
    WSAPOLLFD p{AsSocket(handle_), POLLRDNORM, 0};
    const int ready = WSAPoll(&p, 1, connected_ ? std::min(left, kPortErrorRecheckMs) : left);
    if (ready == SOCKET_ERROR) ThrowCode(WSAGetLastError());
    if (ready == 0 && RemainingMs(deadline) == 0) return false;
  }
}

std::vector<size_t> WaitReadable(const std::vector<const UdpSocket*>& sockets, int timeoutMs, bool) {
  std::vector<WSAPOLLFD> fds;
  std::vector<size_t> index;
  for (size_t i = 0; i < sockets.size(); ++i) {
    if (sockets[i] == nullptr || !sockets[i]->IsOpen() || !sockets[i]->IsBound()) continue;
    fds.push_back(WSAPOLLFD{AsSocket(sockets[i]->NativeHandle()), POLLRDNORM, 0});
    index.push_back(i);
  }
  std::vector<size_t> ready;
  if (fds.empty()) {
    if (timeoutMs > 0) Sleep(static_cast<DWORD>(timeoutMs));
    return ready;
  }
  // A connected socket whose peer's port is known unreachable is ready (its
  // receive throws), whatever the wait would say. Each socket's pending error
  // is looked at after a send and then every kPortErrorRecheckMs, not at
  // every wait (a round trip to Wine's server each).
  const int64_t deadline = MonotonicMilliseconds() + (timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    const int64_t now = MonotonicMilliseconds();
    int64_t nextLook = deadline;
    for (size_t k = 0; k < fds.size(); ++k) {
      const UdpSocket& socket = *sockets[index[k]];
      if (!socket.IsConnected()) continue;
      if (socket.portErrorLookAt_ <= now) {
        socket.portErrorLookAt_ = now + kPortErrorRecheckMs;
        if (PendingPortError(fds[k].fd) != 0) ready.push_back(index[k]);
      }
      nextLook = std::min(nextLook, socket.portErrorLookAt_);
    }
    if (!ready.empty()) return ready;
    const int n = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), RemainingMs(nextLook));
    if (n == SOCKET_ERROR) ThrowCode(WSAGetLastError());
    for (size_t k = 0; k < fds.size(); ++k)
      if (fds[k].revents & (POLLRDNORM | POLLERR)) ready.push_back(index[k]);
    if (!ready.empty() || RemainingMs(deadline) == 0) return ready;
  }
}

}  // namespace platform
