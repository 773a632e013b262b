// POSIX has no IP Helper: the DNS servers come from the resolver
// configuration file, the host name from the system.
#include "platform/SystemDns.h"

#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/UdpClient.h"

namespace platform {

namespace {

std::mutex pathMutex;
// The path is built on first use. The caller must hold pathMutex for as long as it uses the
// reference.
std::string& ConfigPath() {
  static std::string path = "/etc/resolv.conf";
  return path;
}

}  // namespace

bool LoadIpHelper() { return true; }
bool HaveGetNetworkParams() { return true; }
void ReleaseIpHelper() {}
int IpHelperLoadCount() { return 0; }

void SetResolverConfigPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(pathMutex);
  ConfigPath() = path;
}

uint32_t ReadSystemNetworkParams(SystemNetworkParams& params) {
  std::string path;
  {
    // The path is copied under the lock, so the file is read without holding it.
    std::lock_guard<std::mutex> lock(pathMutex);
    path = ConfigPath();
  }
  std::ifstream in(path);
  // On this failure params keeps its old contents, since it is assigned only at the end.
  if (!in) return 50;
  SystemNetworkParams result;
  std::string line;
  std::string searchFirst;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string keyword, value;
    // Lines with fewer than two words are skipped, and words after the second are ignored: "search
    // a.test b.test" yields a.test.
    if (!(words >> keyword >> value)) continue;
    if (keyword == "nameserver") {
      // IPv6 servers are skipped: the resolver speaks IPv4 only.
      uint32_t address = 0;
      if (result.DnsServerCount < kMaxSystemDnsServers && ParseDottedIPv4(value, address))
        result.DnsServers[result.DnsServerCount++] = value;
    } else if (keyword == "domain") {
      // The last domain line wins, but the first search line does. A domain beats a search
      // wherever it stands.
      result.DomainName = value;
    } else if (keyword == "search" && searchFirst.empty()) {
      searchFirst = value;
    }
  }
  if (result.DomainName.empty()) result.DomainName = searchFirst;
  // One zeroed byte stays beyond the size passed on, so a name cut short is still terminated.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) result.HostName = host;
  result.EnableDns = result.DnsServerCount > 0 ? 1 : 0;
  params = result;
  return 0;
}

}  // namespace platform
