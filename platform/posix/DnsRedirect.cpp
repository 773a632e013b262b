#include "platform/DnsRedirect.h"

#include <cstdlib>

namespace platform {

std::string DnsRedirect() {
  const char* value = std::getenv(kDnsRedirectVariable);
  return value ? value : "";
}

}  // namespace platform
