#pragma once
// The test of a blacklist server: the DNS server is asked for the zone's
// listed test point, and the answer gives a verdict whose kind says what
// happened and whose text is what the dialog shows. The filter's
// re-enabling of disabled servers, the dialog's two Test Server buttons and
// `ravelin test` all test through RunServerTest and show Text().
#include <string>
#include <vector>

#include "dns/IdDNSResolver.h"
#include "engine/DnsServer.h"

namespace engine {

// The list an entry belongs to: the two tell a time-out apart differently.
enum class ServerList { Ip, Domain };

enum class ServerTestKind {
  Passed,       // the server answered for the test point
  TimedOut,     // no answer in time; for an IP list also: the DNS server's host not found
  Failed,       // any other error; ServerVerdict::error names it
  NoDnsServer,  // no DNS server to ask: nothing was tested
};

struct ServerVerdict {
  ServerTestKind kind = ServerTestKind::Failed;
  std::string error;                 // the resolver's error text (Failed, TimedOut)
  std::vector<std::string> answers;  // the A records' addresses of the reply (Passed)

  bool Passed() const { return kind == ServerTestKind::Passed; }
  // A server that failed the test is disabled (by the dialog; the filter
  // leaves a disabled one disabled).
  bool Disables() const { return kind == ServerTestKind::TimedOut || kind == ServerTestKind::Failed; }
  // The dialog's message.
  std::string Text() const;
};

// The name a server test asks about in zone: 127.0.0.2, which every list
// lists.
std::string TestPointName(const std::string& zone);

// Aims resolver at server for server tests: A records, timeoutMs for the
// reply.
void AimServerTest(dns::TIdDNSResolver& resolver, const DnsServer& server, int timeoutMs);

// Asks the aimed resolver for the test point of zone and judges the reply;
// NoDnsServer (nothing sent) when the resolver has no host. Raises nothing.
ServerVerdict RunServerTest(dns::TIdDNSResolver& resolver, const std::string& zone, ServerList list);

}  // namespace engine
