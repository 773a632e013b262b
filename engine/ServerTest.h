#pragma once
// The test of a blacklist server: the DNS server is asked for the zone's
// two test points (TestPoints.h), and the answers give a verdict whose kind
// says what happened and whose text is what the dialog shows. The filter's
// re-enabling of disabled servers, the dialog's two Test Server buttons and
// `ravelin test` all test through RunServerTest and show Text().
#include <string>
#include <utility>
#include <vector>

#include "dns/IdDNSResolver.h"
#include "engine/DnsServer.h"
#include "engine/TestPoints.h"

namespace engine {

// The list an entry belongs to: the two tell a time-out apart differently.
enum class ServerList { Ip, Domain };

enum class ServerTestKind {
  Passed,           // the list listed its listed test point and not the other
  TimedOut,         // no answer in time; for an IP list also: the DNS server's host not found
  Failed,           // any other error; ServerVerdict::error names it
  NoDnsServer,      // no DNS server to ask: nothing was tested
  Refused,          // the list answered a refusal code (ServerVerdict::refusal)
  ListsEverything,  // the list also listed the point no list may list
  NotListed,        // the list did not list its listed test point
};

struct ServerVerdict {
  ServerTestKind kind = ServerTestKind::Failed;
  std::string error;                 // the resolver's error text (Failed, TimedOut)
  std::vector<std::string> answers;  // the A records' addresses of the listed point's reply (Passed)
  std::string refusal;               // the refusal code answered (Refused)
  // Every test point asked, in order: its name and what it was answered
  // (AnswerText).
  std::vector<std::pair<std::string, std::string>> asked;
  bool ipList = true;

  bool Passed() const { return kind == ServerTestKind::Passed; }
  // A server that failed the test is disabled (by the dialog; the filter
  // leaves a disabled one disabled).
  bool Disables() const { return kind != ServerTestKind::Passed && kind != ServerTestKind::NoDnsServer; }
  // The dialog's message.
  std::string Text() const;
};

// The name a server test asks about first in zone: 127.0.0.2, which every
// list lists.
std::string TestPointName(const std::string& zone);

// Aims resolver at server for server tests: A records, timeoutMs for the
// reply.
void AimServerTest(dns::TIdDNSResolver& resolver, const DnsServer& server, int timeoutMs);

// Asks the aimed resolver for the test points of zone and judges the
// replies; NoDnsServer (nothing sent) when the resolver has no host. Raises
// nothing.
ServerVerdict RunServerTest(dns::TIdDNSResolver& resolver, const std::string& zone, ServerList list);

}  // namespace engine
