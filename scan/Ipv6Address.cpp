/*
 * Converts IPv6 addresses between text and sixteen bytes, highest byte first, and masks or
 * classifies those bytes. ParseIpv6 splits the text at "::" and has ParseGroups read each side,
 * which hands a dotted ending to ParseDottedIpv4; FormatIpv6 goes the other way. ReverseNibbles
 * and ParseReverseNibbles are a second such pair, for the dotted nibble form.
 */
#include "scan/Ipv6Address.h"

#include <cstddef>

#include "platform/Ascii.h"

namespace scan {
namespace {

constexpr size_t kGroups = 8;
// "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255"
constexpr size_t kLongestText = 45;
constexpr char kHexDigits[] = "0123456789abcdef";

// Four decimal numbers 0 to 255 of one to three digits each, without
// leading zeros (which some readers take for octal).
bool ParseDottedIpv4(std::string_view text, uint8_t out[4]) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return false;
      text.remove_prefix(1);
    }
    size_t digits = 0;
    uint64_t value = 0;
    // The zero test looks at the number of digits, so "0" passes and "01" fails.
    if (!platform::ReadDecimal(text, digits, 3, 255, value) || (digits > 1 && text[0] == '0')) return false;
    out[part] = static_cast<uint8_t>(value);
    text.remove_prefix(digits);
  }
  // Anything left after the fourth number, as in "1.2.3.4.5", fails the whole text.
  return text.empty();
}

// The groups of a run without "::" ("1:2:3", possibly ending in a dotted
// IPv4 address, which fills two groups). An empty run has no groups.
bool ParseGroups(std::string_view run, uint16_t groups[kGroups], size_t& count, bool ipv4Allowed) {
  count = 0;
  // Happens when "::" stands at an edge of the address: "::1" has an empty head, "fe80::" an empty
  // tail.
  if (run.empty()) return true;
  for (;;) {
    const size_t colon = run.find(':');
    const std::string_view group = run.substr(0, colon);
    // Only the last group can be dotted, hence the test for no further colon. ParseIpv6 forbids it
    // in the head, where "::" still follows.
    if (colon == std::string_view::npos && ipv4Allowed && group.find('.') != std::string_view::npos) {
      uint8_t v4[4];
      // The address fills two groups, so at most six may come before it.
      if (count + 2 > kGroups || !ParseDottedIpv4(group, v4)) return false;
      groups[count++] = static_cast<uint16_t>(v4[0] << 8 | v4[1]);
      groups[count++] = static_cast<uint16_t>(v4[2] << 8 | v4[3]);
      return true;
    }
    // An empty group means a stray colon, as in "1:". The count test keeps the write below inside
    // the array.
    if (group.empty() || group.size() > 4 || count == kGroups) return false;
    unsigned value = 0;
    for (char c : group) {
      const int digit = platform::HexValue(c);
      if (digit < 0) return false;
      value = value << 4 | static_cast<unsigned>(digit);
    }
    groups[count++] = static_cast<uint16_t>(value);
    if (colon == std::string_view::npos) return true;
    run.remove_prefix(colon + 1);
  }
}

}  // namespace

std::optional<Ipv6Bytes> ParseIpv6(std::string_view text) {
  if (text.size() < 2 || text.size() > kLongestText) return std::nullopt;
  uint16_t head[kGroups];
  uint16_t tail[kGroups];
  size_t headCount = 0;
  size_t tailCount = 0;
  const size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    if (!ParseGroups(text, head, headCount, true) || headCount != kGroups) return std::nullopt;
  } else {
    const std::string_view after = text.substr(gap + 2);
    // ":::" passes this test but leaves ":" as the tail, which ParseGroups rejects for its empty
    // group.
    if (after.find("::") != std::string_view::npos) return std::nullopt;  // one "::" at most
    if (!ParseGroups(text.substr(0, gap), head, headCount, false) || !ParseGroups(after, tail, tailCount, true))
      return std::nullopt;
    if (headCount + tailCount > kGroups - 1) return std::nullopt;  // "::" stands for one group or more
  }
  Ipv6Bytes bytes{};
  auto put = [&bytes](size_t index, uint16_t group) {
    bytes[2 * index] = static_cast<uint8_t>(group >> 8);
    bytes[2 * index + 1] = static_cast<uint8_t>(group & 0xff);
  };
  for (size_t i = 0; i < headCount; ++i) put(i, head[i]);
  // The tail is set flush with the end, and the bytes between stay zero from the initialisation.
  // For 2001:db8::1 the head fills groups 0 and 1, the tail group 7.
  for (size_t i = 0; i < tailCount; ++i) put(kGroups - tailCount + i, tail[i]);
  return bytes;
}

bool IsIpv4Mapped(const Ipv6Bytes& address) {
  for (size_t i = 0; i < 10; ++i)
    if (address[i] != 0) return false;
  return address[10] == 0xff && address[11] == 0xff;
}

