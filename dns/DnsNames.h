#pragma once
// Domain names on the wire (RFC 1035 section 3.1): their limits and their
// encoding for queries. Names in replies are read by DnsReader.
#include <cstddef>
#include <string>
#include <string_view>

namespace dns {

inline constexpr size_t kMaxLabelLength = 63;
// Octets of a name on the wire, its length bytes and final zero included.
inline constexpr size_t kMaxNameLength = 255;

// The labels of a dotted name, each behind its length byte, WITHOUT the
// final zero byte. A trailing "." adds nothing; "" and "." are the root (no
// labels). Throws EIdDnsResolverError for a label longer than 63 octets
// ("Invalid Name Label Length %d"), an empty label as in "a..b" or ".a"
// ("Invalid Empty Name Label"), or a name longer than 255 octets on the wire
// ("Invalid Name Length %d"): such names cannot be asked for.
std::string EncodeName(std::string_view name);
// EncodeName's bytes appended to out (out may hold part of a message).
void AppendEncodedName(std::string& out, std::string_view name);
// The reverse form of a dotted name for PTR queries: its labels in reverse
// order followed by "in-addr" and "arpa" (1.2.3.4 -> 4.3.2.1.in-addr.arpa),
// encoded and checked as EncodeName does.
std::string EncodeReverseName(std::string_view name);

}  // namespace dns
