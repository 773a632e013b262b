#include "dns/ResolveFailure.h"

#include <string>

#include "dns/DnsErrors.h"
#include "platform/Ascii.h"

namespace dns {

namespace {

// Whether text holds needle (lower case) in any letter case. Called for
// every failed query, most of them a name error: no copy of the text.
bool ContainsAnyCase(std::string_view text, std::string_view needle) {
  for (size_t at = 0; at + needle.size() <= text.size(); ++at) {
    size_t k = 0;
    while (k < needle.size() && platform::LowerAscii(text[at + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

}  // namespace

ResolveFailure ClassifyResolveError(std::string_view error) {
  if (error == kTimedOutText) return ResolveFailure::TimedOut;
  // The blacklists' "not listed", by far the most common.
  static const std::string nameError = RCodeText(3);
  if (error == nameError) return ResolveFailure::Other;
  if (ContainsAnyCase(error, "host not found") || ContainsAnyCase(error, "socket error # 11001"))
    return ResolveFailure::HostNotFound;
  return ResolveFailure::Other;
}

}  // namespace dns
