#pragma once
// The Public Suffix List as a tree of labels read from the right, generated
// at build time (scripts/gen-public-suffix-table.py) from the list that the
// build names. Node 0 is the root; a node's label is
// kLabelText[kLabelStart[n], kLabelStart[n + 1]); kSlots is an open-addressing
// hash (FNV-1a of the parent's number, four bytes little-endian, then the
// label) of the nodes, 0 for an empty slot.
#include <cstddef>
#include <cstdint>

namespace scan::psl {

using NodeIndex = uint16_t;

enum : uint8_t { kPlainRule = 1, kWildcardRule = 2, kExceptionRule = 4 };

extern const char kListVersion[];
extern const size_t kRuleCount;
extern const size_t kNodeCount;
extern const size_t kSlotCount;  // a power of two
extern const char kLabelText[];
extern const uint32_t kLabelStart[];
extern const NodeIndex kParent[];
extern const uint8_t kFlags[];
extern const NodeIndex kSlots[];

}  // namespace scan::psl
