/*
 * Puts a blacklist server's test points to a resolver and turns the replies into a verdict with a
 * readable message. AimServerTest has to run first, because RunServerTest asks whatever host the
 * resolver holds. RunServerTest records each point asked with its answer, then adds the listed
 * addresses on a pass, or the error text when the test points gave no judgement. Text works from
 * the stored verdict alone, without the resolver.
 */
#include "engine/ServerTest.h"

#include "dns/QueryOutcome.h"

namespace engine {

std::string ServerVerdict::Text() const {
  switch (kind) {
    case ServerTestKind::Passed: return "Server connection successful.";
    case ServerTestKind::TimedOut: return "Connection timed out or server not found. Disabling server.";
    case ServerTestKind::Failed: break;
    case ServerTestKind::NoDnsServer: return "No primary DNS server found. Is your system connected to the Internet?";
    // These three kinds share the wording of TestPointText, so the kind is mapped back to the
    // matching test point verdict.
    case ServerTestKind::Refused:
    case ServerTestKind::ListsEverything:
    case ServerTestKind::NotListed:
      return TestPointText(kind == ServerTestKind::Refused           ? TestPointVerdict::Refused
                           : kind == ServerTestKind::ListsEverything ? TestPointVerdict::ListsEverything
                                                                     : TestPointVerdict::NotListed,
                           refusal, ipList);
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
  verdict.ipList = list == ServerList::Ip;
  if (resolver.Host.empty()) {
    verdict.kind = ServerTestKind::NoDnsServer;
    return verdict;
  }
  const TestPointResult points = RunTestPoints(zone, verdict.ipList, [&resolver](const std::string& name) {
    // Cleared before each question, so that records of the previous point are not left in the
    // result.
    resolver.QueryResult.Clear();
    return resolver.Ask(name);
  });
  for (const TestPointAnswer& point : points.asked) verdict.asked.emplace_back(point.name, AnswerText(point));
  verdict.refusal = points.refusal;
  switch (points.verdict) {
    case TestPointVerdict::Passed:
      verdict.kind = ServerTestKind::Passed;
      // The answer of the listed point: the first asked that was answered
      // with addresses.
      for (const TestPointAnswer& point : points.asked) {
        for (const dns::TARecord* a : point.outcome.AnswerAddresses(point.name)) verdict.answers.push_back(a->IPAddress);
        if (!verdict.answers.empty()) break;
      }
      return verdict;
    case TestPointVerdict::Refused: verdict.kind = ServerTestKind::Refused; return verdict;
    case TestPointVerdict::ListsEverything: verdict.kind = ServerTestKind::ListsEverything; return verdict;
    case TestPointVerdict::NotListed: verdict.kind = ServerTestKind::NotListed; return verdict;
    case TestPointVerdict::Failed: break;
  }
  const dns::QueryOutcome& outcome = points.asked.back().outcome;
  verdict.error = outcome.Error;
  // A server that is not found is judged by list: TimedOut for an IP list, but Failed for a domain
  // list, whose message then shows the error text.
  const bool timedOut =
      outcome.Status == dns::QueryStatus::TimedOut || (list == ServerList::Ip && outcome.ServerNotFound);
  verdict.kind = timedOut ? ServerTestKind::TimedOut : ServerTestKind::Failed;
  return verdict;
}

}  // namespace engine
