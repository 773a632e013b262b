#pragma once
// The order in which the files of a folder are read: digit runs compared as
// numbers, so that MH folders read 1, 2, 10.
#include <cstdint>
#include <string>
#include <string_view>

namespace ravelin {

// Names compared with digit runs as numbers: "2" before "10". Leading
// zeros do not count; names equal by the rule ("01" and "1") are ordered by
// their bytes.
bool NaturalLess(const std::string& a, const std::string& b);

// The first bytes of a key whose byte order is the natural order, as a
// number: a name whose head is below another's comes before it, and only
// names of equal heads need NaturalLess. A sort of many names reads each
// name's start once instead of in every comparison.
uint64_t NaturalHead(std::string_view name);

}  // namespace ravelin
