#pragma once
// What the plug-in looks up for a message, found ahead of it by the
// programs that fetch its answers first (`ravelin evaluate`'s workers,
// `ravelin check --jobs`): the relay addresses of the Received fields and
// the web domains of the text, by the plug-in's own scanning code and as
// its stages admit them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DnsServer.h"
#include "engine/SettingsModel.h"
#include "host/common/MessageFile.h"
#include "host/ravelin/EvaluateFigures.h"

namespace ravelin {

// The home's settings as such a run uses them, read once: the lists and
// switches, and what is looked up as the plug-in would.
struct HomeSettings {
  std::vector<std::string> ipServers, domainServers;
  std::vector<std::string> excludeIps;  // never looked up, as the plug-in skips them
  bool useMail = true, useDomain = true;
  int32_t maxItems = 0;  // per stage of a message, 0: no limit
  int32_t timeoutMs = 5000;
  bool checkIPv6 = false;  // IPv6 relays too (CheckIPv6Relays)
  engine::DnsServer dns;   // where the look-ups go
};

// The settings read as the plug-in reads them (the DNS server chosen as it
// chooses it).
HomeSettings HomeSettingsOf(const engine::FilterSettings& settings);

// An item of a message and where it came from.
struct MessageLookup {
  std::string text;  // as looked up: a reversed address or a domain
  ListKind kind = ListKind::Ip;
  int received = 0;  // 1-based position of its Received field (relays)
};

// Every relay and web domain that the message's stages admit, whatever the
// lists and switches (the header stage's items first). The body's plain text
// is the host's answer for the message that the host state holds, or, with
// text (the whole message), rendered from text itself, so that threads may
// find the items of messages other than the one the plug-in checks.
std::vector<MessageLookup> MessageLookups(const HomeSettings& home, const hostcommon::MailMessage& message,
                                          const std::string_view* text = nullptr);

}  // namespace ravelin
