#include "scan/IpExcludeIndex.h"

#include <algorithm>
#include <array>

namespace scan {
namespace {

constexpr size_t kAddressParts = 4;

// The parts of text between its dots; false for more than four.
bool CutParts(std::string_view text, std::array<std::string_view, kAddressParts>& parts, size_t& count) {
  count = 0;
  for (;;) {
    if (count == kAddressParts) return false;
    const size_t dot = text.find('.');
    parts[count++] = text.substr(0, dot);
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

std::string IpExcludeIndex::ChildKey(uint32_t parent, std::string_view part) {
  std::string key;
  key.reserve(sizeof parent + part.size());
  key.append(reinterpret_cast<const char*>(&parent), sizeof parent);
  key.append(part);
  return key;
}

IpExcludeIndex::IpExcludeIndex(const std::vector<std::string>& entries) : entries_(entries), nodes_(1) {
  for (size_t position = 0; position < entries_.size(); ++position) {
    std::array<std::string_view, kAddressParts> parts;
    size_t count = 0;
    if (!CutParts(entries_[position], parts, count)) continue;  // matches nothing
    uint32_t node = 0;
    for (size_t i = 0; i < count; ++i) {
      auto [it, added] = children_.try_emplace(ChildKey(node, parts[i]), static_cast<uint32_t>(nodes_.size()));
      if (added) nodes_.emplace_back();
      node = it->second;
    }
    Node& end = nodes_[node];
    end.firstEntry = std::min(end.firstEntry, static_cast<uint32_t>(position));
  }
}

const IpExcludeIndex& IpExcludeIndex::Empty() {
  static const IpExcludeIndex empty;
  return empty;
}

size_t IpExcludeIndex::FirstMatch(std::string_view address) const {
  if (children_.empty()) return kNoEntry;
  std::array<std::string_view, kAddressParts> parts;
  size_t count = 0;
  if (!CutParts(address, parts, count) || count != kAddressParts) return kNoEntry;
  uint32_t best = UINT32_MAX;
  uint32_t node = 0;
  for (std::string_view part : parts) {
    const auto it = children_.find(ChildKey(node, part));
    if (it == children_.end()) break;
    node = it->second;
    best = std::min(best, nodes_[node].firstEntry);
  }
  return best == UINT32_MAX ? kNoEntry : best;
}

}  // namespace scan
