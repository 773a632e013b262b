/*
 * Formats into a stack buffer first, and into a heap buffer of the exact size only when the text
 * exceeds 255 bytes.
 */
#include "support/Format.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace support {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up args, so the second pass needs its own copy.
  va_copy(copy, args);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string text;
  if (n < 0) {
    text.clear();  // an encoding error: nothing sensible to show
  } else if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else {
    std::vector<char> large(static_cast<size_t>(n) + 1);
    std::vsnprintf(large.data(), large.size(), format, copy);
    text.assign(large.data(), static_cast<size_t>(n));
  }
  va_end(copy);
  return text;
}

}  // namespace support
