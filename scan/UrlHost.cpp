/*
 * Turns the text after a web address's scheme into the name a URL blacklist is asked about.
 * UrlHostPart cuts out the host as a view of the caller's text, and ReduceUrlHost classifies it:
 * brackets first, then conversion to lower-case A-labels, then the IPv4 reading, and last the
 * registered domain. EndsInNumber decides whether a host has to read as an address, so one that
 * ParseIpv4Host rejects is never looked up as a domain. Addresses are kept in dotted order until
 * UrlBlacklistItem reverses them for the query.
 */
#include "scan/UrlHost.h"

#include <array>
#include <cstddef>
#include <vector>

#include "platform/Ascii.h"
#include "scan/IdnaLabels.h"
#include "scan/PublicSuffix.h"

namespace scan {
namespace {

// Where the authority of an address ends (the address scan's stop
// characters without ":", which separates a port, and with "#" and "\",
// which end it in a browser).
constexpr std::array<bool, 256> MakeAuthorityEnds() {
  std::array<bool, 256> ends{};
  for (unsigned char c : {'\n', '\r', ' ', '"', '&', '/', '<', '>', '?', '#', '\\'}) ends[c] = true;
  return ends;
}
constexpr std::array<bool, 256> kAuthorityEnds = MakeAuthorityEnds();

// The ASCII characters of a host: letters, digits, "-", "_" and ".".
constexpr std::array<bool, 256> MakeHostChars() {
  std::array<bool, 256> host{};
  for (int c = 0; c < 128; ++c) {
    host[static_cast<size_t>(c)] =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
  }
  return host;
}
constexpr std::array<bool, 256> kHostChars = MakeHostChars();

bool IsHexDigit(char c) { return platform::IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// One part of an IPv4 host; empty when it is no number or passes 2^32 - 1.
std::optional<uint64_t> ParseIpv4Number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    // A bare "0x" leaves no digits here and reads as 0, which matches EndsInNumber accepting it.
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : part) {
    unsigned digit;
    if (platform::IsAsciiDigit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && IsHexDigit(c)) {
      digit = static_cast<unsigned>(platform::LowerAscii(c) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    // Rejects 8 and 9 in an octal part: "08" is no number, although EndsInNumber counts it as one.
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // Tested after each digit, so value stays far below the 64-bit limit however long the part is.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return value;
}

std::vector<std::string_view> Ipv4Parts(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t dot = host.find('.'); dot != std::string_view::npos; dot = host.find('.', start)) {
    parts.push_back(host.substr(start, dot - start));
    start = dot + 1;
  }
  parts.push_back(host.substr(start));
  // Only one empty last part is dropped; an empty part elsewhere, as in "1..2", stays and makes
  // ParseIpv4Number fail.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

}  // namespace

std::string_view UrlHostPart(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && !kAuthorityEnds[static_cast<unsigned char>(text[end])]) ++end;
  std::string_view authority = text.substr(0, end);
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    // Without a closing bracket the whole rest is returned; its leading "[" still makes
    // ReduceUrlHost report Ipv6.
    return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
  }
  size_t length = 0;
  while (length < authority.size()) {
    const auto c = static_cast<unsigned char>(authority[length]);
    if (c < 128) {
      if (!kHostChars[c]) break;
      ++length;
    } else {
      const size_t sequence = HostSequenceAt(authority, length);
      if (sequence == 0) break;
      length += sequence;
    }
  }
  std::string_view host = authority.substr(0, length);
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return host;
}

bool EndsInNumber(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  const size_t dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && platform::IsAsciiDigit(c);
  if (digits) return true;
  if (last.size() < 2 || last[0] != '0' || (last[1] != 'x' && last[1] != 'X')) return false;
  for (char c : last.substr(2)) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

std::optional<uint32_t> ParseIpv4Host(std::string_view host) {
  const std::vector<std::string_view> parts = Ipv4Parts(host);
  if (parts.size() > 4) return std::nullopt;
  std::array<uint64_t, 4> numbers{};
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::optional<uint64_t> number = ParseIpv4Number(parts[i]);
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  // Ipv4Parts returns at least one part even for an empty host, so this cannot wrap.
  const size_t last = parts.size() - 1;
  for (size_t i = 0; i < last; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills the bytes the others leave: 2^(8 * (5 - n)).
  if (numbers[last] >= (uint64_t{1} << (8 * (4 - last)))) return std::nullopt;
  uint64_t address = numbers[last];
  // For "10.1.258" the last part fills two bytes: 258 + (1 << 16) + (10 << 24) is 10.1.1.2.
  for (size_t i = 0; i < last; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(address);
}

std::string DottedIpv4(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

std::string ReversedIpv4(uint32_t address) {
  return std::to_string(address & 255) + "." + std::to_string((address >> 8) & 255) + "." +
         std::to_string((address >> 16) & 255) + "." + std::to_string(address >> 24);
}

bool IsDottedIpv4(std::string_view text) {
  const std::vector<std::string_view> parts = Ipv4Parts(text);
  // The trailing dot needs its own test because Ipv4Parts drops the empty part after it, and
  // "1.2.3.4." would otherwise count as four parts.
  if (parts.size() != 4 || text.empty() || text.back() == '.') return false;
  for (std::string_view part : parts) {
    // The limit of three characters also bounds value to 999, so the sum below cannot overflow.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    unsigned value = 0;
    for (char c : part) {
      if (!platform::IsAsciiDigit(c)) return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return false;
  }
  return true;
}

AskedHost ReduceUrlHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') return {HostKind::Ipv6, std::string(host)};
  // Most hosts are lower-case ASCII already and are read where they stand.
  std::string converted;
  // A view of either host or converted, so converted has to stay unchanged once name refers to it.
  std::string_view name = host;
  bool ascii = true, lower = true;
  for (char c : host) {
    ascii = ascii && static_cast<unsigned char>(c) < 128;
    lower = lower && !(c >= 'A' && c <= 'Z');
  }
  if (!ascii) {
    std::optional<std::string> labels = ToALabels(host);
    if (!labels) return {HostKind::NotConvertible, std::string(host)};
    converted = std::move(*labels);
    // The mapping may leave a trailing dot (an ideographic full stop).
    if (!converted.empty() && converted.back() == '.') converted.pop_back();
    name = converted;
  } else if (!lower) {
    converted = platform::LowerAscii(host);
    name = converted;
  }
  if (name.empty()) return {HostKind::EmptyLabel, std::string(name)};
  // Runs before the empty label test, so "a..1" is reported as BadIpv4 and not as EmptyLabel.
  if (EndsInNumber(name)) {
    const std::optional<uint32_t> address = ParseIpv4Host(name);
    if (!address) return {HostKind::BadIpv4, std::string(name)};
    return {HostKind::Ipv4, DottedIpv4(*address)};
  }
  if (name.front() == '.' || name.back() == '.' || name.find("..") != std::string_view::npos)
    return {HostKind::EmptyLabel, std::string(name)};
  // Tested before the suffix lookup, so a lone "com" is NoDot and not PublicSuffix.
  if (name.find('.') == std::string_view::npos) return {HostKind::NoDot, std::string(name)};
  const std::string_view domain = RegisteredDomain(name);
  if (domain.empty()) return {HostKind::PublicSuffix, std::string(name)};
  return {HostKind::Domain, std::string(domain)};
}

std::string UrlBlacklistItem(std::string_view recorded) {
  if (!IsDottedIpv4(recorded)) return std::string(recorded);
  return ReversedIpv4(*ParseIpv4Host(recorded));
}

// Reversing four parts twice gives them back.
std::string UrlDomainOfItem(std::string_view item) { return UrlBlacklistItem(item); }

}  // namespace scan
