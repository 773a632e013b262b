#pragma once
// Where the plug-in's DNS datagrams go instead of the server it chose, for
// the native command-line checker: `ravelin check --jobs N` fetches the
// answers of the next messages ahead and has the plug-in's own look-ups
// answered by a replay server of its own on 127.0.0.1. Only the datagrams
// move; every text still names the server the settings choose. The Windows
// DLL has no such way: there it is always blank.
#include <string>

namespace platform {

// The environment variable that the native build reads at the plug-in's
// start: "127.0.0.1:PORT".
inline constexpr const char* kDnsRedirectVariable = "RAVELIN_DNS_REDIRECT";

// "host:port", or blank for none.
std::string DnsRedirect();

}  // namespace platform
