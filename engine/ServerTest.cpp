#include "engine/ServerTest.h"

#include "dns/QueryOutcome.h"

namespace engine {

std::string ServerVerdict::Text() const {
  switch (kind) {
    case ServerTestKind::Passed: return "Server connection successful.";
    case ServerTestKind::TimedOut: return "Connection timed out or server not found. Disabling server.";
    case ServerTestKind::Failed: break;
    case ServerTestKind::NoDnsServer: return "No primary DNS server found. Is your system connected to the Internet?";
  }
  return "An error occurred: " + error;
}

std::string TestPointName(const std::string& zone) { return "2.0.0.127." + zone; }

void AimServerTest(dns::TIdDNSResolver& resolver, const DnsServer& server, int timeoutMs) {
  resolver.Host = server.host;
  resolver.Port = server.port;
  resolver.ReceiveTimeout = timeoutMs;
  resolver.QueryRecords = dns::TQueryType{dns::qtA};
}

ServerVerdict RunServerTest(dns::TIdDNSResolver& resolver, const std::string& zone, ServerList list) {
  ServerVerdict verdict;
  if (resolver.Host.empty()) {
    verdict.kind = ServerTestKind::NoDnsServer;
    return verdict;
  }
  resolver.QueryResult.Clear();
  const dns::QueryOutcome outcome = resolver.Ask(TestPointName(zone));
  if (outcome.IsAnswered()) {
    verdict.kind = ServerTestKind::Passed;
    for (const auto& record : outcome.Records)
      if (const auto* a = dynamic_cast<const dns::TARecord*>(record.get())) verdict.answers.push_back(a->IPAddress);
    return verdict;
  }
  verdict.error = outcome.Error;
  const bool timedOut =
      outcome.Status == dns::QueryStatus::TimedOut || (list == ServerList::Ip && outcome.ServerNotFound);
  verdict.kind = timedOut ? ServerTestKind::TimedOut : ServerTestKind::Failed;
  return verdict;
}

}  // namespace engine
