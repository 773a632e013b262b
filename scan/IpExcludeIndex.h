#pragma once
// The IP exclude list, indexed so that testing an address costs the same
// whatever the list holds. Entries are whole or partial dotted addresses
// ('10', '192.168', '10.0.0.1'), kept as written: a trie of their parts
// compared as texts, so '010' is not '10'. The first entry in list order
// that covers an address decides, as a walk through the list would.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace scan {

class IpExcludeIndex {
 public:
  static constexpr size_t kNoEntry = SIZE_MAX;

  IpExcludeIndex() = default;
  // Entries that can match no address (four or more dots) are kept for
  // their positions only.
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
  std::unordered_map<std::string, uint32_t> children_;
};

}  // namespace scan
