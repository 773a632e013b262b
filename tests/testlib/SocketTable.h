#pragma once
// The system's table of UDP sockets, read as any local user can (natively
// /proc/net/udp, on Windows GetExtendedUdpTable): what an attacker on the
// same machine learns about the ports a program uses.
#include <cstdint>
#include <vector>

namespace testlib {

// The local ports of the UDP sockets that this process holds open now, as
// the table lists them. Only this process's own sockets, so that tests never
// send anything to another program's ports.
std::vector<uint16_t> OwnUdpPorts();

}  // namespace testlib
