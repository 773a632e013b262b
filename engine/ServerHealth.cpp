// Disabled servers: the test query and the re-enabling of those that answer.
#include <string>
#include <vector>

#include "engine/Sconce.h"
#include "engine/ServerEntry.h"
#include "support/TextUtils.h"

namespace engine {

ServerVerdict TRavelin::TestServer(const std::string& entry, ServerList list) {
  if (support::Trim(entry).empty()) return ServerVerdict{};
  std::lock_guard<std::recursive_mutex> guard(Lock);
  // Without a resolver, as after Done, the result is the default verdict: Failed with no error
  // text.
  if (!Resolver) return ServerVerdict{};
  try {
    // Look-ups share this resolver, so it is closed before its host and port change. Errors on
    // closing or opening are dropped, and the verdict comes from the queries alone.
    Resolver->SetActive(false);
  } catch (...) {
  }
  AimServerTest(*Resolver, SendingServer(ChooseDnsServer()), TimeoutInterval);
  try {
    Resolver->SetActive(true);
  } catch (...) {
  }
  const ServerVerdict verdict = RunServerTest(*Resolver, ServerEntry(entry).Zone(), list);
  try {
    Resolver->SetActive(false);
  } catch (...) {
  }
  return verdict;
}

void TRavelin::ReenableServers() {
  if (Busy) return;
  std::lock_guard<std::recursive_mutex> guard(Lock);
  // A message may have started while this waited for Lock.
  if (Busy) return;
  // Read afresh because SaveSettings below writes every setting and list back. An unreadable
  // Sconce.ini throws here, before anything is tested or written.
  LoadSettings();
  for (const auto& [servers, list] :
       {std::pair{&IpServers, ServerList::Ip}, std::pair{&DomainServers, ServerList::Domain}}) {
    for (size_t i = 0; i < servers->size(); ++i) {
      ServerEntry entry((*servers)[i]);
      // Enabled entries are never tested here. TestServer takes Lock again, which works because
      // the mutex is recursive.
      if (!entry.Disabled() || !TestServer(entry.Text(), list).Passed()) continue;
      entry.Enable();
      (*servers)[i] = entry.Text();
    }
  }
  SaveSettings();
}

}  // namespace engine
