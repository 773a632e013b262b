// Arbitrary bytes through the three escape decoders and the integer
// conversion. What must always hold: each decoder agrees with the literal
// reading of its rule (rescanning the changing text), never lengthens its
// input, and is stable on a text without markers; the integer conversion
// agrees with a plain reading of its grammar.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "support/TextUtils.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The literal readings are quadratic: only inputs up to this size are
// compared with them.
constexpr size_t kReferenceLimit = 4096;

std::string ReferenceCharRefs(std::string s) {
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

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A marker takes the (up to) two characters after it, fewer at the end of
// the text; when all of them are hex digits it is decoded (unless to NUL).
std::string ReferenceHex(std::string_view s, char marker) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == marker) {
      const std::string_view digits = s.substr(i + 1, 2);
      bool allHex = !digits.empty();
      int v = 0;
      for (char d : digits) {
        allHex = allHex && Hex(d) >= 0;
        v = v * 16 + Hex(d);
      }
      if (allHex && v != 0) {
        out += static_cast<char>(v);
        i += 1 + digits.size();
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// Leading blanks; "$", "x", "X", "0x" or "0X" and 1+ hex digits up to 32
// bits (taken as two's complement); or an optional sign and 1+ decimal
// digits within the signed 32-bit range. Nothing may follow.
std::optional<int32_t> ReferenceInteger(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::string_view hex;
  if (t[0] == '$' || t[0] == 'x' || t[0] == 'X')
    hex = t.substr(1);
  else if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
    hex = t.substr(2);
  if (hex.data() != nullptr) {
    if (hex.empty()) return std::nullopt;
    while (hex.size() > 1 && hex.front() == '0') hex.remove_prefix(1);
    if (hex.size() > 8) {
      for (char c : hex)
        if (Hex(c) < 0) return std::nullopt;
      return std::nullopt;
    }
    uint32_t v = 0;
    for (char c : hex) {
      if (Hex(c) < 0) return std::nullopt;
      v = v * 16 + static_cast<uint32_t>(Hex(c));
    }
    return static_cast<int32_t>(v);
  }
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  for (char c : t)
    if (c < '0' || c > '9') return std::nullopt;
  while (t.size() > 1 && t.front() == '0') t.remove_prefix(1);
  if (t.size() > 10) return std::nullopt;
  const int64_t v = std::stoll(std::string(t));
  const int64_t signedValue = negative ? -v : v;
  if (signedValue < INT32_MIN || signedValue > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(signedValue);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string refs = support::DecodeCharRefs(text);
  const std::string percent = support::DecodePercentHex(text);
  const std::string equals = support::DecodeEqualsHex(text);
  Check(refs.size() <= text.size() && percent.size() <= text.size() && equals.size() <= text.size());
  if (text.find("&#") == std::string_view::npos) Check(refs == text);
  if (text.find('%') == std::string_view::npos) Check(percent == text);
  if (text.find('=') == std::string_view::npos) Check(equals == text);

  if (size <= kReferenceLimit) {
    Check(refs == ReferenceCharRefs(std::string(text)));
    Check(percent == ReferenceHex(text, '%'));
    Check(equals == ReferenceHex(text, '='));
  }

  // The whole input, and its first line, as an integer setting.
  Check(support::ToInteger(text) == ReferenceInteger(text));
  const std::string_view firstLine = text.substr(0, text.find('\n'));
  Check(support::ToInteger(firstLine) == ReferenceInteger(firstLine));
  return 0;
}
