#pragma once
// The IP exclude list, indexed so that testing an address costs the same
// whatever the list holds. IPv4 entries are whole or partial dotted
// addresses ('10', '192.168', '10.0.0.1'), kept as written: a trie of their
// parts compared as texts, so '010' is not '10'; or CIDR prefixes, a whole
// address, "/" and a length 0 to 32 ('203.0.113.0/24'), compared by value.
// IPv6 entries (those with a ":") are whole addresses or CIDR prefixes
// ('2001:db8::/32'), compared by value. Prefixes are kept as one table of
// masked addresses per prefix length in the list. The first entry in list
// order that covers an address decides, as a walk through the list would.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scan/Ipv6Address.h"

namespace scan {

class IpExcludeIndex {
 public:
  static constexpr size_t kNoEntry = SIZE_MAX;

  IpExcludeIndex() = default;
  // Entries that can match no address (four or more dots, an IPv6 entry
  // that does not read) are kept for their positions only.
  explicit IpExcludeIndex(const std::vector<std::string>& entries);

  // An index of no entries, for scans that need none.
  static const IpExcludeIndex& Empty();

  bool empty() const { return entries_.empty(); }
  const std::string& Entry(size_t position) const { return entries_[position]; }

  // The position of the first entry that covers the dotted address (exactly
  // three dots, as the word scan delivers it): an entry of four parts covers
  // that one address, a shorter entry the addresses that begin with it and
  // a dot. kNoEntry when none does.
  size_t FirstMatch(std::string_view address) const;
  // The same for the four parts of such an address, already cut at its dots.
  size_t FirstMatch(const std::array<std::string_view, 4>& parts) const;
  // The same for an IPv6 address: the first IPv6 entry whose prefix (128
  // bits for a whole address) the address begins with.
  size_t FirstMatch(const Ipv6Bytes& address) const;

  // An IPv6 entry: an address as ParseIpv6 reads it, optionally followed by
  // "/" and a prefix length of 0 to 128 in decimal. Empty for anything else.
  struct Ipv6Prefix {
    Ipv6Bytes address;  // bits beyond the length cleared
    unsigned length;
  };
  static std::optional<Ipv6Prefix> ParseIpv6Entry(std::string_view entry);
  // An IPv4 CIDR entry: four numbers 0 to 255 separated by dots, "/" and a
  // prefix length of 0 to 32, all in decimal. Empty for anything else.
  struct Ipv4Prefix {
    uint32_t address;  // bits beyond the length cleared
    unsigned length;
  };
  static std::optional<Ipv4Prefix> ParseIpv4Entry(std::string_view entry);

 private:
  struct Node {
    uint32_t firstEntry = UINT32_MAX;  // the lowest entry that ends here
  };
  // The child of a node for one part: the key is the parent's number (four
  // bytes) and the part's text, so short parts stay in the string's own
  // buffer and a look-up allocates nothing.
  static std::string ChildKey(uint32_t parent, std::string_view part);

  std::vector<std::string> entries_;
  std::vector<Node> nodes_;  // nodes_[0] is the root
  // The first parts of the IPv4 entries that are plain numbers 0 to 255
  // written without leading zeros, by value. An address whose first part
  // is such a number not in the set matches no entry: most addresses are
  // told so without a probe of children_.
  std::array<bool, 256> numericFirstParts_{};
  std::unordered_map<std::string, uint32_t> children_;

  // IPv4 prefixes: the key is the masked address and the length.
  static uint64_t Ipv4Key(uint32_t address, unsigned length) { return uint64_t{address} << 8 | length; }
  std::vector<unsigned> ipv4Lengths_;
  std::unordered_map<uint64_t, uint32_t> ipv4Prefixes_;  // to the lowest entry
  size_t FirstIpv4PrefixMatch(const std::array<std::string_view, 4>& parts) const;

  struct Ipv6Key {
    Ipv6Bytes address;
    unsigned length;
    bool operator==(const Ipv6Key&) const = default;
  };
  struct Ipv6KeyHash {
    size_t operator()(const Ipv6Key& key) const;
  };
  std::vector<unsigned> ipv6Lengths_;                                // the prefix lengths the list holds
  std::unordered_map<Ipv6Key, uint32_t, Ipv6KeyHash> ipv6Prefixes_;  // to the lowest entry
};

}  // namespace scan
