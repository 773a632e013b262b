/*
 * Turns a UTF-8 host name into its ASCII form and tells a caller, sequence by sequence, which
 * bytes of a text can belong to a host name. ToALabels decodes the whole name, maps each code
 * point through the tables, normalizes to NFC and only then cuts at dots, so a dot produced by
 * mapping also separates labels. Each label is checked alone first, the right-to-left rules follow
 * once every label is decoded, and encoding comes last. The first failure gives no value, never a
 * partial name. HostSequenceAt shares the decoder and the mapping table, and no mutable state is
 * kept.
 */
#include "scan/IdnaLabels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "scan/IdnaTable.h"

namespace scan {
namespace {

constexpr char32_t kZwnj = 0x200C, kZwj = 0x200D;
constexpr unsigned kVirama = 9;
// Counted in ASCII characters after encoding, so "xn--" uses up four of a label's 63.
constexpr size_t kMaxLabel = 63, kMaxName = 253;

// The index of the range that holds cp in a table of range starts.
size_t RangeOf(const uint32_t* starts, size_t count, char32_t cp) {
  // upper_bound finds the first start above cp, and the range before it holds cp: with starts 0,
  // 10, 20, cp 10 gives 2 - 1 = 1. The first start must be 0, or a smaller cp would wrap the index
  // below zero.
  return static_cast<size_t>(std::upper_bound(starts, starts + count, static_cast<uint32_t>(cp)) - starts) - 1;
}

struct Properties {
  unsigned ccc;
  bool mark;
  unsigned nfcCheck;  // 0 yes, 1 no, 2 maybe
  unsigned bidi;
  unsigned joining;
};

Properties PropertiesOf(char32_t cp) {
  const uint32_t v = idna::kPropertyValue[RangeOf(idna::kPropertyStart, idna::kPropertyRangeCount, cp)];
  // One table word packs all fields: bits 0-7, 8, 9-10, 11-15 and 16-18. For example 0x10309
  // unpacks to ccc 9, mark true, nfcCheck 1, bidi 0, joining 1. The table and these shifts must
  // change together.
  return {v & 0xFF, ((v >> 8) & 1) != 0, (v >> 9) & 3, (v >> 11) & 31, (v >> 16) & 7};
}

// What the mapping table says of cp: its status and, for kMapped, the code
// points it maps to.
struct Mapping {
  uint8_t status;
  // A view into the constant pool, so it stays valid when the Mapping is copied.
  std::u32string_view to;
};

Mapping MappingOf(char32_t cp) {
  const size_t range = RangeOf(idna::kMappingStart, idna::kMappingRangeCount, cp);
  return {idna::kMappingStatus[range],
          std::u32string_view(idna::kMappingPool + idna::kMappingOffset[range], idna::kMappingLength[range])};
}

// The code point of the strict UTF-8 sequence at text[i] (no overlong
// forms, surrogates or values past U+10FFFF) and its length; 0 when none.
size_t DecodeUtf8At(std::string_view text, size_t i, char32_t& point) {
  // The caller must pass i < text.size(), as the lead byte is read unchecked.
  const auto b = static_cast<unsigned char>(text[i]);
  size_t length;
  char32_t cp;
  if (b < 0x80) {
    length = 1, cp = b;
  } else if (b >= 0xC2 && b <= 0xDF) {
    // C0 and C1 are left out because they could only start overlong forms; likewise F5 and up
    // would exceed U+10FFFF.
    length = 2, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, cp = b & 0x07;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // The lead byte alone does not exclude every overlong form: E0 80 AF yields 0x2F, below the
  // 0x800 that three bytes must reach, and is refused.
  if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  point = cp;
  return length;
}

bool IsAsciiHostChar(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

std::optional<std::u32string> DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t length = DecodeUtf8At(text, i, cp);
    if (length == 0) return std::nullopt;
    out.push_back(cp);
    i += length;
  }
  return out;
}

// True when the quick check vouches that the text is in NFC; false also
// when it cannot tell ("maybe", or combining marks out of order).
bool QuickNfc(std::u32string_view text) {
  unsigned lastCcc = 0;
  for (char32_t cp : text) {
    // Nothing below U+0300 has a combining class or fails the quick check, so plain Latin text
    // needs no table lookup.
    if (cp < 0x300) {
      lastCcc = 0;
      continue;
    }
    const Properties p = PropertiesOf(cp);
    // Equal classes are in order; only a drop to a lower nonzero class means the marks need
    // sorting.
    if (p.ccc != 0 && lastCcc > p.ccc) return false;
    if (p.nfcCheck != 0) return false;
    lastCcc = p.ccc;
  }
  return true;
}

unsigned CombiningClass(char32_t cp) { return cp < 0x300 ? 0 : PropertiesOf(cp).ccc; }

// Hangul syllables, composed and decomposed by formula.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

void AppendDecomposed(char32_t cp, std::u32string& out) {
  if (cp >= kSBase && cp < kSBase + kSCount) {
    // U+D55C has index 10588 = 18 * 588 + 0 * 28 + 4, which gives U+1112, U+1161 and U+11AB. A
    // remainder of 0 means no trailing consonant, so only two code points are written.
    const char32_t index = cp - kSBase;
    out.push_back(kLBase + index / kNCount);
    out.push_back(kVBase + (index % kNCount) / kTCount);
    if (index % kTCount != 0) out.push_back(kTBase + index % kTCount);
    return;
  }
  const uint32_t* end = idna::kDecomposed + idna::kDecompositionCount;
  const uint32_t* at = std::lower_bound(idna::kDecomposed, end, static_cast<uint32_t>(cp));
  if (at == end || *at != cp) {
    out.push_back(cp);
    return;
  }
  const size_t i = static_cast<size_t>(at - idna::kDecomposed);
  // The pool text is appended without decomposing it again, so it must hold full decompositions.
  // The start table needs one entry past the last, to end the final item.
  out.append(idna::kDecompositionPool + idna::kDecompositionStart[i],
             idna::kDecompositionStart[i + 1] - idna::kDecompositionStart[i]);
}

// The primary composite of two code points; 0 for none.
char32_t Composite(char32_t first, char32_t second) {
  if (first >= kLBase && first < kLBase + kLCount && second >= kVBase && second < kVBase + kVCount)
    return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
  // Only a syllable without a trailing consonant (remainder 0) can take one, and kTBase itself is
  // no consonant, hence the strict comparison.
  if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 && second > kTBase &&
      second < kTBase + kTCount)
    return first + (second - kTBase);
  // A code point fits in 21 bits, so the key orders pairs by first, then by second, which the
  // binary search relies on.
  const uint64_t key = static_cast<uint64_t>(first) << 21 | second;
  const uint64_t* end = idna::kCompositionPair + idna::kCompositionCount;
  const uint64_t* at = std::lower_bound(idna::kCompositionPair, end, key);
  return at != end && *at == key ? idna::kComposite[at - idna::kCompositionPair] : 0;
}

// Normalization form C: the canonical decomposition, the combining marks in
// canonical order, then every pair that is not blocked composed.
std::u32string Nfc(std::u32string_view text) {
  std::u32string decomposed;
  decomposed.reserve(text.size() + 8);
  for (char32_t cp : text) AppendDecomposed(cp, decomposed);
  for (size_t i = 1; i < decomposed.size(); ++i) {
    const unsigned ccc = CombiningClass(decomposed[i]);
    if (ccc == 0) continue;
    // A stable insertion sort: equal classes keep their order, and a starter (class 0) is never
    // passed, so marks stay with their base.
    for (size_t j = i; j > 0 && CombiningClass(decomposed[j - 1]) > ccc; --j) std::swap(decomposed[j - 1], decomposed[j]);
  }
  std::u32string out;
  out.reserve(decomposed.size());
  size_t starter = std::u32string::npos;
  unsigned lastCcc = 0;
  for (char32_t cp : decomposed) {
    const unsigned ccc = CombiningClass(cp);
    if (starter != std::u32string::npos) {
      const bool adjacent = starter + 1 == out.size();
      // A mark kept between the starter and cp blocks it unless its class is lower. A composed
      // mark is not appended and leaves lastCcc alone, so e, U+0302, U+0323, sorted to e, U+0323,
      // U+0302, becomes U+1EB9 and then U+1EC7.
      if (adjacent || (lastCcc != 0 && lastCcc < ccc)) {
        if (const char32_t composite = Composite(out[starter], cp)) {
          out[starter] = composite;
          continue;
        }
      }
    }
    if (ccc == 0) starter = out.size();
    lastCcc = ccc;
    out.push_back(cp);
  }
  return out;
}

// The quick check may refuse text that is in NFC, so its "false" is settled by normalizing and
// comparing.
bool IsNfc(std::u32string_view text) { return QuickNfc(text) || Nfc(text) == text; }

// The joiner rules of RFC 5892, appendix A.1 and A.2.
bool JoinersFit(std::u32string_view label) {
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] != kZwnj && label[i] != kZwj) continue;
    // After a virama either joiner is allowed. Otherwise ZWJ fails, and ZWNJ must stand between
    // letters that join across it, with transparent characters skipped on both sides.
    if (i > 0 && PropertiesOf(label[i - 1]).ccc == kVirama) continue;
    if (label[i] == kZwj) return false;
    size_t before = i;
    while (before > 0 && PropertiesOf(label[before - 1]).joining == idna::kJoinT) --before;
    if (before == 0) return false;
    const unsigned left = PropertiesOf(label[before - 1]).joining;
    if (left != idna::kJoinL && left != idna::kJoinD) return false;
    size_t after = i + 1;
    while (after < label.size() && PropertiesOf(label[after]).joining == idna::kJoinT) ++after;
    if (after == label.size()) return false;
    const unsigned right = PropertiesOf(label[after]).joining;
    if (right != idna::kJoinR && right != idna::kJoinD) return false;
  }
  return true;
}

