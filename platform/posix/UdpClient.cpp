// BSD sockets behind the UDP layer. Errors are reported with Winsock's codes
// so that every platform shows the same texts.
#include "platform/UdpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/Clock.h"
#include "platform/WaitCancel.h"
#include "platform/posix/WaitCancelHandle.h"

namespace platform {

namespace {

// Returns 0 for an error without a counterpart here; ThrowErrno takes that as the sign to report
// the system's own number and text.
int WinsockCode(int error) {
  switch (error) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    case EAGAIN: return 10035;
    case ENOTSOCK: return 10038;
    case EMSGSIZE: return 10040;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ECONNRESET: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTUNREACH: return 10065;
    default: return 0;
  }
}

[[noreturn]] void ThrowErrno(int error) {
  const int code = WinsockCode(error);
  if (code != 0) throw SocketError(code, SocketErrorDescription(code));
  throw SocketError(error, std::strerror(error));
}

sockaddr_in ToSockaddr(const UdpEndpoint& e) {
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(e.address);
  sa.sin_port = htons(e.port);
  return sa;
}

// The fork() calls this process descends through since the first socket was
// opened: a socket opened at a lower count was inherited from the parent,
// which may still use it. Without the handler nothing counts as this
// process's own.
std::atomic<unsigned> forks{0};
// Registered as the child handler only, so the parent's count stays as it is. A socket opened at
// count 0 has forks_ 0; in a forked child the count is 1, and OpenedInThisProcess says no there
// while the parent still gets yes.
void CountFork() { forks.fetch_add(1, std::memory_order_relaxed); }
// The static makes the registration happen once, on the first call; later calls return that first
// result, a failure included.
bool WatchingForks() {
  static const bool watching = ::pthread_atfork(nullptr, nullptr, &CountFork) == 0;
  return watching;
}

// Kept within 0 to the largest int because poll takes an int and would read a negative value as
// "wait forever".
int RemainingMs(int64_t deadline) {
  const int64_t left = deadline - MonotonicMilliseconds();
  return left <= 0 ? 0 : left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// poll() on fds and the cancel's pipe (platform/WaitCancel.h) for up to
// timeoutMs, retried when a signal interrupts it; throws WaitCancelledError
// when the waits are cancelled before or while it waits. Without the pipe
// the flag is looked at every kCancelSliceMs.
int PollOrCancel(pollfd* fds, size_t count, int timeoutMs) {
  std::vector<pollfd> all(fds, fds + count);
  const int cancel = WaitCancelHandle();
  if (cancel >= 0) all.push_back(pollfd{cancel, POLLIN, 0});
  const int64_t deadline = MonotonicMilliseconds() + (timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (WaitsCancelled()) throw WaitCancelledError();
    const int left = RemainingMs(deadline);
    const int n = ::poll(all.data(), all.size(), cancel >= 0 ? left : std::min(left, kCancelSliceMs));
    if (n < 0 && errno != EINTR) ThrowErrno(errno);
    if (WaitsCancelled()) throw WaitCancelledError();
    if (n > 0) {
      for (size_t k = 0; k < count; ++k) fds[k].revents = all[k].revents;
      return n;
    }
    if (n == 0 && RemainingMs(deadline) == 0) {
      for (size_t k = 0; k < count; ++k) fds[k].revents = 0;
      return 0;
    }
  }
}

}  // namespace

uint32_t ResolveIPv4(const std::string& host) {
  uint32_t address = 0;
  if (ParseDottedIPv4(host, address)) return address;
  // A zero byte inside the name would end it early at c_str(), and a different host would be
  // looked up.
  if (host.empty() || host.find('\0') != std::string::npos)
    throw SocketError(SocketError::kHostNotFound, SocketErrorDescription(SocketError::kHostNotFound));
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  // Every kind of failure reads as "not found", as the resolver's callers
  // tell an unreachable DNS server by that text.
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr)
    throw SocketError(SocketError::kHostNotFound, SocketErrorDescription(SocketError::kHostNotFound));
  // The first IPv4 entry wins. The list is freed on both ways out, before the return and before
  // the throw.
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in sa;
      std::memcpy(&sa, ai->ai_addr, sizeof sa);
      address = ntohl(sa.sin_addr.s_addr);
      ::freeaddrinfo(list);
      return address;
    }
  }
  ::freeaddrinfo(list);
  throw SocketError(SocketError::kHostNotFound, SocketErrorDescription(SocketError::kHostNotFound));
}

UdpSocket::UdpSocket() = default;

UdpSocket::~UdpSocket() { Close(); }

void UdpSocket::OpenUnbound() {
  // Non-blocking, so a full send buffer shows up as EAGAIN in SendTo, which then limits the wait
  // itself.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) ThrowErrno(errno);
  handle_ = fd;
  WatchingForks();
  // Remembers the fork count at opening; OpenedInThisProcess compares it with the current one.
  forks_ = forks.load(std::memory_order_relaxed);
}

bool UdpSocket::OpenedInThisProcess() const {
  return handle_ >= 0 && WatchingForks() && forks_ == forks.load(std::memory_order_relaxed);
}

