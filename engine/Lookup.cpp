// Looking one item up in the blacklist servers, with the cache.
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "dns/DnsErrors.h"
#include "dns/DnsRecords.h"
#include "dns/QueryOutcome.h"
#include "engine/Sconce.h"
#include "platform/Locale.h"
#include "support/ErrorText.h"
#include "support/FaultCounters.h"
#include "support/TextUtils.h"

namespace engine {

namespace {

constexpr const char* kCleanPlace = "clean";

}  // namespace

bool IsListingAddress(const std::string& address) {
  return support::StartsWith(address, "127.0.0.") && address != "127.0.0.1";
}

namespace {

constexpr std::string_view kNoServerText = "(no DNS server)";

// "name via host:port", for the failure counters (the wait display builds
// the same text itself).
std::string QueryPlace(const std::string& name, const TRavelin::DnsServer& server) {
  return name + " via " + (server.host.empty() ? std::string(kNoServerText) : server.host) + ":" +
         std::to_string(server.port);
}

// A failed query leaves the item unchecked in that server; a name error is
// the server's ordinary "not listed" (and its place is not even built).
template <class Place>
void CountQueryFailure(const dns::QueryOutcome& outcome, const Place& place) {
  if (outcome.Status == dns::QueryStatus::TimedOut)
    support::CountFault(support::Fault::LookupTimedOut, place());
  else if (outcome.Status != dns::QueryStatus::NameError)
    support::CountFault(support::Fault::LookupFailed, place() + ": " + outcome.Error);
}

}  // namespace

TRavelin::DnsServer TRavelin::PrepareResolver() {
  try {
    Resolver->SetActive(false);
  } catch (...) {
  }
  DnsServer server = ChooseDnsServer();
  Resolver->Host = server.host;
  Resolver->QueryRecords = dns::TQueryType{dns::qtA};
  Resolver->ReceiveTimeout = TimeoutInterval;
  try {
    Resolver->SetActive(true);
  } catch (...) {
  }
  Resolver->Port = server.port;
  Resolver->AllowRecursiveQueries = true;
  Resolver->QueryResult.Clear();
  return server;
}

bool TRavelin::LookupItem(const std::string& item, int32_t kind) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  if (!Resolver) throw std::logic_error("LookupItem: the filter has been released");
  std::vector<std::string>& servers = kind == kIpServerList ? IpServers : DomainServers;

  if (LookupCache.Probe(item + "." + kCleanPlace)) {
    LogLines({"Found IP address in cache, no DNS query needed...", "Server is not blacklisted, per the cache records"});
    return false;
  }

  const size_t count = servers.size();
  if (count > 0 && std::all_of(servers.begin(), servers.end(),
                               [](const std::string& entry) { return support::Contains(entry, kDisabledWord); }))
    support::CountFault(
        support::Fault::NoServerEnabled,
        item + ": every server of the " + (kind == kIpServerList ? "MailDNS" : "DomainDNS") + " list is disabled");
  for (size_t i = 0; i < count && i < servers.size(); ++i) {
    if (support::Contains(servers[i], kDisabledWord)) continue;
    const std::string entry = servers[i];
    const std::string name = item + "." + entry;
    if (LookupCache.Probe(name)) {
      LogLine("Found IP address in cache, no DNS query needed...");
      ListedItem = item;
      ListedBy = entry;
      LogLine("Server is blacklisted, per the cache records");
      return true;
    }

    // The answer fetched with the stage's other queries (ParallelLookups),
    // else the resolver's.
    dns::QueryOutcome asked;
    const dns::QueryOutcome* outcome = LookupStage.Answers.Find(name);
    if (!outcome) {
      const DnsServer server = PrepareResolver();
      const support::LookupWait wait(name, server.host.empty() ? kNoServerText : server.host, server.port);
      // A name error, the answer to most queries, comes back as a value.
      asked = Resolver->Ask(name);
      outcome = &asked;
    }
    if (!outcome->IsAnswered()) CountQueryFailure(*outcome, [&] { return QueryPlace(name, ChooseDnsServer()); });
    if (outcome->IsAnswered()) {
      // Only the answer to the very question counts (see AnswerAddresses).
      for (const dns::TARecord* a : outcome->AnswerAddresses(name)) {
        LogLine("FOUND in " + entry);
        if (IsListingAddress(a->IPAddress)) {
          ListedItem = item;
          ListedBy = entry;
          try {
            Resolver->SetActive(false);
          } catch (...) {
          }
          if (CacheBlacklistQueries) {
            LookupCache.Add(name + "," + FormatStamp(LocalNow()));
            LogLine("Added blacklisted address to DNS cache");
          }
          return true;
        }
      }
    } else if (outcome->Status == dns::QueryStatus::TimedOut) {
      if (AutoDisableServers) {
        servers[i] += kDisabledMark;
        LogLine("DNS DISABLED: " + servers[i] + " due to timeouts");
        SaveSettings();
      } else {
        LogLine("DNS QUERY TIMED OUT: " + name);
      }
    } else if (outcome->ServerNotFound) {
      if (AutoDisableServers) {
        servers[i] += kDisabledMark;
        LogLine("DNS DISABLED: " + servers[i] + " - Server lookup failed");
      } else {
        LogLine("HOST NOT FOUND: " + SystemDNS);
      }
    }
    if (Logging) LogLine("Not listed in " + servers[i]);
  }

  if (CacheBlacklistQueries) {
    LookupCache.Add(item + "." + kCleanPlace + "," + FormatStamp(LocalNow()));
    LogLine("Added non-blacklisted address to DNS cache");
  }
  return false;
}

void TRavelin::PurgeCache() {
  const double now = LocalNow();
  LogLine("");
  LogLine(platform::FormatLocalDateTime(now) + " Purging expired DNS cache records...");
  LogLine("");
  if (Busy) return;
  std::lock_guard<std::recursive_mutex> guard(Lock);
  LookupCache.PurgeExpired(now, static_cast<double>(CacheInterval) * 3600);
}

}  // namespace engine
