#include "dns/ResolveFailure.h"

#include <string>

#include "dns/DnsErrors.h"
#include "support/TextUtils.h"

namespace dns {

namespace {

// Whether text holds needle in any letter case. Called for every failed
// query, most of them a name error: no copy of the text.
bool ContainsAnyCase(std::string_view text, std::string_view needle) {
  for (size_t at = 0; at + needle.size() <= text.size(); ++at)
    if (support::SameText(text.substr(at, needle.size()), needle)) return true;
  return false;
}

}  // namespace

ResolveFailure ClassifyResolveError(std::string_view error) {
  if (error == kTimedOutText) return ResolveFailure::TimedOut;
  // The blacklists' "not listed", by far the most common.
  if (error == NameErrorText()) return ResolveFailure::Other;
  if (ContainsAnyCase(error, "host not found") || ContainsAnyCase(error, "socket error # 11001"))
    return ResolveFailure::HostNotFound;
  return ResolveFailure::Other;
}

}  // namespace dns
