#pragma once
// Where the plug-in's DNS datagrams go instead of the server it chose, for
// the native command-line checker: `ravelin check --jobs N` fetches the
// answers of the next messages ahead and has the plug-in's own look-ups
// answered by a replay server of its own on 127.0.0.1, message by message
// (frame/HostCounters.h: the checker sets or clears it before each one).
// Only the datagrams move; every text still names the server the settings
// choose. The Windows DLL has no such way: there it is always blank.
#include <string>

namespace platform {

// "host:port", or blank for none. Callable from any thread.
std::string DnsRedirect();

#if !defined(_WIN32)
// Sets it (blank: none) for the look-ups that start from now on.
void SetDnsRedirect(const std::string& hostPort);
#endif

}  // namespace platform
