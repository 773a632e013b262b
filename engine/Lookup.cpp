// Looking one item up in the blacklist servers, with the cache.
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "dns/DnsErrors.h"
#include "dns/DnsRecords.h"
#include "dns/QueryOutcome.h"
#include "engine/AnswerRule.h"
#include "engine/QueryPlan.h"
#include "engine/Sconce.h"
#include "engine/ServerEntry.h"
#include "frame/PluginBase.h"
#include "platform/Ascii.h"
#include "platform/Locale.h"
#include "support/ErrorText.h"
#include "support/FaultCounters.h"
#include "support/TextUtils.h"

namespace engine {

namespace {

constexpr std::string_view kNoServerText = "(no DNS server)";

// "name via host:port", for the failure counters (the wait display builds
// the same text itself).
std::string QueryPlace(const std::string& name, const DnsServer& server) {
  return name + " via " + (server.host.empty() ? std::string(kNoServerText) : server.host) + ":" +
         std::to_string(server.port);
}

// A failed query leaves the item unchecked in that server; a name error is
// the server's ordinary "not listed" (and its place is not even built). A
// query cut short by the host (see LookupItem) is no failure of the server.
template <class Place>
void CountQueryFailure(const dns::QueryOutcome& outcome, const Place& place) {
  if (outcome.Status == dns::QueryStatus::TimedOut)
    support::CountFault(support::Fault::LookupTimedOut, place());
  else if (outcome.Status != dns::QueryStatus::NameError && outcome.Status != dns::QueryStatus::Interrupted)
    support::CountFault(support::Fault::LookupFailed, place() + ": " + outcome.Error);
}

// The log line of a query that got no answer about the item, other than a
// time-out or a DNS server whose name is unknown (their lines are older).
std::string QueryFailureLine(const dns::QueryOutcome& outcome, const std::string& name) {
  switch (outcome.Status) {
    case dns::QueryStatus::Refused: return "DNS QUERY REFUSED: " + name + " (response code 5, REFUSED)";
    case dns::QueryStatus::ServerFailure:
      if (outcome.RCode == 2) return "DNS SERVER FAILURE: " + name + " (response code 2, SERVFAIL)";
      return "DNS QUERY FAILED: " + name + " (response code " + std::to_string(outcome.RCode) + ")";
    // One line each: a socket error's text holds a line break.
    case dns::QueryStatus::Malformed:
      return "DNS REPLY MALFORMED: " + name + " (" + platform::OneLineText(outcome.Error) + ")";
    default: return "DNS SERVER UNREACHABLE: " + name + " (" + platform::OneLineText(outcome.Error) + ")";
  }
}

}  // namespace

void TRavelin::LogServerNotice(dns::QueryOutcome& outcome) {
  if (outcome.Notice.empty()) return;
  frame::WriteLog(1, outcome.Notice);
  LogLine(outcome.Notice);
  outcome.Notice.clear();
}

DnsServer TRavelin::PrepareResolver() {
  try {
    Resolver->SetActive(false);
  } catch (...) {
  }
  const DnsServer server = ChooseDnsServer();
  const DnsServer sending = SendingServer(server);
  Resolver->Host = sending.host;
  Resolver->QueryRecords = dns::TQueryType{dns::qtA};
  Resolver->ReceiveTimeout = TimeoutInterval;
  try {
    Resolver->SetActive(true);
  } catch (...) {
  }
  Resolver->Port = sending.port;
  Resolver->AllowRecursiveQueries = true;
  Resolver->QueryResult.Clear();
  return server;
}

bool TRavelin::LookupItem(const std::string& item, int32_t kind) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  if (!Resolver) throw std::logic_error("LookupItem: the filter has been released");
  std::vector<std::string>& servers = kind == kIpServerList ? IpServers : DomainServers;

