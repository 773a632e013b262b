#pragma once
// The DNS server the filter's look-ups and every server test ask: the one
// that PrimaryDNS names (with its port, when it carries one), else the
// system's first. The filter, the dialog's Test Server, `ravelin test`,
// `ravelin evaluate` and `ravelin config` all choose it here.
#include <string>

namespace engine {

struct DnsServer {
  std::string host;  // blank when none is known
  int port = 53;
};

// PrimaryDNS written "address:port": with leading and trailing blanks
// removed, a port 1 to 65535 after the only ":", which is not the first
// character. Then host is the text before it, trimmed. False for anything
// else (host and port unchanged): the whole text is then the host name, on
// port 53.
bool SplitDnsServer(const std::string& text, std::string& host, int& port);

// The server for a PrimaryDNS setting: its host and port when it is not
// blank (without a port, the text as given is the host), otherwise
// systemDns on port 53.
DnsServer ChooseDnsServer(const std::string& primaryDns, const std::string& systemDns);

// The system's first DNS server, asked of the system now; blank when it
// names none.
std::string SystemDnsServer();

}  // namespace engine
