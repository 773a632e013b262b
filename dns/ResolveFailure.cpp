#include "dns/ResolveFailure.h"

#include <string>

#include "dns/DnsErrors.h"
#include "platform/Ascii.h"

namespace dns {

ResolveFailure ClassifyResolveError(std::string_view error) {
  if (error == kTimedOutText) return ResolveFailure::TimedOut;
  const std::string lower = platform::LowerAscii(error);
  if (lower.find("host not found") != std::string::npos || lower.find("socket error # 11001") != std::string::npos)
    return ResolveFailure::HostNotFound;
  return ResolveFailure::Other;
}

}  // namespace dns
