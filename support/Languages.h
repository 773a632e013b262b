#pragma once
// English names of the Windows primary language identifiers, as the
// language files of the plug-in are named ("Sconce.German.language").
#include <string>

namespace support {

// The name for a primary language identifier; empty for identifiers
// without one (0, 26, 40, 43, 44, 51, 55, 59, above 62, negative).
std::string LanguageName(int identifier);

}  // namespace support
