// The platform-neutral half of the UDP layer: texts, address formats and the
// client built on UdpSocket.
#include "platform/UdpClient.h"

#include <cstdio>
#include <utility>

#include "platform/Ascii.h"
#include "platform/Clock.h"

namespace platform {

std::string UdpEndpoint::ToString() const { return FormatIPv4(address) + ":" + std::to_string(port); }

SocketError::SocketError(int code, const std::string& description)
    : std::runtime_error("Socket Error # " + std::to_string(code) + "\r\n" + description), code_(code) {}

bool IsPortUnreachable(const SocketError& error) { return error.Code() == 10061 || error.Code() == 10054; }

bool IsOutOfPortsOrBuffers(const SocketError& error) { return error.Code() == 10035 || error.Code() == 10055; }

std::string SocketErrorDescription(int code) {
  struct Entry {
    int code;
    const char* text;
  };
  // Winsock's codes; POSIX errors are mapped to these so that every platform
  // reports the same texts.
  static const Entry kTexts[] = {
      {10004, "Interrupted system call."},
      {10009, "Bad file number."},
      {10013, "Access denied."},
      {10014, "Bad address."},
      {10022, "Invalid argument."},
      {10024, "Too many open files."},
      {10035, "Operation would block."},
      {10038, "Socket operation on non-socket."},
      {10040, "Message too long."},
      {10047, "Address family not supported by protocol family."},
      {10048, "Address already in use."},
      {10049, "Cannot assign requested address."},
      {10050, "Network is down."},
      {10051, "Network is unreachable."},
      {10054, "Connection reset by peer."},
      {10055, "No buffer space available."},
      {10060, "Connection timed out."},
      {10061, "Connection refused."},
      {10065, "No route to host."},
      {10093, "Successful WSAStartup not yet performed."},
      {11001, "Host not found."},
      {11002, "Non-authoritative response (try again or check DNS setup)."},
      {11003, "Non-recoverable errors: FORMERR, REFUSED, NOTIMP."},
      {11004, "Valid name, no data record (check DNS setup)."},
  };
  for (const Entry& e : kTexts)
    if (e.code == code) return e.text;
  return "Unknown socket error " + std::to_string(code) + ".";
}

bool ParseDottedIPv4(const std::string& text, uint32_t& address) {
  uint32_t result = 0;
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    uint64_t value = 0;
    if (!ReadDecimal(text, pos, 3, 255, value)) return false;
    result = (result << 8) | static_cast<uint32_t>(value);
  }
  if (pos != text.size()) return false;
  address = result;
  return true;
}

std::string FormatIPv4(uint32_t address) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu,
                (address >> 8) & 0xFFu, address & 0xFFu);
  return buffer;
}

void UdpSocket::Open(uint32_t bindAddress, uint16_t bindPort) {
  Close();
  OpenUnbound();
  // Any address and a port of the system's choice: the first send binds the
  // socket so, at a port the system draws at random as for an explicit bind
  // to port 0. That saves a system call per query (under Wine three round
  // trips to its server).
  if (bindAddress == 0 && bindPort == 0) return;
  try {
    Bind(bindAddress, bindPort);
  } catch (...) {
    Close();
    throw;
  }
}

void UdpSocket::Swap(UdpSocket& other) noexcept {
  std::swap(handle_, other.handle_);
  std::swap(bound_, other.bound_);
  std::swap(connected_, other.connected_);
  std::swap(forks_, other.forks_);
  std::swap(portErrorLookAt_, other.portErrorLookAt_);
}

void UdpClient::TakeSocket(UdpSocket& fresh) {
  socket_.Close();
  socket_.Swap(fresh);
}

void UdpClient::SetActive(bool active) {
  if (active == socket_.IsOpen()) return;
  if (active)
    socket_.Open();
  else
    socket_.Close();
}

void UdpClient::Send(const std::string& bytes) {
  const uint32_t address = ResolveIPv4(Host);
  if (Port <= 0 || Port > 65535) throw SocketError(10049, SocketErrorDescription(10049));
  if (!socket_.IsOpen()) socket_.Open();
  const UdpEndpoint to{address, static_cast<uint16_t>(Port)};
  lastPeer_ = to;
  // A send that finds no room waits at most ReceiveTimeout in all.
  const int wait = ReceiveTimeout < 0 ? 0 : ReceiveTimeout;
  const int64_t deadline = MonotonicMilliseconds() + wait;
  if (ConnectToPeer && !socket_.IsConnected()) socket_.Connect(to, wait);
  const int64_t left = deadline - MonotonicMilliseconds();
  socket_.SendTo(to, bytes, left > 0 ? static_cast<int>(left) : 0);
}

bool UdpClient::ReceiveFrom(int timeoutMs, std::string& bytes, UdpEndpoint& from) {
  if (timeoutMs == -1) timeoutMs = ReceiveTimeout;
  if (timeoutMs < 0) timeoutMs = 0;
  if (!socket_.IsOpen()) socket_.Open();
  return socket_.ReceiveFrom(timeoutMs, bytes, from);
}

std::string UdpClient::ReceiveString(int timeoutMs) {
  std::string bytes;
  UdpEndpoint from;
  if (!ReceiveFrom(timeoutMs, bytes, from)) bytes.clear();
  return bytes;
}

}  // namespace platform
