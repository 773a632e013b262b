#pragma once
// The Unicode data of UTS 46 processing, generated at build time
// (scripts/gen-idna-table.py) from the IDNA mapping table and the Unicode
// character database that the build names. Both tables are ranges found by
// binary search on their starts (the first starts at 0).
#include <cstddef>
#include <cstdint>

namespace scan::idna {

enum : uint8_t { kValid = 0, kIgnored = 1, kMapped = 2, kDeviation = 3, kDisallowed = 4 };

// Bidirectional classes and joining types in the order the generator numbers them.
enum : uint8_t { kBidiL, kBidiR, kBidiAL, kBidiEN, kBidiES, kBidiET, kBidiAN, kBidiCS, kBidiNSM, kBidiBN, kBidiB,
                 kBidiS, kBidiWS, kBidiON };
enum : uint8_t { kJoinU, kJoinC, kJoinD, kJoinL, kJoinR, kJoinT };

extern const char kTableVersion[];
extern const size_t kMappingRangeCount;
extern const size_t kPropertyRangeCount;
extern const uint32_t kMappingStart[];
extern const uint8_t kMappingStatus[];
extern const uint16_t kMappingOffset[];  // into kMappingPool, for kMapped
extern const uint8_t kMappingLength[];
extern const char32_t kMappingPool[];
// ccc in bits 0-7, general category M in bit 8, the NFC quick check (0 yes,
// 1 no, 2 maybe) in bits 9-10, the bidirectional class in bits 11-15, the
// joining type in bits 16-18.
extern const uint32_t kPropertyStart[];
extern const uint32_t kPropertyValue[];

// Canonical decompositions in full, by code point (Hangul syllables are
// decomposed by their formula), and the primary composites by the pair
// (first << 21 | second) they compose from, both sorted.
extern const size_t kDecompositionCount;
extern const uint32_t kDecomposed[];
extern const uint16_t kDecompositionStart[];  // kDecompositionCount + 1 offsets into the pool
extern const char32_t kDecompositionPool[];
extern const size_t kCompositionCount;
extern const uint64_t kCompositionPair[];
extern const char32_t kComposite[];

}  // namespace scan::idna
