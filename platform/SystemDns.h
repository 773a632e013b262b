#pragma once
// The system's network parameters, above all its configured DNS servers.
// Windows asks the IP Helper library ("IPHLPAPI.DLL", loaded at run time and
// kept until ReleaseIpHelper); POSIX reads the resolver configuration file.
#include <cstdint>
#include <string>

namespace platform {

inline constexpr int kMaxSystemDnsServers = 10;

struct SystemNetworkParams {
  std::string HostName;
  std::string DomainName;
  int32_t DnsServerCount = 0;                    // filled entries of DnsServers
  std::string DnsServers[kMaxSystemDnsServers];  // dotted IPv4, the system's order
  uint32_t NodeType = 0;
  std::string ScopeId;
  uint32_t EnableRouting = 0;
  uint32_t EnableProxy = 0;
  uint32_t EnableDns = 0;
};

// True when the system's source of network parameters can be used. Windows:
// loads "IPHLPAPI.DLL" on the first successful call and looks up
// "GetNetworkParams" (later calls return true at once); POSIX: always true.
bool LoadIpHelper();
// Windows: true when "GetNetworkParams" was found. POSIX: always true.
bool HaveGetNetworkParams();
// Frees the library again (Windows); the next LoadIpHelper loads it anew.
// Call it only when the plug-in is unloaded, never while another thread
// reads parameters.
void ReleaseIpHelper();
// How many times the library was actually loaded (0 or more); a second
// LoadIpHelper after a successful one does not count.
int IpHelperLoadCount();

// Reads the parameters into params. Returns 0 on success, 50 when the source
// is not available (params unchanged), otherwise the system's error code
// (params unchanged). At most kMaxSystemDnsServers servers are delivered.
uint32_t ReadSystemNetworkParams(SystemNetworkParams& params);

// POSIX only: the resolver configuration file read by ReadSystemNetworkParams
// (default "/etc/resolv.conf"); tests point it at their own files. Its IPv4
// "nameserver" lines give the servers in file order; "domain" (or the first
// "search" entry) the domain name. A file that cannot be read counts as "not
// available" (50). Ignored on Windows.
void SetResolverConfigPath(const std::string& path);

}  // namespace platform