bool IsRtlLabel(std::u32string_view label) {
  return std::any_of(label.begin(), label.end(), [](char32_t cp) {
    const unsigned b = PropertiesOf(cp).bidi;
    return b == idna::kBidiR || b == idna::kBidiAL || b == idna::kBidiAN;
  });
}

// The six rules of RFC 5893, section 2, for a label of a name with an
// right-to-left label in it.
bool BidiFits(std::u32string_view label) {
  // The empty label after a trailing dot has no first character to test.
  if (label.empty()) return true;
  using namespace idna;
  const unsigned first = PropertiesOf(label[0]).bidi;
  // A label starting with a digit fails here, though it is fine in a name without right-to-left
  // labels.
  if (first != kBidiL && first != kBidiR && first != kBidiAL) return false;
  const bool rtl = first != kBidiL;
  bool en = false, an = false;
  for (char32_t cp : label) {
    const unsigned b = PropertiesOf(cp).bidi;
    const bool common = b == kBidiEN || b == kBidiES || b == kBidiCS || b == kBidiET || b == kBidiON ||
                        b == kBidiBN || b == kBidiNSM;
    if (rtl ? !(common || b == kBidiR || b == kBidiAL || b == kBidiAN) : !(common || b == kBidiL)) return false;
    en = en || b == kBidiEN;
    an = an || b == kBidiAN;
  }
  // European and Arabic-Indic digits may not be mixed in one right-to-left label.
  if (rtl && en && an) return false;
  size_t last = label.size();
  while (last > 0 && PropertiesOf(label[last - 1]).bidi == kBidiNSM) --last;
  if (last == 0) return false;
  const unsigned end = PropertiesOf(label[last - 1]).bidi;
  if (rtl) return end == kBidiR || end == kBidiAL || end == kBidiEN || end == kBidiAN;
  return end == kBidiL || end == kBidiEN;
}

