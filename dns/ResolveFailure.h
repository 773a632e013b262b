#pragma once
// What a failed look-up's error text says about the server asked, for the
// callers that act on it (the filter disables a server, the dialog's server
// test reports it): no answer came in time, or the server's own host name
// could not be resolved.
#include <string_view>

namespace dns {

enum class ResolveFailure {
  TimedOut,      // exactly the resolver's "TimedOut"
  HostNotFound,  // "Socket Error # 11001" / "Host not found", in any letter case
  Other,
};

ResolveFailure ClassifyResolveError(std::string_view error);

}  // namespace dns
