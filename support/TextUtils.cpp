#include "support/TextUtils.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "platform/Ascii.h"
#include "platform/Files.h"

namespace support {

namespace {

bool IsWordSeparator(unsigned char c) { return c <= 32 || c == 160; }

bool IsTrimmed(unsigned char c) { return c <= 32; }


bool IsPathSeparator(char c) { return c == '/' || c == platform::kPathSeparator; }

// "%41" and "=41" style escapes: the marker and the one or two characters
// after it (fewer at the end) are replaced when those are all hexadecimal
// digits; anything else, and an escape of NUL, stays as it stands. Nothing
// when no escape decodes: the text is then its own decoding, and no copy of
// it is made. The text between escapes is copied in one piece.
std::optional<std::string> DecodeHexEscapes(std::string_view text, char marker, bool* decodedBreak) {
  if (decodedBreak) *decodedBreak = false;
  // Escapes often follow one another: look at a few bytes before searching.
  const auto nextMarker = [text, marker](size_t from) {
    for (const size_t quick = std::min(from + 8, text.size()); from < quick; ++from)
      if (text[from] == marker) return from;
    return text.find(marker, from);
  };
  // The value of the escape at i, or -1 when it does not decode.
  const auto escapeAt = [text](size_t i) {
    const size_t avail = std::min<size_t>(2, text.size() - i - 1);
    int value = 0;
    for (size_t k = 1; k <= avail; ++k) {
      const int h = platform::HexValue(text[i + k]);
      if (h < 0) return -1;
      value = value * 16 + h;
    }
    return avail > 0 && value != 0 ? value : -1;
  };
  size_t i = nextMarker(0);
  while (i != std::string_view::npos && escapeAt(i) < 0) i = nextMarker(i + 1);
  if (i == std::string_view::npos) return std::nullopt;

  std::string out;
  out.reserve(text.size());  // the result is never longer
  size_t copied = 0;         // text before this is in out
  bool breaks = false;
  for (; i != std::string_view::npos; i = nextMarker(i)) {
    const int value = escapeAt(i);
    if (value < 0) {
      ++i;
      continue;
    }
    if (i > copied) out.append(text.data() + copied, i - copied);
    out.push_back(static_cast<char>(value));
    breaks = breaks || value == '\r' || value == '\n';
    i += 1 + std::min<size_t>(2, text.size() - i - 1);
    copied = i;
  }
  out.append(text.data() + copied, text.size() - copied);
  if (decodedBreak) *decodedBreak = breaks;
  return out;
}

}  // namespace

std::string PadRightWith(const std::string& text, char fill, int width, bool cut) {
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  std::string out = cut ? text.substr(0, w) : text;
  if (out.size() < w) out.append(w - out.size(), fill);
  return out;
}

std::string PadLeftWith(const std::string& text, char fill, int width, bool cut) {
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  if (w >= text.size()) return std::string(w - text.size(), fill) + text;
  return cut ? text.substr(text.size() - w) : text;
}

std::string PadRightBlank(const std::string& text, int width) { return PadRightWith(text, ' ', width, true); }

std::string PadLeftBlank(const std::string& text, int width) { return PadLeftWith(text, ' ', width, true); }

std::string TranslateChars(const std::string& text, const std::string& fromSet, const std::string& toSet) {
  if (fromSet.empty() || text.empty()) return text;
  // Position (from 1) of each character's first occurrence in fromSet.
  std::array<size_t, 256> position{};
  for (size_t k = fromSet.size(); k > 0; --k) position[static_cast<unsigned char>(fromSet[k - 1])] = k;
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const size_t k = position[static_cast<unsigned char>(c)];
    if (k == 0) {
      out += c;
    } else if (k > 255) {
      throw std::out_of_range("TranslateChars: character beyond the 255th position of the set");
    } else if (k <= toSet.size()) {
      out += toSet[k - 1];
    }
  }
  return out;
}

std::string WordAt(const std::string& text, int n) {
  if (n <= 0) return std::string();
  int count = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsWordSeparator(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size()) break;
    const size_t start = i;
    while (i < text.size() && !IsWordSeparator(static_cast<unsigned char>(text[i]))) ++i;
    if (++count == n) return text.substr(start, i - start);
  }
  return std::string();
}

std::string DiskFileNameWithExt(const std::string& path, const std::string& ext) {
  std::string result = path;
  if (platform::FileExists(path) || platform::DirectoryExists(path)) {
    // Only the name takes the disk's spelling; the folder stays as given.
    const std::string disk = platform::ResolveFileName(path);
    size_t diskName = disk.size();
    while (diskName > 0 && !IsPathSeparator(disk[diskName - 1])) --diskName;
    size_t name = path.size();
    while (name > 0 && !IsPathSeparator(path[name - 1])) --name;
    result = path.substr(0, name) + disk.substr(diskName);
  }
  size_t name = result.size();
  while (name > 0 && !IsPathSeparator(result[name - 1])) --name;
  const size_t dot = result.rfind('.');
  if (dot != std::string::npos && dot >= name) result.erase(dot);
  return result + ext;
}