// The criteria of one label that do not look at the others.
bool LabelValid(std::u32string_view label) {
  if (label.empty()) return true;
  if (!IsNfc(label)) return false;
  if (PropertiesOf(label[0]).mark) return false;
  for (char32_t cp : label) {
    // A code point that would still be mapped or dropped is refused. This matters for decoded
    // Punycode, which has not been through the mapping.
    const uint8_t status = MappingOf(cp).status;
    if (status != idna::kValid && status != idna::kDeviation) return false;
    // The name is already cut at dots, so a dot can only come out of a Punycode label, where it
    // would forge a label boundary.
    if (cp == '.') return false;
  }
  return JoinersFit(label);
}

bool IsAscii(std::u32string_view label) {
  return std::all_of(label.begin(), label.end(), [](char32_t cp) { return cp < 0x80; });
}

}  // namespace

// Gives the byte length of the sequence at pos as written, not as mapped, or 0 where the host name
// ends. It needs pos < text.size().
size_t HostSequenceAt(std::string_view text, size_t pos) {
  char32_t cp = 0;
  const size_t length = DecodeUtf8At(text, pos, cp);
  if (length == 0) return 0;
  if (cp < 0x80) return IsAsciiHostChar(cp) ? 1 : 0;
  const Mapping mapping = MappingOf(cp);
  switch (mapping.status) {
    case idna::kValid:
    case idna::kDeviation:
    case idna::kIgnored:
      return length;
    case idna::kMapped:
      // A character whose mapping contains, say, "/" ends the host, since mapping it would put a
      // delimiter inside the name.
      for (const char32_t to : mapping.to)
        if (to < 0x80 && !IsAsciiHostChar(to)) return 0;
      return length;
    default:
      return 0;
  }
}

