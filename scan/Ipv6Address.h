#pragma once
// IPv6 addresses of Received fields: the text forms of RFC 4291 read into
// sixteen bytes, the canonical text of RFC 5952 for the log and the report,
// the reversed nibbles that go in front of an IP blacklist's zone (RFC 5782),
// and the ranges that are never looked up.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scan {

using Ipv6Bytes = std::array<uint8_t, 16>;

// Reads eight groups of one to four hex digits separated by ":", where one
// "::" stands for one or more zero groups and the last two groups may be
// written as a dotted IPv4 address (four decimal numbers 0 to 255). Nothing
// else is allowed: no brackets, no zone index ("%eth0"), no prefix length,
// no blanks. Empty for anything else; never fails otherwise.
std::optional<Ipv6Bytes> ParseIpv6(std::string_view text);

// RFC 5952: lower-case hex without leading zeros, the longest run of two or
// more zero groups (the first of equal runs) written "::"; an IPv4-mapped
// address as "::ffff:" and the dotted IPv4 address.
std::string FormatIpv6(const Ipv6Bytes& address);

// The 32 nibbles in reverse order, separated by dots, as an IP blacklist
// is asked ("e.2.5.0. ... .2.a" for 2a00:...:52e), and back. The reading
// accepts exactly that form (lower-case hex digits), else empty.
std::string ReverseNibbles(const Ipv6Bytes& address);
std::optional<Ipv6Bytes> ParseReverseNibbles(std::string_view text);

// ::ffff:a.b.c.d, an IPv4 address in IPv6 form.
bool IsIpv4Mapped(const Ipv6Bytes& address);

// The address with every bit beyond the first prefixLength (0 to 128) cleared.
Ipv6Bytes MaskIpv6(const Ipv6Bytes& address, unsigned prefixLength);

// A range whose addresses are never looked up: the unspecified and the
// loopback address, link-local, unique local, multicast and documentation
// addresses. Null for any other address.
struct ReservedIpv6Range {
  const char* name;    // "link-local"
  const char* prefix;  // "fe80::/10"
};
const ReservedIpv6Range* FindReservedIpv6Range(const Ipv6Bytes& address);

}  // namespace scan
