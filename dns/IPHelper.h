#pragma once
// The system's network parameters, above all its DNS servers:
// DnsServers[0] is the server to use (empty when none is known).
#include <cstdint>
#include <string>

namespace dns {

struct TNetworkParams {
  std::string HostName;
  std::string DomainName;
  std::string CurrentDnsServer;  // left empty
  int32_t DnsServerCount = 0;
  std::string DnsServers[10];  // dotted IPv4 addresses, the system's order
  uint32_t NodeType = 0;
  std::string ScopeId;
  uint32_t EnableRouting = 0;
  uint32_t EnableProxy = 0;
  uint32_t EnableDns = 0;
};

// Fills params from the system. Returns 0 on success, 50 when the system's
// source (Windows: IPHLPAPI.DLL and its GetNetworkParams; POSIX: the
// resolver configuration file) is not available, otherwise the system's
// error code. On any failure params is left as it was passed. At most ten
// servers are delivered; every call asks the system again.
uint32_t ReadNetworkParams(TNetworkParams& params);

}  // namespace dns
