// Punycode as RFC 3492 gives it (section 6, with its parameters for IDNA).
#include <cstdint>

#include "scan/IdnaLabels.h"

namespace scan {
namespace {

constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72,
                   kInitialN = 128;
constexpr uint32_t kMaxInt = 0xFFFFFFFFu;

// Scales the last delta down and derives the bias that sets the digit thresholds of the next
// number. Encoder and decoder must call it with equal arguments, or their thresholds drift apart.
// For the first delta 745 over 6 points, 745 / 700 gives 1, 1 / 6 adds 0, and 36 * 1 / 39 returns
// 0.
uint32_t Adapt(uint32_t delta, uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

char EncodeDigit(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::optional<uint32_t> DecodeDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0' + 26);
  if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A');
  return std::nullopt;
}

uint32_t Threshold(uint32_t k, uint32_t bias) {
  if (k <= bias) return kTMin;
  if (k >= bias + kTMax) return kTMax;
  return k - bias;
}

}  // namespace

std::optional<std::string> PunycodeEncode(std::u32string_view label) {
  std::string out;
  for (char32_t c : label) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
  }
  const uint32_t basic = static_cast<uint32_t>(out.size());
  uint32_t handled = basic;
  // The delimiter is written only after ASCII characters, so a label without them starts directly
  // with its digits.
  if (basic > 0) out.push_back('-');
  uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  while (handled < label.size()) {
    uint32_t m = kMaxInt;
    for (char32_t c : label) {
      if (c >= n && c < m) m = c;
    }
    // Checked before multiplying, because a wrapped delta would silently encode a different label.
    if (m - n > (kMaxInt - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : label) {
      // Each smaller character is an insertion position passed over; a delta that wraps to 0 has
      // overflowed.
      if (c < n && ++delta == 0) return std::nullopt;
      if (c != n) continue;
      uint32_t q = delta;
      for (uint32_t k = kBase;; k += kBase) {
        const uint32_t t = Threshold(k, bias);
        if (q < t) break;
        // With bias 72, q = 745 has threshold 1 and writes 1 + 744 % 35 = 10, "k"; the remaining
        // 21 writes "v", then 0 ends the number as "a".
        out.push_back(EncodeDigit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(EncodeDigit(q));
      bias = Adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

std::optional<std::u32string> PunycodeDecode(std::string_view encoded) {
  std::u32string out;
  // The last hyphen is the delimiter, since the ASCII part may hold hyphens itself while no digit
  // is one.
  const size_t delimiter = encoded.rfind('-');
  size_t in = 0;
  if (delimiter != std::string_view::npos) {
    for (size_t i = 0; i < delimiter; ++i) {
      if (static_cast<unsigned char>(encoded[i]) >= 0x80) return std::nullopt;
      out.push_back(static_cast<char32_t>(encoded[i]));
    }
    in = delimiter + 1;
  }
  uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  while (in < encoded.size()) {
    const uint32_t oldi = i;
    uint32_t w = 1;
    for (uint32_t k = kBase;; k += kBase) {
      if (in >= encoded.size()) return std::nullopt;
      const std::optional<uint32_t> digit = DecodeDigit(encoded[in++]);
      if (!digit) return std::nullopt;
      if (*digit > (kMaxInt - i) / w) return std::nullopt;
      i += *digit * w;
      const uint32_t t = Threshold(k, bias);
      if (*digit < t) break;
      if (w > kMaxInt / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    const uint32_t points = static_cast<uint32_t>(out.size()) + 1;
    // i is at least 1 after an insertion, so oldi is 0 only for the first number.
    bias = Adapt(i - oldi, points, oldi == 0);
    if (i / points > kMaxInt - n) return std::nullopt;
    // i holds code point and position together: in "bcher-kva" i is 745 with 6 points, so n
    // becomes 128 + 124 = 252 and the remainder 1 puts it after the "b".
    n += i / points;
    i %= points;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

}  // namespace scan
