#pragma once
// The ASCII character rules every layer shares, here at the bottom since the
// platform code needs them too: letter case as the settings, list and DNS
// names compare it, hexadecimal digits, the one bounded reader of decimal
// digits, and system texts made one line. Bytes outside ASCII are never
// changed.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace platform {

// maxDigits for a run of any length.
inline constexpr size_t kAnyDigits = std::numeric_limits<size_t>::max();

constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit in either letter case; -1 for any other
// byte.
constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// Reads the run of decimal digits at pos, at most maxDigits of them, as a
// number no greater than maxValue, and moves pos past it. False, pos and
// value unchanged, when no digit stands at pos or the number passes maxValue
// (checked before each step, so nothing wraps around).
inline bool ReadDecimal(std::string_view text, size_t& pos, size_t maxDigits, uint64_t maxValue, uint64_t& value) {
  size_t i = pos;
  uint64_t v = 0;
  while (i < text.size() && i - pos < maxDigits && IsAsciiDigit(text[i])) {
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    if (digit > maxValue || v > (maxValue - digit) / 10) return false;
    v = v * 10 + digit;
    ++i;
  }
  if (i == pos) return false;
  pos = i;
  value = v;
  return true;
}

// The whole of text as a decimal number within maxDigits and maxValue.
inline bool ParseDecimal(std::string_view text, size_t maxDigits, uint64_t maxValue, uint64_t& value) {
  size_t pos = 0;
  return ReadDecimal(text, pos, maxDigits, maxValue, value) && pos == text.size();
}

// The whole of text as a decimal number with an optional sign ('+' or '-')
// and at most maxDigits digits, from minValue (0 or less) to maxValue (0 or
// more).
inline bool ParseSignedDecimal(std::string_view text, size_t maxDigits, int64_t minValue, int64_t maxValue,
                               int64_t& value) {
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  // The bound of the magnitude, computed without overflow for INT64_MIN.
  const uint64_t bound = negative ? 0 - static_cast<uint64_t>(minValue) : static_cast<uint64_t>(maxValue);
  uint64_t magnitude = 0;
  if (!ParseDecimal(text, maxDigits, bound, magnitude)) return false;
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// A system's text as one line of a log or a message: each run of line
// breaks (CR, LF) and the blanks around it becomes one blank, and blanks,
// tabs and line breaks at either end go. Windows ends its error texts with
// CR LF and breaks some longer ones into lines; the socket errors' texts hold
// one between code and description.
inline std::string OneLineText(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  auto lineBreak = [](char c) { return c == '\r' || c == '\n'; };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t end = i;
    bool broken = false;
    while (end < text.size() && (blank(text[end]) || lineBreak(text[end]))) broken |= lineBreak(text[end++]);
    if (end == i) {
      out += text[i++];
      continue;
    }
    // A run of blanks alone stays as it is; one with a line break is one blank.
    if (!out.empty() && end < text.size()) out.append(broken ? std::string_view(" ") : text.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace platform
