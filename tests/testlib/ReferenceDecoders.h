#pragma once
// The escape decoders' rules read literally, for the unit test and the fuzz
// target that compare the decoders with them: the whole changing text is
// searched again after each replacement. Quadratic, but plainly what the
// rules say. Header only: the fuzz targets link no test library.
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/TextUtils.h"

namespace testlib {

// "&#N;" with N read as the integer conversion reads it, 1 to 255, becomes
// that character; the search goes on from the replaced character.
inline std::string ReferenceCharRefs(std::string s) {
  size_t p = s.find("&#");
  size_t q = p == std::string::npos ? p : s.find(';', p);
  while (p != std::string::npos && q != std::string::npos) {
    const std::optional<int32_t> v = support::ToInteger(std::string_view(s).substr(p + 2, q - p - 2));
    size_t from;
    if (v && *v > 0 && *v < 256) {
      s.replace(p, q - p + 1, 1, static_cast<char>(*v));
      from = p;
    } else {
      from = q;
    }
    p = s.find("&#", from);
    q = p == std::string::npos ? p : s.find(';', p);
  }
  return s;
}

// A marker takes the (up to) two characters after it, fewer at the end of
// the text; when all of them are hex digits it is decoded (unless to NUL).
inline std::string ReferenceHex(std::string_view s, char marker) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == marker) {
      const std::string digits(s.substr(i + 1, 2));
      bool allHex = !digits.empty();
      for (char d : digits) allHex = allHex && std::isxdigit(static_cast<unsigned char>(d));
      if (allHex) {
        const int v = std::stoi(digits, nullptr, 16);
        if (v != 0) {
          out += static_cast<char>(v);
          i += 1 + digits.size();
          continue;
        }
      }
    }
    out += s[i++];
  }
  return out;
}

}  // namespace testlib
