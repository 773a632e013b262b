#pragma once
// Small text functions shared by the whole plug-in. Texts are 8-bit strings
// in the system's ANSI code page; positions in this interface are 1-based
// where the name says so, as the rest of the code counts them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

std::string PadRightWith(const std::string& text, char fill, int width, bool cut);
std::string PadLeftWith(const std::string& text, char fill, int width, bool cut);
std::string PadRightBlank(const std::string& text, int width);
std::string PadLeftBlank(const std::string& text, int width);

// Replaces each character found in fromSet by the character at the same
// position of toSet, or deletes it when toSet is shorter. One pass, so a
// replacement is never translated again. fromSet holds at most 255
// characters: a character of text found only beyond that throws
// std::out_of_range.
std::string TranslateChars(const std::string& text, const std::string& fromSet, const std::string& toSet);

// The n-th word (from 1); words are separated by codes up to 32 and 160.
std::string WordAt(const std::string& text, int n);

// The path with the on-disk spelling of its file name and the extension
// replaced by ext (which carries its leading dot).
std::string DiskFileNameWithExt(const std::string& path, const std::string& ext);

// 1-based position of sub in text at or after start, 0 when not found.
size_t FindFrom(std::string_view sub, std::string_view text, size_t start);

// The one integer conversion of the plug-in: leading blanks, then an
// optional sign and decimal digits, or "$", "x", "X", "0x", "0X" and hex
// digits; nothing may follow; the value must fit in 32 bits. Empty on failure.
// Its decimal digits are read by platform::ReadDecimal, which the parsers of
// fixed fields (ports, address parts, date fields) use directly.
std::optional<int32_t> ToInteger(std::string_view text);

// The three escape decoders; each runs in time linear in its input. An escape
// that would decode to NUL is left as it stands, since later steps stop at a
// NUL character. DecodeCharRefs decodes "&#N;" for N (by ToInteger, so
// "&#x41;" too) from 1 to 255 and searches again at the decoded character;
// the other two decode the marker with one or two hex digits after it.
std::string DecodeCharRefs(std::string_view text);
std::string DecodePercentHex(std::string_view text);
std::string DecodeEqualsHex(std::string_view text);
// The same, empty when no escape in the text decodes (the text is then its
// own decoding): nothing is copied for such a text. decodedBreak, when
// given, is set when a CR or LF was decoded (else the line breaks of the
// result are those of the text, since no escape holds one).
std::optional<std::string> TryDecodeCharRefs(std::string_view text, bool* decodedBreak = nullptr);
std::optional<std::string> TryDecodePercentHex(std::string_view text, bool* decodedBreak = nullptr);
std::optional<std::string> TryDecodeEqualsHex(std::string_view text, bool* decodedBreak = nullptr);

// Trimming of leading/trailing characters with codes up to 32.
std::string Trim(std::string_view text);
// The same as a view into text, for scans that must not copy (inline: the
// scans call it for every line and word).
inline std::string_view TrimView(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && static_cast<unsigned char>(text[first]) <= 32) ++first;
  size_t last = text.size();
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
  return std::string_view(text.data() + first, last - first);
}
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string LowerCase(std::string_view text);
std::string UpperCase(std::string_view text);
// Case-insensitive equality and ordering of ASCII letters (inline: sorted
// lists and name tests compare all the time).
inline char UpperAsciiChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline bool SameText(std::string_view a, std::string_view b) {
  // Texts of different lengths never compare equal: most names asked about
  // are told apart by that alone.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && UpperAsciiChar(a[i]) != UpperAsciiChar(b[i])) return false;
  }
  return true;
}
inline int CompareText(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;  // equal bytes are equal in any case
    const unsigned char x = static_cast<unsigned char>(UpperAsciiChar(a[i]));
    const unsigned char y = static_cast<unsigned char>(UpperAsciiChar(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}
// CompareText's order for the sorted containers of texts, searchable by a
// string_view.
struct NoCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return CompareText(a, b) < 0; }
};
bool Contains(std::string_view text, std::string_view sub);
bool StartsWith(std::string_view text, std::string_view prefix);

// The lines of text, each ended by CR LF, LF or CR; a break at the very end
// adds no empty line. The views point into text.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace support
