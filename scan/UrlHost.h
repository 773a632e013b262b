#pragma once
// The name a URL blacklist is asked about for the host of a web address:
// the registered domain of a name (international names as A-labels), or a
// normalised IPv4 address, read the way a browser reads the host.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scan {

// The host part of the text that follows a scheme's "://": up to the end of
// the authority (a stop character of the address scan, "#" or "\"), after
// the last "@" of it, and up to the first character that cannot stand in a
// host name (a port's ":", a closing bracket or comma of the prose around
// it). A literal in brackets ("[2001:db8::1]") is taken with its brackets.
// One trailing dot is dropped. Bytes from 128 up belong to the host while
// they are UTF-8 of code points that can stand in a name (HostSequenceAt):
// text in another encoding, or a fullwidth comma, ends it.
std::string_view UrlHostPart(std::string_view text);

enum class HostKind {
  Domain,          // name: the registered domain
  Ipv4,            // name: the address as four decimal parts, in order
  NoDot,           // a single label ("localhost")
  PublicSuffix,    // the host is itself a public suffix ("co.uk")
  Ipv6,            // a literal in brackets
  NotConvertible,  // an international name without an A-label form
  BadIpv4,         // ends in a number but is no IPv4 address
  EmptyLabel,      // ".example.com", "a..example.com"
};

struct AskedHost {
  HostKind kind;
  std::string name;  // for Domain and Ipv4; otherwise the host in ASCII lower case when it has one
};

// What the host part of an address (UrlHostPart) asks. Never throws but for
// memory.
AskedHost ReduceUrlHost(std::string_view host);

// The host parsers of the WHATWG URL standard for IPv4: a host "ends in a
// number" when its last label (after dropping one empty last label) is
// decimal digits or "0x" and hex digits; it is then read as one to four
// parts, each decimal, octal (a leading 0) or hex (0x), the last filling the
// remaining bytes. Empty when it does not read.
bool EndsInNumber(std::string_view host);
std::optional<uint32_t> ParseIpv4Host(std::string_view host);

// "a.b.c.d" of an address, and "d.c.b.a", the order the blacklists list it in.
std::string DottedIpv4(uint32_t address);
std::string ReversedIpv4(uint32_t address);

// True for a text of four decimal parts 0 to 255 without leading zeros (the
// form ReduceUrlHost gives an address; a registered domain never has it).
bool IsDottedIpv4(std::string_view text);

// The item a URL blacklist is asked for a name that ExtractUrlDomain
// recorded: an address reversed, as the lists that list addresses expect it
// (and as relays are asked), a domain as it stands.
std::string UrlBlacklistItem(std::string_view recorded);
// The other way round: the name as recorded (and reported) of an item.
std::string UrlDomainOfItem(std::string_view item);

}  // namespace scan