std::optional<std::string> ToALabels(std::string_view utf8) {
  const std::optional<std::u32string> input = DecodeUtf8(utf8);
  if (!input) return std::nullopt;

  std::u32string mapped;
  mapped.reserve(input->size());
  for (char32_t cp : *input) {
    const Mapping mapping = MappingOf(cp);
    switch (mapping.status) {
      case idna::kValid:
      case idna::kDeviation:
        // Deviation characters are kept rather than replaced, so "faß" is encoded as "xn--fa-hia"
        // and not turned into "fass".
        mapped.push_back(cp);
        break;
      case idna::kIgnored:
        break;
      case idna::kMapped:
        mapped.append(mapping.to);
        break;
      default:
        return std::nullopt;
    }
  }
  if (!QuickNfc(mapped)) mapped = Nfc(mapped);

  // The labels, Punycode ones decoded for their checks.
  std::vector<std::u32string> labels;
  // Yields at least one label: "a." gives "a" and an empty one, and an empty input gives a single
  // empty label and so an empty result.
  for (size_t start = 0;;) {
    const size_t dot = mapped.find(U'.', start);
    labels.push_back(mapped.substr(start, dot == std::u32string::npos ? std::u32string::npos : dot - start));
    if (dot == std::u32string::npos) break;
    start = dot + 1;
  }
  // A Punycode label is checked as it decodes and kept as it is written.
  std::vector<std::string> written(labels.size());
  for (size_t i = 0; i < labels.size(); ++i) {
    std::u32string& label = labels[i];
    if (label.size() >= 4 && label.compare(0, 4, U"xn--") == 0) {
      // Must come before the assign below, which narrows each code point to one char.
      if (!IsAscii(label)) return std::nullopt;
      written[i].assign(label.begin(), label.end());
      std::optional<std::u32string> decoded = PunycodeDecode(std::string_view(written[i]).substr(4));
      if (!decoded || decoded->empty()) return std::nullopt;
      label = std::move(*decoded);
    }
    if (!LabelValid(label)) return std::nullopt;
  }
  // One right-to-left label puts every label under the bidi rules, so this waits until all are
  // decoded.
  if (std::any_of(labels.begin(), labels.end(), [](const std::u32string& l) { return IsRtlLabel(l); })) {
    for (const std::u32string& label : labels) {
      if (!BidiFits(label)) return std::nullopt;
    }
  }

  std::string out;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out.push_back('.');
    std::string ascii;
    // Nonempty only for labels that came as Punycode; these keep their spelling instead of being
    // encoded again.
    if (!written[i].empty()) {
      ascii = written[i];
    } else if (IsAscii(labels[i])) {
      ascii.assign(labels[i].begin(), labels[i].end());
    } else {
      std::optional<std::string> encoded = PunycodeEncode(labels[i]);
      if (!encoded) return std::nullopt;
      ascii = "xn--" + *encoded;
    }
    // The last label may be empty (a trailing dot); no other may be long.
    if (ascii.size() > kMaxLabel) return std::nullopt;
    out += ascii;
  }
  // A trailing dot is not counted: 253 characters without it, 254 with it.
  if (out.size() > kMaxName + (out.empty() || out.back() != '.' ? 0 : 1)) return std::nullopt;
  return out;
}

const char* IdnaTableVersion() { return idna::kTableVersion; }

}  // namespace scan
