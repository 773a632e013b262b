/*
 * Turns base64 text and header values with encoded words back into bytes. DecodeEncodedWords goes
 * through a value from left to right, tries ParseEncodedWord at an "=" and copies the rest; a
 * word's payload goes to DecodeBase64 or DecodeQ by its encoding letter. Malformed input raises no
 * error: base64 skips it, the other decoders keep it as written.
 */
#include "host/common/MimeDecode.h"

#include <cstdint>

#include "platform/Ascii.h"

namespace hostcommon {

namespace {

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// An "=" without two hex digits after it stays as written: "=41" gives "A", but a trailing "=4"
// stays "=4".
std::string DecodeQ(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += ' ';
    } else if (c == '=' && i + 2 < text.size() && platform::HexValue(text[i + 1]) >= 0 && platform::HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(platform::HexValue(text[i + 1]) * 16 + platform::HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Parses an encoded word at position start; on success sets end (one past
// "?=") and decoded.
bool ParseEncodedWord(const std::string& text, size_t start, size_t& end, std::string& decoded) {
  if (text.compare(start, 2, "=?") != 0) return false;
  const size_t charsetEnd = text.find('?', start + 2);
  if (charsetEnd == std::string::npos || charsetEnd == start + 2) return false;
  for (size_t i = start + 2; i < charsetEnd; ++i)
    if (IsSpace(text[i])) return false;
  if (charsetEnd + 2 >= text.size() || text[charsetEnd + 2] != '?') return false;
  const char encoding = text[charsetEnd + 1];
  const size_t payloadStart = charsetEnd + 3;
  // Searching from the payload's start passes over the "?" before it: in "=?x?Q?=41?=" the payload
  // is "=41", not cut off at the "?=" that its own first character forms.
  const size_t payloadEnd = text.find("?=", payloadStart);
  if (payloadEnd == std::string::npos) return false;
  const std::string payload = text.substr(payloadStart, payloadEnd - payloadStart);
  for (char c : payload)
    if (IsSpace(c) || c == '?') return false;
  if (encoding == 'B' || encoding == 'b')
    decoded = DecodeBase64(payload);
  else if (encoding == 'Q' || encoding == 'q')
    decoded = DecodeQ(payload);
  else
    return false;
  end = payloadEnd + 2;
  return true;
}

}  // namespace

std::string DecodeBase64(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const int v = Base64Value(c);
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>((bits >> 16) & 0xFF);
      out += static_cast<char>((bits >> 8) & 0xFF);
      out += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
    }
  }
  // Two characters left over carry 12 bits, one byte and 4 spare bits: "QQ" gives 1040, and 1040
  // >> 4 is 65, "A". Three carry 18 bits, two bytes and 2 spare. A single one holds 6 bits, too
  // few for a byte, and is dropped.
  if (count == 2) {
    out += static_cast<char>((bits >> 4) & 0xFF);
  } else if (count == 3) {
    out += static_cast<char>((bits >> 10) & 0xFF);
    out += static_cast<char>((bits >> 2) & 0xFF);
  }
  return out;
}

std::string DecodeEncodedWords(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool afterEncoded = false;  // nothing but whitespace since an encoded word
  size_t lastEndOut = 0;      // where that word ended in out
  std::string decoded;
  for (size_t i = 0; i < text.size();) {
    size_t end = 0;
    if (text[i] == '=' && ParseEncodedWord(text, i, end, decoded)) {
      // Whitespace between two encoded words goes.
      if (afterEncoded) out.resize(lastEndOut);
      out += decoded;
      i = end;
      afterEncoded = true;
      lastEndOut = out.size();
      continue;
    }
    // The text up to the next "=" in one piece.
    const size_t next = text.find('=', i + 1);
    // The search began at i + 1, so an "=" that starts no encoded word is copied as text and the
    // loop still moves on.
    const size_t stop = next == std::string::npos ? text.size() : next;
    for (size_t k = i; afterEncoded && k < stop; ++k)
      if (!IsSpace(text[k])) afterEncoded = false;
    // Whitespace after an encoded word is copied too, as what follows it is not known yet. In
    // "=?x?Q?a?= =?x?Q?b?=" out holds "a " when the second word is met, is cut back to length 1
    // and ends as "ab".
    out.append(text, i, stop - i);
    i = stop;
  }
  return out;
}

}  // namespace hostcommon
