#include "scan/PublicSuffix.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/PublicSuffixTable.h"

namespace scan {
namespace {

constexpr size_t kNoNode = SIZE_MAX;

// The hash the generator filled kSlots with.
uint32_t NodeHash(size_t parent, std::string_view label) {
  uint32_t h = 0x811C9DC5u;
  for (int i = 0; i < 4; ++i) {
    h = (h ^ static_cast<uint8_t>(parent >> (8 * i))) * 0x01000193u;
  }
  for (unsigned char c : label) h = (h ^ c) * 0x01000193u;
  return h;
}

size_t Child(size_t parent, std::string_view label) {
  const size_t mask = psl::kSlotCount - 1;
  for (size_t at = NodeHash(parent, label) & mask;; at = (at + 1) & mask) {
    const size_t node = psl::kSlots[at];
    if (node == 0) return kNoNode;
    if (psl::kParent[node] != parent) continue;
    const uint32_t start = psl::kLabelStart[node];
    const uint32_t length = psl::kLabelStart[node + 1] - start;
    if (length == label.size() && std::memcmp(psl::kLabelText + start, label.data(), length) == 0) return node;
  }
}

}  // namespace

std::string_view RegisteredDomain(std::string_view host) {
  // The labels are taken from the right. The last d labels are a public
  // suffix when they are a rule that is not an exception, when the d - 1
  // labels before them are a wildcard rule (and they are no exception), or
  // when d is 1. The registered domain is the longest public suffix and the
  // label before it.
  size_t node = 0;                   // the node of the labels taken so far
  size_t end = host.size();          // the labels not yet taken: host[0, end)
  size_t suffixStart = host.size();  // where the longest public suffix starts
  for (size_t depth = 1;; ++depth) {
    const size_t dot = end == 0 ? std::string_view::npos : host.rfind('.', end - 1);
    const size_t start = dot == std::string_view::npos ? 0 : dot + 1;
    const size_t child = Child(node, host.substr(start, end - start));
    bool suffix = depth == 1;
    if (child != kNoNode && psl::kFlags[child] != 0) {
      suffix = (psl::kFlags[child] & psl::kExceptionRule) == 0;
    } else if (depth > 1 && (psl::kFlags[node] & psl::kWildcardRule)) {
      suffix = true;
    }
    if (suffix) suffixStart = start;
    // Past a label that is in no rule, no longer suffix can follow.
    if (dot == std::string_view::npos || child == kNoNode) break;
    node = child;
    end = dot;
  }
  if (suffixStart == 0) return {};
  const size_t dot = suffixStart < 2 ? std::string_view::npos : host.rfind('.', suffixStart - 2);
  return host.substr(dot == std::string_view::npos ? 0 : dot + 1);
}

const char* PublicSuffixListVersion() { return psl::kListVersion; }

}  // namespace scan
