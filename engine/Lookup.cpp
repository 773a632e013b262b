// Looking one item up in the blacklist servers, with the cache.
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "dns/DnsErrors.h"
#include "dns/DnsRecords.h"
#include "dns/ResolveFailure.h"
#include "engine/Sconce.h"
#include "platform/Locale.h"
#include "support/ErrorText.h"
#include "support/FaultCounters.h"
#include "support/TextUtils.h"

namespace engine {

namespace {

// Stands in the place of a server's zone in a cache key, as in "4.3.2.1.clean". PrefetchLookups
// writes the same suffix out as a literal, so the two must stay alike.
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
void CountQueryFailure(dns::ResolveFailure failure, const std::string& error, const Place& place) {
  if (failure == dns::ResolveFailure::TimedOut)
    support::CountFault(support::Fault::LookupTimedOut, place());
  else if (error != dns::NameErrorText())
    support::CountFault(support::Fault::LookupFailed, place() + ": " + error);
}

}  // namespace

// Sets the resolver up afresh for one query and returns the server chosen, so that LookupItem can
// show it while waiting.
TRavelin::DnsServer TRavelin::PrepareResolver() {
  try {
    Resolver->SetActive(false);
  } catch (...) {
  }
  DnsServer server = ChooseDnsServer();
  Resolver->Host = server.host;
  // Without a type here the query would fail with "Invalid Query Count 0". Only address records
  // are asked for, as LookupItem reads nothing else.
  Resolver->QueryRecords = dns::TQueryType{dns::qtA};
  Resolver->ReceiveTimeout = TimeoutInterval;
  try {
    Resolver->SetActive(true);
  } catch (...) {
  }
  Resolver->Port = server.port;
  Resolver->AllowRecursiveQueries = true;
  // TryResolve clears the result only when a reply holds records, so an earlier query's addresses
  // could otherwise still be there.
  Resolver->QueryResult.Clear();
  return server;
}

bool TRavelin::ResolveQuietly(const std::string& name, std::string& error) {
  try {
    // A name error, the answer to most queries, comes back as a value.
    return Resolver->TryResolve(name, error);
  } catch (...) {
    // Socket errors and names that cannot be encoded become text too, so LookupItem handles them
    // on the same path as a timeout.
    error = support::CurrentErrorText();
  }
  return false;
}

// Returns true at the first server that lists item, with ListedItem and ListedBy set; on false
// both keep their earlier values. For each enabled server the cache is asked first, then the
// stage's prefetched answers, and only then the network.
bool TRavelin::LookupItem(const std::string& item, int32_t kind) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  // Throws because false would read as "not listed".
  if (!Resolver) throw std::logic_error("LookupItem: the filter has been released");
  std::vector<std::string>& servers = kind == kIpServerList ? IpServers : DomainServers;

  if (LookupCache.Probe(item + "." + kCleanPlace)) {
    LogLines({"Found IP address in cache, no DNS query needed...", "Server is not blacklisted, per the cache records"});
    return false;
  }

  const size_t count = servers.size();
  // all_of is true for an empty list, so the count check keeps a list without servers from being
  // reported as disabled.
  if (count > 0 && std::all_of(servers.begin(), servers.end(),
                               [](const std::string& entry) { return support::Contains(entry, kDisabledWord); }))
    support::CountFault(
        support::Fault::NoServerEnabled,
        item + ": every server of the " + (kind == kIpServerList ? "MailDNS" : "DomainDNS") + " list is disabled");
  // The size is tested again on each turn because count was taken before the loop, and the index
  // must stay valid should the list shrink.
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
    std::string error;
    bool resolved = false;
    // Points at the resolver's own result, which is filled later by ResolveQuietly; a prefetched
    // answer redirects it to its own records.
    const dns::TQueryResult* records = &Resolver->QueryResult;
    if (const LookupAnswer* answer = LookupStage.Answers.Find(name)) {
      resolved = answer->Resolved;
      error = answer->Error;
      records = &answer->Records;
    } else {
      const DnsServer server = PrepareResolver();
      const support::LookupWait wait(name, server.host.empty() ? kNoServerText : server.host, server.port);
      resolved = ResolveQuietly(name, error);
    }
    // A resolved query gets Other, so the error text is classified only after a failure.
    const dns::ResolveFailure failure = resolved ? dns::ResolveFailure::Other : dns::ClassifyResolveError(error);
    // The server is chosen again because the one from PrepareResolver is out of scope and a
    // prefetched answer did not go through it. The lambda runs only for failures that are counted.
    if (!resolved) CountQueryFailure(failure, error, [&] { return QueryPlace(name, ChooseDnsServer()); });
    if (resolved) {
      // Only the answer to the very question counts (see AnswerAddresses).
      for (const dns::TARecord* a : dns::AnswerAddresses(*records, name)) {
        LogLine("FOUND in " + entry);
        if (IsListingAddress(a->IPAddress)) {
          ListedItem = item;
          ListedBy = entry;
          try {
            Resolver->SetActive(false);
          } catch (...) {
          }
          if (CacheBlacklistQueries) {
            // Gives "4.3.2.1.bl.example.org,45000.500000000000000" where the decimal separator is
            // a point; a later probe for the name matches up to the comma.
            LookupCache.Add(name + "," + FormatStamp(LocalNow()));
            LogLine("Added blacklisted address to DNS cache");
          }
          return true;
        }
      }
    } else {
      if (failure == dns::ResolveFailure::TimedOut) {
        if (AutoDisableServers) {
          // servers refers to the filter's own list, so the mark outlasts this call and
          // SaveSettings runs after it is set.
          servers[i] += kDisabledMark;
          LogLine("DNS DISABLED: " + servers[i] + " due to timeouts");
          SaveSettings();
        } else {
          LogLine("DNS QUERY TIMED OUT: " + name);
        }
      }
      if (failure == dns::ResolveFailure::HostNotFound) {
        if (AutoDisableServers) {
          servers[i] += kDisabledMark;
          LogLine("DNS DISABLED: " + servers[i] + " - Server lookup failed");
        } else {
          LogLine("HOST NOT FOUND: " + SystemDNS);
        }
      }
    }
    if (Logging) LogLine("Not listed in " + servers[i]);
  }

  if (CacheBlacklistQueries) {
    // One record stands for the whole item, so its next look-up ends at the first probe until a
    // purge drops the record.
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
  // The three log lines above are written even when the purge is skipped here.
  if (Busy) return;
  std::lock_guard<std::recursive_mutex> guard(Lock);
  // Hours become seconds: an interval of 24 gives 86400, and a record stamped 45000.5 is dropped
  // at 45001.5, since an age equal to the limit counts as expired.
  LookupCache.PurgeExpired(now, static_cast<double>(CacheInterval) * 3600);
}

}  // namespace engine
