/*
 * Splits a configured server text into host and port, or falls back to the system server its
 * caller passes in, which SystemDnsServer can supply.
 */
#include "engine/DnsServer.h"

#include <cstdint>
#include <string_view>

#include "dns/IPHelper.h"
#include "platform/Ascii.h"
#include "support/TextUtils.h"

namespace engine {

bool SplitDnsServer(const std::string& text, std::string& host, int& port) {
  const std::string trimmed = support::Trim(text);
  const size_t colon = trimmed.find(':');
  // A second colon rejects the split, so an IPv6 address like 2001:db8::1 stays whole.
  if (colon == std::string::npos || colon == 0 || trimmed.find(':', colon + 1) != std::string::npos) return false;
  uint64_t value = 0;
  if (!platform::ParseDecimal(std::string_view(trimmed).substr(colon + 1), 5, 65535, value) || value < 1) return false;
  host = support::Trim(trimmed.substr(0, colon));
  port = static_cast<int>(value);
  return true;
}

DnsServer ChooseDnsServer(const std::string& primaryDns, const std::string& systemDns) {
  const std::string trimmed = support::Trim(primaryDns);
  if (trimmed.empty()) return {systemDns, 53};
  DnsServer server{primaryDns, 53};
  SplitDnsServer(trimmed, server.host, server.port);
  return server;
}

std::string SystemDnsServer() {
  dns::TNetworkParams params;
  // The count is checked before element 0 is read.
  if (dns::ReadNetworkParams(params) != 0 || params.DnsServerCount <= 0) return std::string();
  return params.DnsServers[0];
}

}  // namespace engine
