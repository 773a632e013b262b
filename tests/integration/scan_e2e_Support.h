#pragma once
// The end-to-end message runs shared by the native test host run and the
// Wine run of Sconce.dll: the settings, the messages with the verdict each
// must get, and the filter log with its date-times masked.
#include <string>
#include <utility>
#include <vector>

#include "platform/Locale.h"

namespace scane2e {

// The filter's settings: the loopback rbldnsd (address:port) as the DNS
// server, the test blacklists, the filter log on, SpamProb 90.
inline std::string Settings(const std::string& dns, const std::string& extraMain = "") {
  return "[Main]\r\nLogging=1\r\nSpamProb=90\r\nTimeoutInterval=2000\r\nPrimaryDNS=" + dns + "\r\n" + extraMain +
         "[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\n";
}

// The IP exclude list of the runs: an internal network, a private range,
// one whole address (which then matches exactly that address) and an IPv6
// prefix (which matters only while IPv6 relays are looked up).
constexpr const char* kIpExcludes = "10\r\n192.168\r\n192.0.2.7\r\n2a01:4f8::/32\r\n";

struct MessageVerdict {
  const char* file;     // in tests/fixtures/messages
  const char* verdict;  // the test host's fields after the file name
};

// Every message with the IP exclude list in place, in the order run.
inline const std::vector<MessageVerdict>& Verdicts() {
  static const std::vector<MessageVerdict> verdicts = {
      // The second of three relays is listed; the header decides.
      {"scan-listed-relay.eml",
       "header=spam\tbody=spam\tprobability=0.90\treason=198.51.100.23 in bl.ravelin.test\tnotraining=yes"},
      // A link in HTML to a listed domain; the header is clean.
      {"scan-html-links.eml",
       "header=clean\tbody=spam\tprobability=1.00\treason=cheapmeds.example in dbl.ravelin.test\tnotraining=yes"},
      // The next message is not reported for the one before.
      {"scan-clean-chain.eml", "header=clean\tbody=clean\tprobability=0.00\treason=\tnotraining=no"},
      {"scan-quoted-printable.eml",
       "header=clean\tbody=spam\tprobability=1.00\treason=replicawatches.example in dbl.ravelin.test\tnotraining=yes"},
      {"scan-percent-encoded.eml",
       "header=clean\tbody=spam\tprobability=1.00\treason=loanoffer.example in dbl.ravelin.test\tnotraining=yes"},
      // Relayed only through excluded addresses (one of them listed).
      {"scan-excluded-relays.eml", "header=clean\tbody=clean\tprobability=0.00\treason=\tnotraining=no"},
      // The link after "=00" is found.
      {"scan-nul-escape.eml",
       "header=clean\tbody=spam\tprobability=1.00\treason=casinobonus.example in dbl.ravelin.test\tnotraining=yes"},
      // Web addresses in capitals, an international name, an excluded
      // address, an IPv6 literal, a public suffix and an address in hex
      // (listed reversed) on three lines.
      {"scan-url-hosts.eml",
       "header=clean\tbody=spam\tprobability=1.00\treason=198.51.100.77 in dbl.ravelin.test\tnotraining=yes"},
  };
  return verdicts;
}

// Messages relayed over IPv6, with CheckIPv6Relays=1 and the IP exclude
// list in place: the test blacklist holds the IPv6 part of bl.ravelin.test
// as an ip6trie (tests/fixtures/zones/ip6-bl.zone).
inline const std::vector<MessageVerdict>& Ipv6Verdicts() {
  static const std::vector<MessageVerdict> verdicts = {
      // Listed as a whole address; the later hops are not asked.
      {"scan-ipv6-listed.eml",
       "header=spam\tbody=spam\tprobability=0.90\treason=2a00:1450:4864:20::52e in bl.ravelin.test\tnotraining=yes"},
      // Listed by the /64 that holds it (Exim's "[address]:port").
      {"scan-ipv6-prefix.eml",
       "header=spam\tbody=spam\tprobability=0.90\treason=2001:2:0:aa::25 in bl.ravelin.test\tnotraining=yes"},
      // Listed, but excluded by the CIDR entry; a zone index and a unique
      // local hop are never asked.
      {"scan-ipv6-excluded.eml", "header=clean\tbody=clean\tprobability=0.00\treason=\tnotraining=no"},
      // Unlisted hops, a mapped IPv4 hop, an answer of 127.0.0.1.
      {"scan-ipv6-clean.eml", "header=clean\tbody=clean\tprobability=0.00\treason=\tnotraining=no"},
  };
  return verdicts;
}

// The filter logs compared byte for byte with tests/fixtures/expected, for
// each addition to the settings: the same log when the queries of each
// stage are sent together, and with IPv6 relays looked up (for messages
// without any, the log they always had).
inline const std::vector<std::pair<std::string, std::vector<std::string>>>& FilterLogRuns() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {"", {"scan-html-links", "scan-listed-relay", "scan-url-hosts"}},
      {"ParallelLookups=1\r\n", {"scan-html-links", "scan-listed-relay", "scan-url-hosts"}},
      {"CheckIPv6Relays=1\r\n", {"scan-html-links", "scan-listed-relay", "scan-ipv6-listed", "scan-ipv6-clean"}},
      {"CheckIPv6Relays=1\r\nParallelLookups=1\r\n", {"scan-ipv6-listed", "scan-ipv6-clean"}},
  };
  return runs;
}

// The lines that open and close a message's processing begin with the local
// date-time: it becomes "<date-time>" when it reads back as one. Line ends
// are kept, so the result compares byte for byte.
inline std::string MaskDateTimes(const std::string& log) {
  static const char* const kMarkers[] = {" Processing header for message ", " END of header processing for message ",
                                         " Processing body of message ", " END of body processing for message "};
  std::string out;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    end = end == std::string::npos ? log.size() : end + 1;
    std::string line = log.substr(start, end - start);
    for (const char* marker : kMarkers) {
      const size_t at = line.find(marker);
      double dateTime = 0;
      if (at == std::string::npos || at == 0 || !platform::ParseLocalDateTime(line.substr(0, at), dateTime)) continue;
      line = "<date-time>" + line.substr(at);
      break;
    }
    out += line;
    start = end;
  }
  return out;
}

}  // namespace scane2e
