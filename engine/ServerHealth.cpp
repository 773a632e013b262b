// Disabled servers: the test query and the re-enabling of those that answer.
#include <string>
#include <vector>

#include "engine/Sconce.h"
#include "support/TextUtils.h"

namespace engine {

namespace {

// The zone of an entry: the text before "(DISABLED)", trimmed, or the entry.
std::string ZoneOf(const std::string& entry) {
  const size_t at = entry.find(kDisabledWord);
  return at == std::string::npos ? entry : support::Trim(entry.substr(0, at));
}

}  // namespace

bool TRavelin::TestServer(const std::string& entry) {
  if (support::Trim(entry).empty()) return false;
  std::lock_guard<std::recursive_mutex> guard(Lock);
  if (!Resolver) return false;
  try {
    Resolver->SetActive(false);
  } catch (...) {
  }
  Resolver->QueryResult.Clear();
  const std::string zone = ZoneOf(entry);
  const DnsServer server = ChooseDnsServer();
  Resolver->Host = server.host;
  Resolver->Port = server.port;
  Resolver->ReceiveTimeout = TimeoutInterval;
  Resolver->QueryRecords = dns::TQueryType{dns::qtA};
  try {
    Resolver->SetActive(true);
  } catch (...) {
  }
  const bool answered = Resolver->Ask("2.0.0.127." + zone).IsAnswered();
  try {
    Resolver->SetActive(false);
  } catch (...) {
  }
  return answered;
}

void TRavelin::ReenableServers() {
  if (Busy) return;
  std::lock_guard<std::recursive_mutex> guard(Lock);
  // A message may have started while this waited for Lock.
  if (Busy) return;
  LoadSettings();
  for (std::vector<std::string>* servers : {&IpServers, &DomainServers}) {
    for (size_t i = 0; i < servers->size(); ++i) {
      const std::string entry = (*servers)[i];
      if (!support::Contains(entry, kDisabledWord)) continue;
      if (TestServer(entry)) (*servers)[i] = ZoneOf(entry);
    }
  }
  SaveSettings();
}

}  // namespace engine
