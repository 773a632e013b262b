/*
 * Copies the platform's network settings into the caller's structure and returns the platform's
 * result code; a non-zero code leaves params untouched.
 */
#include "dns/IPHelper.h"

#include "platform/SystemDns.h"

namespace dns {

static_assert(platform::kMaxSystemDnsServers == 10, "TNetworkParams holds ten servers");

uint32_t ReadNetworkParams(TNetworkParams& params) {
  platform::SystemNetworkParams system;
  const uint32_t result = platform::ReadSystemNetworkParams(system);
  if (result != 0) return result;
  params.HostName = system.HostName;
  params.DomainName = system.DomainName;
  params.DnsServerCount = system.DnsServerCount;
  // Entries from DnsServerCount on are not written, so readers must stop at the count.
  for (int i = 0; i < system.DnsServerCount; ++i) params.DnsServers[i] = system.DnsServers[i];
  params.NodeType = system.NodeType;
  params.ScopeId = system.ScopeId;
  params.EnableRouting = system.EnableRouting;
  params.EnableProxy = system.EnableProxy;
  params.EnableDns = system.EnableDns;
  return result;
}

}  // namespace dns
