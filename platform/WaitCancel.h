#pragma once
// Cutting the socket layer's waits short: the native command-line checker
// stops a run on Ctrl-C or SIGTERM without waiting out a DNS server that
// never answers. Once CancelWaits is called, every wait of this module's
// socket layer (UdpSocket::ReceiveFrom, WaitReadable, a send waiting for
// room) that would wait ends at once, the one under way included, with
// WaitCancelledError; what has arrived already is still read. It stays so
// until ResumeWaits.
//
// CancelWaits is safe to call from a signal handler and from any thread: it
// sets a flag and makes a self-pipe readable, which every wait polls beside
// its sockets.
//
// The Windows DLL has no such way (the mail filter never stops a check
// half-way): there CancelWaits does nothing and WaitsCancelled is false.
#include "platform/UdpClient.h"

namespace platform {

void CancelWaits() noexcept;
// Waits run their whole time again.
void ResumeWaits() noexcept;
bool WaitsCancelled() noexcept;

// Winsock's "interrupted" code: a blocking call cancelled before it ended.
inline constexpr int kWaitCancelledCode = 10004;
// The error a cancelled wait ends with.
SocketError WaitCancelledError();
bool IsWaitCancelled(const SocketError& error);

}  // namespace platform