  const ItemPlan plan = PlanItem(item, servers, LookupCache, IsFirstRelay(item, kind));
  if (plan.clean) {
    LogLines({"Found IP address in cache, no DNS query needed...", "Server is not blacklisted, per the cache records"});
    return false;
  }
  if (plan.noneEnabled)
    support::CountFault(
        support::Fault::NoServerEnabled,
        item + ": every server of the " + (kind == kIpServerList ? "MailDNS" : "DomainDNS") + " list is disabled");
  // An item is stored as clean only when every list asked answered it.
  bool settled = true;
  for (const PlannedQuery& step : plan.steps) {
    const size_t i = step.position;
    if (i >= servers.size()) break;
    const std::string entry = servers[i];
    if (step.skipped) {
      if (Logging) LogLine("Skipping " + entry + ": asked about the first external relay only");
      settled = false;  // it will be asked about the item where it is a message's first relay
      continue;
    }
    const ZoneSpec& zoneSpec = step.zoneSpec;
    const std::string& place = step.place;
    const std::string& name = step.name;

    // The answer fetched with the stage's other queries (ParallelLookups),
    // else the resolver's.
    dns::QueryOutcome asked;
    const dns::QueryOutcome* outcome = LookupStage.Answers.Find(name);
    if (!outcome) {
      const DnsServer server = PrepareResolver();
      const support::LookupWait wait(name, server.host.empty() ? kNoServerText : server.host, server.port);
      // A name error, the answer to most queries, comes back as a value.
      asked = Resolver->Ask(name);
      LogServerNotice(asked);
      outcome = &asked;
    }
    if (!outcome->IsAnswered()) CountQueryFailure(*outcome, [&] { return QueryPlace(name, ChooseDnsServer()); });
    if (outcome->IsAnswered()) {
      std::string refusal;  // the first refusal code answered
      // Only the answer to the very question counts (see AnswerAddresses).
      for (const dns::TARecord* a : outcome->AnswerAddresses(name)) {
        const std::string& address = a->IPAddress;
        switch (zoneSpec.rule.Judge(address)) {
          case AnswerVerdict::Listing:
            LogLine(zoneSpec.rule.Empty() ? "FOUND in " + entry : "FOUND in " + entry + ": " + address);
            ListedItem = item;
            ListedBy = entry;
            try {
              Resolver->SetActive(false);
            } catch (...) {
            }
            if (CacheBlacklistQueries) {
              LookupCache.Add(place + "," + FormatStamp(LocalNow()));
              LogLine("Added blacklisted address to DNS cache");
            }
            return true;
          case AnswerVerdict::NoListing:
            LogLine(zoneSpec.rule.Empty() ? "FOUND in " + entry
                                          : "Answer " + address + " of " + entry + " is no listing by its rule");
            break;
          case AnswerVerdict::Refusal:
            LogLine("DNS REFUSED: " + entry + " answered " + address + " (" + RefusalOf(address)->meaning + ")");
            if (refusal.empty()) refusal = address;
            break;
        }
      }
      if (!refusal.empty()) {
        settled = false;
        support::CountFaultLine(support::Fault::LookupRefused, ServerName(entry) + " answered " + refusal);
        if (AutoDisableServers) {
          servers[i] = DisabledEntryText(servers[i]);
          LogLine("DNS DISABLED: " + servers[i] + " due to refusals");
          SaveSettings();
        }
        continue;  // no answer about the item
      }
    } else if (outcome->Status == dns::QueryStatus::NameError) {
      // The list's "not listed".
    } else if (outcome->Status == dns::QueryStatus::Interrupted) {
      // The host stopped the wait: nothing is known about the item, and the
      // server did nothing wrong (it is neither disabled nor blamed). The
      // message's check counts as cut, named by the query that waited.
      settled = false;
      LogLine("DNS QUERY INTERRUPTED: " + name);
      if (!InterruptionCounted) {
        InterruptionCounted = true;
        support::CountFault(support::Fault::CheckCut, "check interrupted: the run was stopped before " +
                                                          QueryPlace(name, ChooseDnsServer()) + " was answered");
      }
      continue;
    } else if (outcome->Status == dns::QueryStatus::TimedOut) {
      settled = false;
      if (AutoDisableServers) {
        servers[i] = DisabledEntryText(servers[i]);
        LogLine("DNS DISABLED: " + servers[i] + " due to timeouts");
        SaveSettings();
      } else {
        LogLine("DNS QUERY TIMED OUT: " + name);
      }
    } else if (outcome->ServerNotFound) {
      settled = false;
      if (AutoDisableServers) {
        servers[i] = DisabledEntryText(servers[i]);
        LogLine("DNS DISABLED: " + servers[i] + " - Server lookup failed");
      } else {
        LogLine("HOST NOT FOUND: " + SystemDNS);
      }
    } else {
      // An error reply, a reply that does not read, a server not reached:
      // no answer about the item.
      settled = false;
      if (Logging) LogLine(QueryFailureLine(*outcome, name));
      continue;
    }
    if (Logging) LogLine("Not listed in " + servers[i]);
  }
  if (plan.cachedAt < servers.size()) {
    LogLine("Found IP address in cache, no DNS query needed...");
    ListedItem = item;
    ListedBy = servers[plan.cachedAt];
    LogLine("Server is blacklisted, per the cache records");
    return true;
  }

  if (CacheBlacklistQueries && settled) {
    LookupCache.Add(QueryName(item, kCleanPlace) + "," + FormatStamp(LocalNow()));
    LogLine("Added non-blacklisted address to DNS cache");
  }
  return false;
}

void TRavelin::PurgeCache() {
  const double now = LocalNow();
  LogLine("");
  LogLine(platform::FormatLocalDateTime(now) + " Purging expired DNS cache records...");
  LogLine("");
  // The three log lines above are written even when the purge is skipped here.
  if (Busy) return;
  std::lock_guard<std::recursive_mutex> guard(Lock);
  // Hours become seconds: an interval of 24 gives 86400, and a record stamped 45000.5 is dropped
  // at 45001.5, since an age equal to the limit counts as expired.
  LookupCache.PurgeExpired(now, static_cast<double>(CacheInterval) * 3600);
}

}  // namespace engine