// Const because LocalEndpoint binds on demand; only bound_ changes. Address 0 with port 0 lets the
// system choose the port.
void UdpSocket::Bind(uint32_t address, uint16_t port) const {
  const sockaddr_in sa = ToSockaddr(UdpEndpoint{address, port});
  if (::bind(static_cast<int>(handle_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    // Bound already: a send that failed after it had bound the socket.
    if (errno == EINVAL && address == 0 && port == 0) {
      bound_ = true;
      return;
    }
    ThrowErrno(errno);
  }
  bound_ = true;
}

void UdpSocket::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  bound_ = false;
  connected_ = false;
}

namespace {

// No room for a datagram, or no free local port to send it from.
bool NoRoom(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS; }

// Waits a little for room: the socket's POLLOUT, but some milliseconds at
// least, as without a free port POLLOUT is reported at once (a retry costs
// the system a search of the whole port range).
void WaitForRoom(int fd, int64_t deadline) {
  constexpr int kRetryMs = 5;
  const int64_t start = MonotonicMilliseconds();
  pollfd p{fd, POLLOUT, 0};
  const int left = RemainingMs(deadline);
  (void)PollOrCancel(&p, 1, left < kRetryMs ? left : kRetryMs);
  const int64_t waited = MonotonicMilliseconds() - start;
  const int rest = std::min<int>(RemainingMs(deadline), kRetryMs - static_cast<int>(waited));
  // The rest of the few milliseconds, on the cancel alone.
  if (rest > 0) (void)PollOrCancel(nullptr, 0, rest);
}

}  // namespace

void UdpSocket::Connect(const UdpEndpoint& to, int waitMs) {
  if (handle_ < 0) ThrowErrno(EBADF);
  const sockaddr_in sa = ToSockaddr(to);
  const int64_t deadline = MonotonicMilliseconds() + (waitMs < 0 ? 0 : waitMs);
  for (;;) {
    if (::connect(static_cast<int>(handle_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) break;
    const int error = errno;
    if (error == EINTR) continue;
    // EAGAIN: no free local port for the socket's automatic bind.
    if (!NoRoom(error) || RemainingMs(deadline) == 0) ThrowErrno(error);
    WaitForRoom(static_cast<int>(handle_), deadline);
  }
  bound_ = true;
  connected_ = true;
}

bool UdpSocket::IsOpen() const { return handle_ >= 0; }

UdpEndpoint UdpSocket::LocalEndpoint() const {
  if (handle_ < 0) ThrowErrno(EBADF);
  // An unbound socket has no port to report yet, so it gets one first.
  if (!bound_) Bind(0, 0);
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  if (::getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) ThrowErrno(errno);
  return UdpEndpoint{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

void UdpSocket::SendTo(const UdpEndpoint& to, const void* data, size_t size, int waitMs) {
  if (handle_ < 0) ThrowErrno(EBADF);
  const sockaddr_in sa = ToSockaddr(to);
  const int64_t deadline = MonotonicMilliseconds() + (waitMs < 0 ? 0 : waitMs);
  for (;;) {
    const ssize_t n =
        connected_ ? ::send(static_cast<int>(handle_), data, size, MSG_NOSIGNAL)
                   : ::sendto(static_cast<int>(handle_), data, size, MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (n >= 0) {
      // Written only the first time: a socket that one thread sends on
      // while another waits on it is read there.
      if (!bound_) bound_ = true;
      return;
    }
    const int error = errno;
    if (error == EINTR) continue;
    // A full send buffer, or (unbound) no free local port: wait for room
    // until the deadline instead of failing at once or spinning.
    if (!NoRoom(error) || RemainingMs(deadline) == 0) ThrowErrno(error);
    WaitForRoom(static_cast<int>(handle_), deadline);
  }
}

bool UdpSocket::ReceiveFrom(int timeoutMs, std::string& data, UdpEndpoint& from) {
  if (handle_ < 0) ThrowErrno(EBADF);
  // Waiting on a socket that has not sent yet: it takes its port now, as
  // an explicit bind would have given it.
  if (!bound_) Bind(0, 0);
  const int64_t deadline = MonotonicMilliseconds() + (timeoutMs < 0 ? 0 : timeoutMs);
  char buffer[kMaxDatagram];
  for (;;) {
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    const ssize_t n = ::recvfrom(static_cast<int>(handle_), buffer, sizeof buffer, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&sa), &len);
    if (n >= 0) {
      data.assign(buffer, static_cast<size_t>(n));
      from = UdpEndpoint{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
      return true;
    }
    const int error = errno;
    // A connected socket's peer port is unreachable: said at once.
    if (connected_ && error == ECONNREFUSED) ThrowErrno(error);
    if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR && error != ECONNREFUSED && error != EHOSTUNREACH &&
        error != ENETUNREACH)
      ThrowErrno(error);
    const int left = RemainingMs(deadline);
    if (left == 0 && error != EINTR) return false;
    pollfd p{static_cast<int>(handle_), POLLIN, 0};
    if (PollOrCancel(&p, 1, left) == 0) return false;
  }
}

std::vector<size_t> WaitReadable(const std::vector<const UdpSocket*>& sockets, int timeoutMs, bool endOnCancel) {
  std::vector<pollfd> fds;
  std::vector<size_t> index;
  for (size_t i = 0; i < sockets.size(); ++i) {
    if (sockets[i] == nullptr || !sockets[i]->IsOpen() || !sockets[i]->IsBound()) continue;
    fds.push_back(pollfd{static_cast<int>(sockets[i]->NativeHandle()), POLLIN, 0});
    index.push_back(i);
  }
  std::vector<size_t> ready;
  if (endOnCancel) {
    (void)PollOrCancel(fds.data(), fds.size(), timeoutMs);
  } else {
    const int64_t deadline = MonotonicMilliseconds() + (timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
      const int n = ::poll(fds.data(), fds.size(), RemainingMs(deadline));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowErrno(errno);
      break;
    }
  }
  for (size_t k = 0; k < fds.size(); ++k)
    if (fds[k].revents & (POLLIN | POLLERR)) ready.push_back(index[k]);
  return ready;
}

}  // namespace platform