std::string FormatIpv6(const Ipv6Bytes& address) {
  if (IsIpv4Mapped(address)) {
    std::string text = "::ffff:";
    for (size_t i = 12; i < 16; ++i) {
      if (i > 12) text += '.';
      text += std::to_string(address[i]);
    }
    return text;
  }
  uint16_t groups[kGroups];
  for (size_t i = 0; i < kGroups; ++i) groups[i] = static_cast<uint16_t>(address[2 * i] << 8 | address[2 * i + 1]);
  // The longest run of zero groups, the first of equal ones, if two or longer.
  size_t bestStart = kGroups;
  // Starting at 1 makes a single zero group too short to win; bestStart then stays kGroups, an
  // index the output loop never reaches.
  size_t bestLength = 1;
  for (size_t i = 0; i < kGroups;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < kGroups && groups[end] == 0) ++end;
    // Strictly longer, so the first of equal runs stays: 2001:db8:0:0:1:0:0:1 becomes
    // "2001:db8::1:0:0:1".
    if (end - i > bestLength) {
      bestStart = i;
      bestLength = end - i;
    }
    i = end;
  }
  std::string text;
  for (size_t i = 0; i < kGroups; ++i) {
    if (i == bestStart) {
      text += "::";
      // One less than the run, because the loop's own increment adds the last step.
      i += bestLength - 1;
      continue;
    }
    // After "::" the text already ends in a colon, and a third must not follow.
    if (!text.empty() && text.back() != ':') text += ':';
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (groups[i] >> shift) & 0xf;
      // The last nibble is written even when zero, so a group of 0 gives "0", while 0x0db8 gives
      // "db8".
      if (leading && nibble == 0 && shift != 0) continue;
      leading = false;
      text += kHexDigits[nibble];
    }
  }
  return text;
}

std::string ReverseNibbles(const Ipv6Bytes& address) {
  std::string text;
  // 32 nibbles and the 31 dots between them.
  text.reserve(63);
  // Compares before it decrements, so the body sees 15 down to 0 although the index is unsigned.
  for (size_t i = address.size(); i-- > 0;) {
    if (!text.empty()) text += '.';
    text += kHexDigits[address[i] & 0xf];
    text += '.';
    text += kHexDigits[address[i] >> 4];
  }
  return text;
}

std::optional<Ipv6Bytes> ParseReverseNibbles(std::string_view text) {
  if (text.size() != 63) return std::nullopt;
  Ipv6Bytes bytes{};
  for (size_t n = 0; n < 32; ++n) {
    const char c = text[2 * n];
    // The last nibble has no dot after it; index 63 would lie outside the text.
    if (n < 31 && text[2 * n + 1] != '.') return std::nullopt;
    if (c >= 'A' && c <= 'F') return std::nullopt;  // only the form ReverseNibbles writes
    const int digit = platform::HexValue(c);
    if (digit < 0) return std::nullopt;
    // Nibble n counts from the low end: byte 15 - n/2, low nibble first.
    uint8_t& byte = bytes[15 - n / 2];
    // Each write keeps the other half of the byte: n = 0 sets the low half of byte 15, n = 1 its
    // high half.
    byte = static_cast<uint8_t>(n % 2 == 0 ? (byte & 0xf0) | digit : (byte & 0x0f) | digit << 4);
  }
  return bytes;
}

Ipv6Bytes MaskIpv6(const Ipv6Bytes& address, unsigned prefixLength) {
  Ipv6Bytes masked{};
  for (size_t i = 0; i < masked.size(); ++i) {
    const unsigned bitsBefore = static_cast<unsigned>(i) * 8;
    if (prefixLength >= bitsBefore + 8) {
      masked[i] = address[i];
    } else if (prefixLength > bitsBefore) {
      // The byte in which the prefix ends: for length 10, byte 1 keeps its top two bits (mask
      // 0xc0). Later bytes stay zero.
      masked[i] = static_cast<uint8_t>(address[i] & (0xff << (8 - (prefixLength - bitsBefore))));
    }
  }
  return masked;
}

// The ranges do not overlap, so at most one test holds. The results are static objects, so the
// pointer stays valid and the caller must not free it.
const ReservedIpv6Range* FindReservedIpv6Range(const Ipv6Bytes& address) {
  static const ReservedIpv6Range kUnspecified{"unspecified", "::/128"};
  static const ReservedIpv6Range kLoopback{"loopback", "::1/128"};
  static const ReservedIpv6Range kLinkLocal{"link-local", "fe80::/10"};
  static const ReservedIpv6Range kUniqueLocal{"unique local", "fc00::/7"};
  static const ReservedIpv6Range kMulticast{"multicast", "ff00::/8"};
  static const ReservedIpv6Range kDocumentation{"documentation", "2001:db8::/32"};
  bool zeroUpTo15 = true;
  for (size_t i = 0; i < 15; ++i) zeroUpTo15 = zeroUpTo15 && address[i] == 0;
  if (zeroUpTo15 && address[15] == 0) return &kUnspecified;
  if (zeroUpTo15 && address[15] == 1) return &kLoopback;
  // Ten bits are the whole first byte and the top two of the second, so fe80 to febf match.
  if (address[0] == 0xfe && (address[1] & 0xc0) == 0x80) return &kLinkLocal;
  // Seven bits leave out the lowest one, so both 0xfc and 0xfd match.
  if ((address[0] & 0xfe) == 0xfc) return &kUniqueLocal;
  if (address[0] == 0xff) return &kMulticast;
  if (address[0] == 0x20 && address[1] == 0x01 && address[2] == 0x0d && address[3] == 0xb8) return &kDocumentation;
  return nullptr;
}

}  // namespace scan
