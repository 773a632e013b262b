#include "scan/HeaderAddresses.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/Ascii.h"
#include "scan/IpExcludeIndex.h"
#include "scan/Ipv6Address.h"
#include "support/TextUtils.h"

namespace scan {
namespace {

constexpr std::string_view kLoopbackReversed = "1.0.0.127";
constexpr int kHighestPart = 254;

// The clean-up of a word: the word as trimmed, without "(", ")", "[", "]",
// ";", "@", and then without "helo=" (one left-to-right pass: removing it
// never forms a new one that is removed in turn).
bool IsDropped(char c) {
  switch (c) {
    case '(':
    case ')':
    case '[':
    case ']':
    case ';':
    case '@': return true;
    default: return false;
  }
}

constexpr std::string_view kHelo = "helo=";

// The cleaned word: built in room, or the trimmed word itself (a view into
// word) when nothing is taken out of it, as for most words.
std::string_view CleanWordView(std::string_view word, std::string& room) {
  const std::string_view trimmed = support::TrimView(word);
  const auto firstDropped = std::find_if(trimmed.begin(), trimmed.end(), IsDropped);
  if (firstDropped == trimmed.end() && trimmed.find(kHelo) == std::string_view::npos) return trimmed;
  room.resize(trimmed.size());
  size_t kept = static_cast<size_t>(firstDropped - trimmed.begin());
  std::copy(trimmed.begin(), firstDropped, room.begin());
  for (auto it = firstDropped; it != trimmed.end(); ++it)
    if (!IsDropped(*it)) room[kept++] = *it;
  room.resize(kept);
  if (room.find(kHelo) == std::string::npos) return room;
  const std::string bare = room;
  room.clear();
  size_t from = 0;
  for (size_t at = bare.find(kHelo); at != std::string::npos; at = bare.find(kHelo, from)) {
    room.append(bare, from, at - from);
    from = at + kHelo.size();
  }
  room.append(bare, from, std::string::npos);
  return room;
}

std::string CleanWord(std::string_view word) {
  std::string room;
  const std::string_view cleaned = CleanWordView(word, room);
  return cleaned.data() == room.data() ? room : std::string(cleaned);
}

// Cuts text at its first three dots; parts beyond the dots found stay empty.
// Returns the number of parts found (dots found + 1).
size_t CutAtDots(std::string_view text, std::array<std::string_view, 4>& parts) {
  size_t count = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size() && count < 3; ++i) {
    if (text[i] != '.') continue;
    parts[count++] = std::string_view(text.data() + start, i - start);
    start = i + 1;
  }
  parts[count] = std::string_view(text.data() + start, text.size() - start);
  return count + 1;
}

bool ValidPart(std::string_view part) {
  // One to three decimal digits (nearly every part) read directly; any
  // other spelling as the integer conversion reads it.
  uint64_t decimal = 0;
  if (platform::ParseDecimal(part, 3, kHighestPart, decimal)) return true;
  std::optional<int32_t> value = support::ToInteger(part);
  return value && *value <= kHighestPart;
}

// The exclude test and the candidate of a dotted address whose four parts
// are valid, after its "Checking string" line.
void AdmitIpv4(std::string_view address, const std::array<std::string_view, 4>& parts,
               std::vector<std::string>& candidates, const ScanContext& ctx, LogGroup& log) {
  log.Add("Checking for excluded mail server IPs...");
  const size_t entry = ctx.ExcludeIps.FirstMatch(parts);
  const bool excluded = entry != IpExcludeIndex::kNoEntry;
  if (excluded && log.On())
    log.Add("Found " + std::string(address) + " in excluded IP list (" + ctx.ExcludeIps.Entry(entry) +
            ") - skipping this IP");

  std::string reversed;
  reversed.reserve(address.size());
  for (size_t i = 4; i-- > 0;) {
    reversed.append(parts[i]);
    if (i != 0) reversed.push_back('.');
  }
  if (excluded) {
    log.Add("IP found in excluded IP list, not added for checking");
  } else if (reversed != kLoopbackReversed) {
    candidates.push_back(std::move(reversed));
    log.Add("IP added for checking");
  }
}

// A word with exactly three dots.
void ExamineIpv4Word(std::string_view word, std::vector<std::string>& candidates, const ScanContext& ctx,
                     LogGroup& log) {
  std::string room;
  const std::string_view address = CleanWordView(word, room);
  if (log.On()) log.Add("Checking string: " + std::string(address));

  std::array<std::string_view, 4> parts;
  CutAtDots(address, parts);
  if (!std::all_of(parts.begin(), parts.end(), ValidPart)) {
    log.Add("Not a valid IP address");
    return;
  }
  AdmitIpv4(address, parts, candidates, ctx, log);
}

// The IPv6 clean-up of a word: what a bracket pair holds (Exim writes a
// port after it: "[2001:db8::25]:54321"), the word's own clean-up, a
// leading "IPv6:" (the address literal tag, in any letter case) and
// trailing punctuation.
std::string CleanIpv6Word(std::string_view word) {
  std::string_view trimmed = support::TrimView(word);
  const size_t open = trimmed.find('[');
  if (open != std::string_view::npos) {
    const size_t close = trimmed.find(']', open);
    if (close != std::string_view::npos) trimmed = trimmed.substr(open + 1, close - open - 1);
  }
  std::string cleaned = CleanWord(trimmed);
  constexpr std::string_view kTag = "ipv6:";
  if (cleaned.size() >= kTag.size() && support::SameText(std::string_view(cleaned).substr(0, kTag.size()), kTag))
    cleaned.erase(0, kTag.size());
  while (!cleaned.empty() && std::string_view(".,!?'\"<>").find(cleaned.back()) != std::string_view::npos)
    cleaned.pop_back();
  return cleaned;
}

// Whether a cleaned word is written like an IPv6 address, so that it is
// examined and logged as one: hex digits, colons and dots, with "::" or at
// least seven colons; a zone index ("%eth0") may follow. Times such as
// "09:12:33" and words such as "urn::x" are passed over silently.
bool LooksLikeIpv6(std::string_view cleaned) {
  const std::string_view address = cleaned.substr(0, cleaned.find('%'));
  size_t colons = 0;
  for (char c : address) {
    if (c == ':')
      ++colons;
    else if (c != '.' && platform::HexValue(c) < 0)
      return false;
  }
  return colons >= 7 || address.find("::") != std::string_view::npos;
}

// A word with a ":" while IPv6 relays are checked. False when the word is
// not written like an IPv6 address (the IPv4 scan then sees it as before).
bool ExamineIpv6Word(std::string_view word, std::vector<std::string>& candidates, const ScanContext& ctx,
                     LogGroup& log) {
  const std::string cleaned = CleanIpv6Word(word);
  if (!LooksLikeIpv6(cleaned)) return false;
  if (log.On()) log.Add("Checking string: " + cleaned);
  // A zone index names an interface of the host that wrote it: no address
  // of the Internet.
  const std::optional<Ipv6Bytes> address = cleaned.find('%') == std::string::npos ? ParseIpv6(cleaned) : std::nullopt;
  if (!address) {
    log.Add("Not a valid IP address");
    return true;
  }
  if (IsIpv4Mapped(*address)) {
    // The IPv4 address it carries, under the IPv4 rules.
    const std::string v4 = std::to_string((*address)[12]) + "." + std::to_string((*address)[13]) + "." +
                           std::to_string((*address)[14]) + "." + std::to_string((*address)[15]);
    std::array<std::string_view, 4> parts;
    CutAtDots(v4, parts);
    if (!std::all_of(parts.begin(), parts.end(), ValidPart)) {
      log.Add("Not a valid IP address");
      return true;
    }
    AdmitIpv4(v4, parts, candidates, ctx, log);
    return true;
  }

  log.Add("Checking for excluded mail server IPs...");
  const std::string text = FormatIpv6(*address);
  const size_t entry = ctx.ExcludeIps.FirstMatch(*address);
  if (entry != IpExcludeIndex::kNoEntry) {
    if (log.On())
      log.Add("Found " + text + " in excluded IP list (" + ctx.ExcludeIps.Entry(entry) + ") - skipping this IP");
    log.Add("IP found in excluded IP list, not added for checking");
    return true;
  }
  if (const ReservedIpv6Range* range = FindReservedIpv6Range(*address)) {
    if (log.On())
      log.Add("Found " + text + " in reserved IPv6 range (" + range->name + " " + range->prefix +
              ") - skipping this IP");
    log.Add("IP in reserved IPv6 range, not added for checking");
    return true;
  }
  candidates.push_back(ReverseNibbles(*address));
  log.Add("IP added for checking");
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The lines of one word go to the log together, once it is decided. Only a
// word with exactly three dots (the IPv4 scan) or, while IPv6 relays are
// checked, with a ":" can give anything or write a line.
void ExamineWord(std::string_view word, size_t dots, bool colon, std::vector<std::string>& candidates,
                 const ScanContext& ctx) {
  LogGroup log(ctx);
  if (!(ctx.CheckIPv6Relays && colon && ExamineIpv6Word(word, candidates, ctx, log)) && dots == 3)
    ExamineIpv4Word(word, candidates, ctx, log);
  log.Write();
}

}  // namespace

bool ExcludeEntryMatches(std::string_view address, std::string_view entry) {
  if (entry.find('/') != std::string_view::npos) {
    const auto prefix = IpExcludeIndex::ParseIpv4Entry(entry);
    const auto whole = IpExcludeIndex::ParseIpv4Entry(std::string(address) + "/32");
    const uint32_t mask = prefix && prefix->length > 0 ? ~uint32_t{0} << (32 - prefix->length) : 0;
    return prefix && whole && (whole->address & mask) == prefix->address;
  }
  if (std::count(entry.begin(), entry.end(), '.') == 3) return address == entry;
  // The entry followed by a dot must begin the address.
  return address.size() > entry.size() && address.substr(0, entry.size()) == entry && address[entry.size()] == '.';
}

void ScanAddressWords(std::string_view part, std::vector<std::string>& candidates, const ScanContext& ctx) {
  // One pass: the blanks that end words (a tab counts as the blank it is
  // turned into, see CollectHeaderAddresses), and each word's dots and
  // colons, which tell whether it is worth a look. The text before the
  // first blank and after the last one is no word.
  size_t wordStart = std::string_view::npos;  // after the last blank seen
  size_t dots = 0;
  bool colon = false;
  const auto onMark = [&](size_t i) {
    switch (part[i]) {
      case '.': ++dots; break;
      case ':': colon = true; break;
      default:  // a blank
        if (wordStart != std::string_view::npos && (dots == 3 || colon))
          ExamineWord(part.substr(wordStart, i - wordStart), dots, colon, candidates, ctx);
        wordStart = i + 1;
        dots = 0;
        colon = false;
    }
  };
  const auto isMark = [](char c) { return c == ' ' || c == '\t' || c == '.' || c == ':'; };

  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: most hold no mark at all. A byte of x is zero
    // exactly when its high bit stays clear in ((x & 7f..) + 7f..) | x, so
    // marks gives the high bit of each byte that is one of the four.
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
    const auto bytesEqual = [](uint64_t x, char c) {
      const uint64_t v = x ^ (kOnes * static_cast<unsigned char>(c));
      return ~(((v & kLow7) + kLow7) | v | kLow7);
    };
    for (; i + 8 <= part.size(); i += 8) {
      uint64_t x;
      std::memcpy(&x, part.data() + i, 8);
      uint64_t marks = bytesEqual(x, ' ') | bytesEqual(x, '\t') | bytesEqual(x, '.') | bytesEqual(x, ':');
      for (; marks != 0; marks &= marks - 1) onMark(i + static_cast<size_t>(std::countr_zero(marks)) / 8);
    }
  }
  for (; i < part.size(); ++i)
    if (isMark(part[i])) onMark(i);
}

