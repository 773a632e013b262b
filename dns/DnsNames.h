#pragma once
// Domain names on the wire (RFC 1035 section 3.1 and 4.1.4) and
// character-strings (section 3.3).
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
// The reverse form of a dotted name for PTR queries: its labels in reverse
// order followed by "in-addr" and "arpa" (1.2.3.4 -> 4.3.2.1.in-addr.arpa),
// encoded and checked as EncodeName does.
std::string EncodeReverseName(std::string_view name);

// Reads the name at position in reply, following compression pointers, and
// moves position past it (past the first pointer met, else past the final
// zero byte). Labels are joined by ".", the root is "". Throws
// EIdDnsResolverError:
//   "Invalid Packet Size 2"    a length byte at or past the last byte of reply
//                              (a final zero there is fine)
//   "Invalid Packet Size 3"    a label (or pointer) running past the end
//   "Invalid Name Pointer %d"  a pointer (to the offset given) that does not
//                              lead strictly backwards; so no chain can loop
//   "Invalid Label Length %d"  a length byte with the reserved bits 01 or 10
//   "Invalid Name Length %d"   more than 255 octets
std::string DecodeName(std::string_view reply, size_t& position);

// Reads one character-string (a length byte of 0 to 255 and that many bytes)
// at position within data, moving position past it. At or past the end of
// data the result is empty and position stays. Throws EIdDnsResolverError
// ("Invalid Character String Length %d") when the bytes run past the end.
std::string ReadCharString(std::string_view data, size_t& position);

}  // namespace dns