size_t FindFrom(std::string_view sub, std::string_view text, size_t start) {
  if (sub.empty() || text.empty() || start < 1 || start > text.size()) return 0;
  const size_t pos = text.find(sub, start - 1);
  return pos == std::string_view::npos ? 0 : pos + 1;
}

std::optional<int32_t> ToInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i >= text.size()) return std::nullopt;
  bool hex = false;
  if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
    hex = true;
    ++i;
  } else if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (hex) {
    if (i >= text.size()) return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
      const int h = platform::HexValue(text[i]);
      if (h < 0) return std::nullopt;
      value = value * 16 + static_cast<uint64_t>(h);
      if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    // Eight hex digits fill the 32 bits: "$FFFFFFFF" is -1.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') {
    negative = text[i] == '-';
    ++i;
  }
  const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  uint64_t value = 0;
  if (!platform::ParseDecimal(text.substr(i), platform::kAnyDigits, limit, value)) return std::nullopt;
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(value)) : static_cast<int32_t>(value);
}

// A reference "&#...;" is replaced by its character and the search goes on
// at that character, so a decoded "&" can open a further reference
// ("&#38;#65;" gives "A"). Done naively that rescans and copies the text
// for each replacement; here the unread input is a stack: the decoded
// character overwrites the ";" it came from and the read position moves
// there. Everything left of the read position is final, so each character
// is looked at a constant number of times. The text is copied only once a
// reference decodes.
std::optional<std::string> TryDecodeCharRefs(std::string_view text, bool* decodedBreak) {
  if (decodedBreak) *decodedBreak = false;
  // The value of a reference whose ";" is at q, when it names a character:
  // NUL stays escaped (later steps stop at a NUL) and so do negative
  // numbers, which name no character.
  const auto decoded = [](std::string_view in, size_t p, size_t q) -> int {
    const std::optional<int32_t> value = ToInteger(in.substr(p + 2, q - p - 2));
    return value && *value > 0 && *value < 256 ? *value : -1;
  };
  // The first reference that decodes; those before it stay as written.
  size_t p = text.find("&#");
  size_t q = std::string_view::npos;
  int value = -1;
  while (p != std::string_view::npos) {
    q = text.find(';', p + 2);
    if (q == std::string_view::npos) return std::nullopt;
    value = decoded(text, p, q);
    if (value >= 0) break;
    p = text.find("&#", q + 1);
  }
  if (p == std::string_view::npos) return std::nullopt;

  std::string in(text);
  std::string out;
  out.reserve(in.size());
  out.append(in, 0, p);
  in[q] = static_cast<char>(value);
  bool breaks = value == '\r' || value == '\n';
  size_t i = q;
  while (i < in.size()) {
    p = in.find("&#", i);
    if (p == std::string::npos) break;
    q = in.find(';', p + 2);
    if (q == std::string::npos) break;
    out.append(in, i, p - i);
    value = decoded(in, p, q);
    if (value >= 0) {
      in[q] = static_cast<char>(value);
      breaks = breaks || value == '\r' || value == '\n';
      i = q;
    } else {
      out.append(in, p, q + 1 - p);
      i = q + 1;
    }
  }
  if (i < in.size()) out.append(in, i, std::string::npos);
  if (decodedBreak) *decodedBreak = breaks;
  return out;
}

std::optional<std::string> TryDecodePercentHex(std::string_view text, bool* decodedBreak) {
  return DecodeHexEscapes(text, '%', decodedBreak);
}

std::optional<std::string> TryDecodeEqualsHex(std::string_view text, bool* decodedBreak) {
  return DecodeHexEscapes(text, '=', decodedBreak);
}

namespace {

// The decoding, or the text itself when nothing in it decodes (copied only then).
std::string DecodedOrText(std::optional<std::string>&& decoded, std::string_view text) {
  return decoded ? std::move(*decoded) : std::string(text);
}

}  // namespace

std::string DecodeCharRefs(std::string_view text) { return DecodedOrText(TryDecodeCharRefs(text), text); }

std::string DecodePercentHex(std::string_view text) { return DecodedOrText(TryDecodePercentHex(text), text); }

std::string DecodeEqualsHex(std::string_view text) { return DecodedOrText(TryDecodeEqualsHex(text), text); }

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

std::string TrimLeft(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsTrimmed(static_cast<unsigned char>(text[i]))) ++i;
  return std::string(text.substr(i));
}

std::string TrimRight(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && IsTrimmed(static_cast<unsigned char>(text[n - 1]))) --n;
  return std::string(text.substr(0, n));
}

std::string LowerCase(std::string_view text) { return platform::LowerAscii(text); }

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAsciiChar(c);
  return out;
}

bool Contains(std::string_view text, std::string_view sub) { return text.find(sub) != std::string_view::npos; }

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace support