void CollectHeaderAddresses(std::string_view value, std::vector<std::string>& candidates, const ScanContext& ctx) {
  // Tabs are blanks here: the word scan takes them as such, so the value is
  // read where it stands. Its cut is after the first " by " (either blank
  // may be a tab).
  size_t by = std::string_view::npos;
  for (size_t at = value.find("by", 1); at != std::string_view::npos; at = value.find("by", at + 1)) {
    if (at + 2 < value.size() && IsBlank(value[at - 1]) && IsBlank(value[at + 2])) {
      by = at - 1;
      break;
    }
  }
  std::string_view partA;
  std::string_view partB;
  if (by != std::string_view::npos) {
    // Both parts hold the blank after "by": A ends with it, B starts with it.
    partA = value.substr(0, by + 4);
    partB = value.substr(by + 3);
  } else {
    partA = value.substr(0, 3);
    partB = value.substr(std::min<size_t>(2, value.size()));
  }
  ScanAddressWords(partA, candidates, ctx);
  ScanAddressWords(partB, candidates, ctx);
}

std::string CandidateAddress(std::string_view candidate) {
  if (const std::optional<Ipv6Bytes> address = ParseReverseNibbles(candidate)) return FormatIpv6(*address);
  return ReverseAddress(candidate);
}

std::string ReverseAddress(std::string_view text) {
  std::array<std::string_view, 4> parts;
  const size_t count = CutAtDots(support::TrimView(text), parts);
  std::string reversed;
  reversed.reserve(text.size());
  for (size_t i = count; i-- > 0;) {
    reversed.append(parts[i]);
    if (i != 0) reversed.push_back('.');
  }
  return reversed;
}

// A byte ORed with 0x20 is a lower-case letter only when it is that letter
// in either case. The final "d" is looked for first: most names hold none,
// and are passed over at one test per byte.
bool IsReceivedField(std::string_view name) {
  constexpr std::string_view kReceived = "received";
  constexpr size_t kLast = kReceived.size() - 1;
  for (size_t end = kLast; end < name.size(); ++end) {
    if ((name[end] | 0x20) != kReceived[kLast]) continue;
    size_t k = 0;
    while (k < kLast && (name[end - kLast + k] | 0x20) == kReceived[k]) ++k;
    if (k == kLast) return true;
  }
  return false;
}

}  // namespace scan
