#pragma once
// Relay addresses from the value of one Received-kind header field. Each
// address found is delivered reversed ('d.c.b.a'), the form that goes in
// front of an IP blacklist's zone. Every decision is traced in the filter log.
#include <string>
#include <string_view>
#include <vector>

#include "scan/ScanContext.h"

namespace scan {

// Whether a header field of this name is searched for relay addresses: its
// name contains "received" in any letter case (so also "X-Received" and
// "Received-SPF").
bool IsReceivedField(std::string_view name);

// Appends the reversed relay addresses of one header value to candidates, in
// the order found (duplicates kept). Tabs count as blanks. The value is cut
// after " by " into the text up to that blank and the text from it on, so
// the words on both sides of "by" are examined; without " by " the cut is at
// the third character.
// Never fails on any input; only the log sink may throw.
void CollectHeaderAddresses(std::string_view value, std::vector<std::string>& candidates, const ScanContext& ctx);

// The word scan of one part: every run of characters with a blank right
// before and right after it (a tab counts as a blank, as the value's tabs
// are blanks) that has exactly three dots is cleaned, checked as a dotted
// address (parts 0 to 254), tested against the exclude list and, unless
// excluded or the loopback 127.0.0.1, appended reversed.
// With CheckIPv6Relays, a word with a ":" that is written like an IPv6
// address is cleaned (brackets and what follows them, parentheses, a leading
// "IPv6:", trailing punctuation) and, when it is one (no zone index),
// tested against the exclude list and the reserved ranges and appended as
// its 32 reversed nibbles; an IPv4-mapped address is taken as the IPv4
// address it carries.
void ScanAddressWords(std::string_view part, std::vector<std::string>& candidates, const ScanContext& ctx);

// True when the exclude entry covers the address: an entry of four parts
// (three dots) matches exactly that address; a partial entry matches the
// addresses that begin with the entry followed by a dot ('10' matches
// 10.1.2.3, not 100.1.2.3); a CIDR entry ('203.0.113.0/24') the addresses
// inside it. An entry with a "/" that is no CIDR prefix matches nothing.
bool ExcludeEntryMatches(std::string_view address, std::string_view entry);

// The address of a candidate as the log and the report write it: an IPv6
// candidate (32 reversed nibbles) in its RFC 5952 form, any other through
// ReverseAddress.
std::string CandidateAddress(std::string_view candidate);

// Trims the text, cuts it at its first three dots and joins the parts in
// reverse order ('a.b.c.d' gives 'd.c.b.a'; text after a fourth dot stays in
// the last part). A text with fewer dots has its parts reversed the same way
// ('a.b' gives 'b.a', 'a' stays).
std::string ReverseAddress(std::string_view text);

}  // namespace scan
