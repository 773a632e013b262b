/*
 * Finds the first entry of an exclude list that covers an address, using look-ups instead of a
 * walk through the list. The constructor sorts entries by their text: a ":" makes an IPv6 prefix,
 * a "/" an IPv4 prefix, and the rest is cut at its dots into a trie. The FirstMatch overloads
 * probe these tables and keep the lowest list position among the hits, so list order decides
 * although the tables have no order. Positions are held as 32-bit numbers, with UINT32_MAX for no
 * hit, which becomes kNoEntry on return.
 */
#include "scan/IpExcludeIndex.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/Ascii.h"

namespace scan {
namespace {

constexpr size_t kAddressParts = 4;

// The parts of text between its dots; false for more than four.
bool CutParts(std::string_view text, std::array<std::string_view, kAddressParts>& parts, size_t& count) {
  count = 0;
  for (;;) {
    // Tested before each part is stored, so a fifth part fails instead of writing past the array.
    if (count == kAddressParts) return false;
    const size_t dot = text.find('.');
    // Empty parts are kept: "10..1" gives "10", "" and "1", and an empty text gives one empty
    // part.
    parts[count++] = text.substr(0, dot);
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

// The value of a part written as a plain number 0 to 255 without leading
// zeros (the only spelling of that value such a part can equal), or -1.
int NumericPart(std::string_view part) {
  // "0" passes, but "00" and "010" give -1; FirstMatch then skips its first-part filter and asks
  // the trie, which compares texts.
  if (part.size() > 1 && part[0] == '0') return -1;
  uint64_t value = 0;
  return platform::ParseDecimal(part, 3, 255, value) ? static_cast<int>(value) : -1;
}

// Length 0 is handled apart because shifting a 32-bit value by 32 is undefined. Length 24 shifts
// by 8 and gives 0xffffff00.
uint32_t Ipv4Mask(unsigned length) { return length == 0 ? 0 : ~uint32_t{0} << (32 - length); }

// The four parts as one address, when each is a decimal number 0 to 255.
std::optional<uint32_t> Ipv4Value(const std::array<std::string_view, kAddressParts>& parts) {
  uint32_t address = 0;
  for (std::string_view part : parts) {
    uint64_t value = 0;
    if (!platform::ParseDecimal(part, 3, 255, value)) return std::nullopt;
    address = address << 8 | static_cast<uint32_t>(value);
  }
  return address;
}

}  // namespace

std::string IpExcludeIndex::ChildKey(uint32_t parent, std::string_view part) {
  std::string key;
  key.reserve(sizeof parent + part.size());
  // The number takes a fixed four bytes, so different pairs of parent and part cannot give the
  // same key.
  key.append(reinterpret_cast<const char*>(&parent), sizeof parent);
  key.append(part);
  return key;
}

IpExcludeIndex::IpExcludeIndex(const std::vector<std::string>& entries) : entries_(entries), nodes_(1) {
  for (size_t position = 0; position < entries_.size(); ++position) {
    // Must come before the "/" test, since 2001:db8::/32 holds both characters.
    if (entries_[position].find(':') != std::string::npos) {
      const std::optional<Ipv6Prefix> prefix = ParseIpv6Entry(entries_[position]);
      if (!prefix) continue;  // matches nothing
      auto [it, added] =
          ipv6Prefixes_.try_emplace(Ipv6Key{prefix->address, prefix->length}, static_cast<uint32_t>(position));
      // Each length is listed once, as every listed length costs a look-up per address.
      if (added && std::find(ipv6Lengths_.begin(), ipv6Lengths_.end(), prefix->length) == ipv6Lengths_.end())
        ipv6Lengths_.push_back(prefix->length);
      continue;
    }
    if (entries_[position].find('/') != std::string::npos) {
      const std::optional<Ipv4Prefix> prefix = ParseIpv4Entry(entries_[position]);
      if (!prefix) continue;  // matches nothing
      auto [it, added] =
          ipv4Prefixes_.try_emplace(Ipv4Key(prefix->address, prefix->length), static_cast<uint32_t>(position));
      if (added && std::find(ipv4Lengths_.begin(), ipv4Lengths_.end(), prefix->length) == ipv4Lengths_.end())
        ipv4Lengths_.push_back(prefix->length);
      continue;
    }
    std::array<std::string_view, kAddressParts> parts;
    size_t count = 0;
    if (!CutParts(entries_[position], parts, count)) continue;  // matches nothing
    if (const int first = NumericPart(parts[0]); first >= 0) numericFirstParts_[static_cast<size_t>(first)] = true;
    uint32_t node = 0;
    for (size_t i = 0; i < count; ++i) {
      // A new child's number is the size of nodes_ before the node is appended, so the
      // emplace_back must follow for the number to point at it.
      auto [it, added] = children_.try_emplace(ChildKey(node, parts[i]), static_cast<uint32_t>(nodes_.size()));
      if (added) nodes_.emplace_back();
      node = it->second;
    }
    Node& end = nodes_[node];
    // Only the node of the last part is marked. With "10.1" at position 0 and "10" at 1, node "10"
    // holds 1 and its child holds 0.
    end.firstEntry = std::min(end.firstEntry, static_cast<uint32_t>(position));
  }
}

const IpExcludeIndex& IpExcludeIndex::Empty() {
  static const IpExcludeIndex empty;
  return empty;
}

size_t IpExcludeIndex::FirstMatch(std::string_view address) const {
  // A list with only IPv6 entries ends here, before the address is cut.
  if (children_.empty() && ipv4Lengths_.empty()) return kNoEntry;
  std::array<std::string_view, kAddressParts> parts;
  size_t count = 0;
  if (!CutParts(address, parts, count) || count != kAddressParts) return kNoEntry;
  return FirstMatch(parts);
}

size_t IpExcludeIndex::FirstIpv4PrefixMatch(const std::array<std::string_view, kAddressParts>& parts) const {
  if (ipv4Lengths_.empty()) return kNoEntry;
  const std::optional<uint32_t> address = Ipv4Value(parts);
  if (!address) return kNoEntry;
  uint32_t best = UINT32_MAX;
  // Every length is tried, because a shorter prefix may stand earlier in the list than a longer
  // one.
  for (unsigned length : ipv4Lengths_) {
    const auto it = ipv4Prefixes_.find(Ipv4Key(*address & Ipv4Mask(length), length));
    if (it != ipv4Prefixes_.end()) best = std::min(best, it->second);
  }
  return best == UINT32_MAX ? kNoEntry : best;
}

size_t IpExcludeIndex::FirstMatch(const std::array<std::string_view, kAddressParts>& parts) const {
  const size_t prefixMatch = FirstIpv4PrefixMatch(parts);
  if (children_.empty()) return prefixMatch;
  // This rules out the trie only; a CIDR match found above still counts.
  if (const int first = NumericPart(parts[0]); first >= 0 && !numericFirstParts_[static_cast<size_t>(first)])
    return prefixMatch;
  uint32_t best = prefixMatch == kNoEntry ? UINT32_MAX : static_cast<uint32_t>(prefixMatch);
  uint32_t node = 0;
  for (std::string_view part : parts) {
    const auto it = children_.find(ChildKey(node, part));
    if (it == children_.end()) break;
    node = it->second;
    best = std::min(best, nodes_[node].firstEntry);
  }
  return best == UINT32_MAX ? kNoEntry : best;
}

size_t IpExcludeIndex::FirstMatch(const Ipv6Bytes& address) const {
  uint32_t best = UINT32_MAX;
  for (unsigned length : ipv6Lengths_) {
    // The length belongs to the key because ::/8 and ::/16 have the same masked address.
    const auto it = ipv6Prefixes_.find(Ipv6Key{MaskIpv6(address, length), length});
    if (it != ipv6Prefixes_.end()) best = std::min(best, it->second);
  }
  return best == UINT32_MAX ? kNoEntry : best;
}

std::optional<IpExcludeIndex::Ipv6Prefix> IpExcludeIndex::ParseIpv6Entry(std::string_view entry) {
  unsigned length = 128;
  const size_t slash = entry.find('/');
  if (slash != std::string_view::npos) {
    uint64_t bits = 0;
    if (!platform::ParseDecimal(entry.substr(slash + 1), 3, 128, bits)) return std::nullopt;
    length = static_cast<unsigned>(bits);
    entry = entry.substr(0, slash);
  }
  const std::optional<Ipv6Bytes> address = ParseIpv6(entry);
  if (!address) return std::nullopt;
  // Masked as FirstMatch masks the address it looks up, so 2001:db8::1/32 is found under
  // 2001:db8::.
  return Ipv6Prefix{MaskIpv6(*address, length), length};
}

std::optional<IpExcludeIndex::Ipv4Prefix> IpExcludeIndex::ParseIpv4Entry(std::string_view entry) {
  const size_t slash = entry.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  uint64_t bits = 0;
  if (!platform::ParseDecimal(entry.substr(slash + 1), 2, 32, bits)) return std::nullopt;
  std::array<std::string_view, kAddressParts> parts;
  size_t count = 0;
  // All four parts are required here: "10/8" is no prefix, and the constructor passes over it.
  if (!CutParts(entry.substr(0, slash), parts, count) || count != kAddressParts) return std::nullopt;
  const std::optional<uint32_t> address = Ipv4Value(parts);
  if (!address) return std::nullopt;
  const auto length = static_cast<unsigned>(bits);
  return Ipv4Prefix{*address & Ipv4Mask(length), length};
}

size_t IpExcludeIndex::Ipv6KeyHash::operator()(const Ipv6Key& key) const {
  // FNV-1a over the bytes and the length.
  uint64_t hash = 1469598103934665603ULL;
  for (uint8_t byte : key.address) hash = (hash ^ byte) * 1099511628211ULL;
  hash = (hash ^ key.length) * 1099511628211ULL;
  return static_cast<size_t>(hash ^ (hash >> 32));
}

}  // namespace scan
