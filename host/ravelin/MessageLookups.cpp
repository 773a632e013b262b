#include "host/ravelin/MessageLookups.h"

#include <unordered_map>

#include "engine/QueryPlan.h"
#include "engine/Sconce.h"
#include "host/common/HostServices.h"
#include "host/common/MimeText.h"
#include "scan/BodyDomains.h"
#include "scan/HeaderAddresses.h"
#include "scan/ScanContext.h"
#include "scan/SortedTextList.h"
#include "scan/TextLines.h"
#include "scan/UrlHost.h"

namespace ravelin {

HomeSettings HomeSettingsOf(const engine::FilterSettings& settings) {
  HomeSettings home;
  home.ipServers = settings.IpServers;
  home.domainServers = settings.DomainServers;
  home.excludeIps = settings.ExcludeIps;
  home.useMail = settings.UseMailDNS;
  home.useDomain = settings.UseDomainDNS;
  home.maxItems = settings.MaxLookupItems;
  home.checkIPv6 = settings.CheckIPv6Relays;
  home.timeoutMs = settings.TimeoutInterval;
  home.dns = engine::ChooseDnsServer(settings.PrimaryDNS, engine::SystemDnsServer());
  return home;
}

// Taken as the plug-in's stages take them: its Received test, the fields its
// header walk reaches, and the items its limit admits per stage.
std::vector<MessageLookup> MessageLookups(const HomeSettings& home, const hostcommon::MailMessage& message,
                                          const std::string_view* text) {
  std::vector<MessageLookup> items;
  scan::ScanContext ctx(home.excludeIps);
  ctx.CheckIPv6Relays = home.checkIPv6;
  if (text)
    ctx.GetPlainText = [text, &message](const std::string& source, bool convert) {
      if (hostcommon::State().rawText || !hostcommon::MimeRenderingAvailable()) return source;
      // The scanner hands the body back joined with CR LF: the body is
      // known as the host knows it, whatever the file's line breaks.
      return hostcommon::SameLines(source, message.body) ? hostcommon::RenderMessageText(*text, convert)
                                                         : hostcommon::RenderBodyText(source, convert);
    };
  else
    ctx.GetPlainText = [](const std::string& source, bool convert) {
      return hostcommon::PlainTextAnswer(source, convert);
    };
  const engine::StageLookups stage;  // each stage starts with nothing admitted

  std::vector<std::string> relays;
  std::unordered_map<std::string, int> fieldOf;  // a relay's first Received field, 1-based
  int received = 0;
  size_t fields = 0;
  for (const auto& [name, value] : message.fields) {
    if (++fields > engine::TRavelin::kMaxHeaderFields) break;
    if (!scan::IsReceivedField(name)) continue;
    ++received;
    const size_t before = relays.size();
    scan::CollectHeaderAddresses(value, relays, ctx);
    for (size_t k = before; k < relays.size(); ++k) fieldOf.emplace(relays[k], received);
  }
  for (std::string& relay : engine::PlanStageItems(relays, stage, home.maxItems)) {
    const int field = fieldOf[relay];
    items.push_back(MessageLookup{std::move(relay), ListKind::Ip, field});
  }

  scan::TextLines lines;
  scan::SortedTextList domains;
  scan::CollectBodyDomains(message.body, lines, domains, ctx);
  // What the lists are asked for each domain: an address host reversed.
  std::vector<std::string> domainItems;
  for (const std::string& domain : domains) domainItems.push_back(scan::UrlBlacklistItem(domain));
  for (std::string& item : engine::PlanStageItems(domainItems, stage, home.maxItems))
    items.push_back(MessageLookup{std::move(item), ListKind::Domain, 0});
  return items;
}

}  // namespace ravelin
