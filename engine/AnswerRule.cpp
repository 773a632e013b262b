/*
 * Decides whether the address a blacklist answers with means a listing, a refusal or nothing, and
 * reads the rules that refine this decision from the text of an entry. ReadZoneSpec splits the
 * text into zone name, rule and options; AnswerRule::Parse turns the rule into either four sets of
 * admitted byte values or a bit mask. Judge then tests an answer, asking RefusalOf first so that
 * no rule can turn a refusal into a listing. Faults in the text come back as messages, and
 * EntryProblem uses the same reader to check an entry, with ZoneNameProblem for the name.
 */
#include "engine/AnswerRule.h"

#include <algorithm>

#include "engine/ServerEntry.h"
#include "platform/Ascii.h"
#include "support/TextUtils.h"

namespace engine {

namespace {

constexpr uint32_t kLoopbackNet = 0x7F000000;  // 127.0.0.0/8
constexpr uint32_t kLoopbackMask = 0xFF000000;

bool InsideLoopback(uint32_t address) { return (address & kLoopbackMask) == kLoopbackNet; }

int HexDigit(char c) {
  if (platform::IsAsciiDigit(c)) return c - '0';
  const char lower = platform::LowerAscii(c);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The refusal codes the public lists document, and the remedy for each.
const RefusalCode kMistypedZone{"the list does not know this zone name", "check the zone name for a typing error"};
const RefusalCode kPublicResolver{"queries through public or open DNS resolvers are refused",
                                  "use a DNS server of your own (PrimaryDNS), or the operator's access key"};
const RefusalCode kOverQuota{"the free query quota is used up",
                             "use the operator's access key, or a DNS server of your own with fewer queries"};
const RefusalCode kOtherRefusal{"the operator refused the query",
                                "use a DNS server of your own (PrimaryDNS), or the operator's access key"};
const RefusalCode kAddressOfDomainList{"the list is a domain list and refuses address queries",
                                       "use the list among the URL blacklists only"};
const RefusalCode kLoopbackRefusal{"a refusal: no list may list 127.0.0.1",
                                   "use a DNS server of your own (PrimaryDNS), or the operator's access key"};

// A number 0-255 at pos; false with a message when none stands there.
bool ReadPart(std::string_view text, size_t& pos, uint32_t& value, std::string& error) {
  size_t end = pos;
  while (end < text.size() && platform::IsAsciiDigit(text[end])) ++end;
  uint64_t number = 0;
  if (end == pos) {
    error = "a number from 0 to 255 is expected at \"" + std::string(text.substr(pos)) + "\"";
    return false;
  }
  if (end - pos > 3 || !platform::ParseDecimal(text.substr(pos, end - pos), 3, 255, number)) {
    error = std::string(text.substr(pos, end - pos)) + " is greater than 255";
    return false;
  }
  // pos moves past the digits only on success; the messages above quote the text from where the
  // number should begin.
  pos = end;
  value = static_cast<uint32_t>(number);
  return true;
}

// One part of a pattern at pos: a number, or "[" numbers and a..b ranges
// separated by ";" "]".
bool ReadPatternPart(std::string_view text, size_t& pos, std::bitset<256>& admits, std::string& error) {
  if (pos >= text.size() || text[pos] != '[') {
    uint32_t value = 0;
    if (!ReadPart(text, pos, value, error)) return false;
    admits.set(value);
    return true;
  }
  ++pos;
  for (;;) {
    uint32_t first = 0;
    if (!ReadPart(text, pos, first, error)) return false;
    // A lone number is treated as a range of one, so both forms share the loop below: "[2;4..6]"
    // sets bits 2, 4, 5 and 6.
    uint32_t last = first;
    if (text.substr(pos, 2) == "..") {
      pos += 2;
      if (!ReadPart(text, pos, last, error)) return false;
      if (last < first) {
        error = "the range " + std::to_string(first) + ".." + std::to_string(last) + " runs backwards";
        return false;
      }
    }
    for (uint32_t v = first; v <= last; ++v) admits.set(v);
    if (pos < text.size() && text[pos] == ';') {
      ++pos;
      continue;
    }
    if (pos < text.size() && text[pos] == ']') {
      ++pos;
      return true;
    }
    error = pos < text.size() ? "\";\" or \"]\" is expected at \"" + std::string(text.substr(pos)) + "\""
                              : std::string("the list opened by \"[\" is not closed by \"]\"");
    return false;
  }
}

// True when some address inside 127.0.0.0/8 that the parts admit is no
// refusal. Only a handful of addresses are refusals, so a pattern that
// admits more than that admits a listing.
bool AdmitsListing(const std::array<std::bitset<256>, 4>& parts) {
  if (!parts[0].test(127)) return false;
  // The number of addresses under 127 that the last three parts admit: =127.0.0.[2..9] gives 1 * 1
  // * 8 = 8, few enough to try one by one.
  const size_t count = parts[1].count() * parts[2].count() * parts[3].count();
  if (count > 258) return true;
  for (uint32_t b = 0; b < 256; ++b) {
    if (!parts[1].test(b)) continue;
    for (uint32_t c = 0; c < 256; ++c) {
      if (!parts[2].test(c)) continue;
      for (uint32_t d = 0; d < 256; ++d) {
        if (!parts[3].test(d)) continue;
        const std::string address = "127." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
        if (!RefusalOf(address)) return true;
      }
    }
  }
  return false;
}

}  // namespace

std::optional<uint32_t> ReadDottedAddress(std::string_view text) {
  uint32_t address = 0;
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    uint64_t value = 0;
    if (!platform::ReadDecimal(text, pos, 3, 255, value)) return std::nullopt;
    address = address << 8 | static_cast<uint32_t>(value);
  }
  if (pos != text.size()) return std::nullopt;
  return address;
}

std::optional<RefusalCode> RefusalOf(std::string_view address) {
  const std::optional<uint32_t> value = ReadDottedAddress(address);
  if (!value) return std::nullopt;
  switch (*value) {
    case 0x7F000001: return kLoopbackRefusal;      // 127.0.0.1
    case 0x7F0001FF: return kAddressOfDomainList;  // 127.0.1.255
    case 0x7FFFFFFC: return kMistypedZone;         // 127.255.255.252
    case 0x7FFFFFFE: return kPublicResolver;       // 127.255.255.254
    case 0x7FFFFFFF: return kOverQuota;            // 127.255.255.255
    default: break;
  }
  if ((*value & 0xFFFFFF00) == 0x7FFFFF00) return kOtherRefusal;  // 127.255.255.0/24
  return std::nullopt;
}

// Builds the rule in a local object and assigns it only on success: a failed parse leaves this
// rule as it was, with no bits of a half-read pattern in parts_. error is written on failure only.
bool AnswerRule::Parse(std::string_view text, std::string& error) {
  AnswerRule rule;
  const bool parsed = !text.empty() && text[0] == '='   ? rule.ParsePattern(text.substr(1), error)
                      : !text.empty() && text[0] == '&' ? rule.ParseMask(text.substr(1), error)
                                                        : (error = "a rule starts with \"=\" or \"&\"", false);
  if (!parsed) return false;
  rule.text_ = std::string(text);
  *this = std::move(rule);
  return true;
}

// Sets bits in parts_ and never clears any, so it has to start from a fresh rule, which Parse
// provides.
bool AnswerRule::ParsePattern(std::string_view pattern, std::string& error) {
  if (pattern.empty()) {
    error = "an answer pattern is missing after \"=\" (for example =127.0.0.[2..9])";
    return false;
  }
  size_t pos = 0;
  for (size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= pattern.size() || pattern[pos] != '.') {
        error = "the pattern has four parts a.b.c.d, like 127.0.0.[2..9]; \".\" is expected at \"" +
                std::string(pattern.substr(pos)) + "\"";
        return false;
      }
      ++pos;
    }
    if (!ReadPatternPart(pattern, pos, parts_[part], error)) return false;
  }
  if (pos != pattern.size()) {
    error = "the pattern has four parts a.b.c.d, like 127.0.0.[2..9]; \"" + std::string(pattern.substr(pos)) +
            "\" follows them";
    return false;
  }
  if (!parts_[0].test(127)) {
    error = "the pattern matches no listing: blacklists list with answers 127.x.x.x";
    return false;
  }
  if (!AdmitsListing(parts_)) {
    error = "the pattern matches only refusals (127.0.0.1, 127.0.1.255, 127.255.255.x), never a listing";
    return false;
  }
  kind_ = Kind::Pattern;
  return true;
}

bool AnswerRule::ParseMask(std::string_view mask, std::string& error) {
  uint64_t value = 0;
  bool number = false;
  if (mask.size() > 2 && mask[0] == '0' && (mask[1] == 'x' || mask[1] == 'X')) {
    // At most eight hex digits, which keeps value within 32 bits. The range is tested further
    // down, so 0x0004 is accepted as 4 while 0x100 fails there.
    number = mask.size() <= 2 + 8;
    for (char c : mask.substr(2)) {
      const int digit = HexDigit(c);
      if (digit < 0) number = false;
      if (number) value = value * 16 + static_cast<uint64_t>(digit);
    }
  } else {
    number = platform::ParseDecimal(mask, 10, UINT32_MAX, value);
  }
  if (mask.empty()) {
    error = "a mask is missing after \"&\" (for example &0x04)";
    return false;
  }
  if (!number) {
    error = "the mask \"" + std::string(mask) + "\" is no number (decimal, or hex after 0x)";
    return false;
  }
  if (value < 1 || value > 255) {
    error = "the mask must be 1 to 255 (0x01 to 0xFF): it is tested against the answer's last part";
    return false;
  }
  mask_ = static_cast<uint32_t>(value);
  kind_ = Kind::Mask;
  return true;
}

bool AnswerRule::MatchesInside(uint32_t address) const {
  if (kind_ == Kind::Mask) return (address & 0xFF & mask_) != 0;
  return parts_[0].test(address >> 24) && parts_[1].test(address >> 16 & 0xFF) && parts_[2].test(address >> 8 & 0xFF) &&
         parts_[3].test(address & 0xFF);
}

AnswerVerdict AnswerRule::Judge(std::string_view address) const {
  if (RefusalOf(address)) return AnswerVerdict::Refusal;
  if (kind_ == Kind::None)
    return support::StartsWith(address, "127.0.0.") ? AnswerVerdict::Listing : AnswerVerdict::NoListing;
  const std::optional<uint32_t> value = ReadDottedAddress(address);
  return value && InsideLoopback(*value) && MatchesInside(*value) ? AnswerVerdict::Listing : AnswerVerdict::NoListing;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

ZoneSpec ReadZoneSpec(std::string_view zoneText) {
  ZoneSpec zoneSpec;
  size_t blank = 0;
  while (blank < zoneText.size() && !IsBlank(zoneText[blank])) ++blank;
  const std::string_view head = zoneText.substr(0, blank);
  const size_t ruleAt = head.find_first_of("=&");
  if (ruleAt == std::string_view::npos && blank == zoneText.size()) {
    zoneSpec.zone = std::string(zoneText);
    return zoneSpec;
  }
  std::string error;
  zoneSpec.zone = std::string(head.substr(0, ruleAt));
  if (zoneSpec.zone.empty()) error = "the zone name is missing before the rule";
  if (error.empty() && ruleAt != std::string_view::npos) {
    if (zoneSpec.rule.Parse(head.substr(ruleAt), error)) error.clear();
  }
  // Does not run when the zone or the rule already failed, and stops at the first unknown option,
  // so the earliest fault is the one reported. Trailing blanks give an empty option, which is
  // passed over.
  for (size_t pos = blank; error.empty() && pos < zoneText.size();) {
    while (pos < zoneText.size() && IsBlank(zoneText[pos])) ++pos;
    size_t end = pos;
    while (end < zoneText.size() && !IsBlank(zoneText[end])) ++end;
    const std::string_view option = zoneText.substr(pos, end - pos);
    if (support::SameText(option, kFirstRelayOption))
      zoneSpec.firstRelayOnly = true;
    else if (!option.empty())
      error = "\"" + std::string(option) + "\" is no option (the one option is " + std::string(kFirstRelayOption) +
              "); a zone name holds no blanks";
    pos = end;
  }
  if (!error.empty()) {
    // Drops whatever was read so far, so that a faulty entry carries no half-applied rule or
    // option; zone then holds the full text.
    zoneSpec = ZoneSpec();
    zoneSpec.zone = std::string(zoneText);
    zoneSpec.error = std::move(error);
  }
  return zoneSpec;
}

ZoneSpec EntryZoneSpec(const std::string& entry) {
  ZoneSpec zoneSpec;
  // The common entry, a bare zone name, without a copy of its parts.
  if (entry.find_first_of("=& \t") == std::string::npos) {
    zoneSpec.zone = entry;
    return zoneSpec;
  }
  zoneSpec = ReadZoneSpec(ServerName(entry));
  // When Plain() holds, the zone is the whole entry again, not the part ServerName gave, just as
  // on the short path above.
  if (zoneSpec.Plain()) zoneSpec.zone = entry;
  return zoneSpec;
}

// Returns the first problem found, or an empty string for none. With plainZones false, an entry
// for which Plain() holds passes without a check of its name.
std::string EntryProblem(const std::string& entry, bool ipList, bool plainZones) {
  const ZoneSpec zoneSpec = ReadZoneSpec(ServerName(entry));
  if (!zoneSpec.error.empty()) return zoneSpec.error;
  if (zoneSpec.Plain() && !plainZones) return "";
  if (std::string problem = ZoneNameProblem(zoneSpec.zone); !problem.empty()) return problem;
  if (zoneSpec.firstRelayOnly && !ipList)
    return std::string(kFirstRelayOption) + " is for IP blacklists, which are asked about relays";
  return "";
}

std::string StatsKey(std::string name) {
  std::replace(name.begin(), name.end(), '=', kStatsRuleMark);
  return name;
}

// A key may hold the mark without coming from a rule, so the converted text is used only if it
// reads without error and has a rule; otherwise the key comes back unchanged.
std::string EntryOfStatsKey(std::string key) {
  if (key.find(kStatsRuleMark) == std::string::npos) return key;
  std::string entry = key;
  std::replace(entry.begin(), entry.end(), kStatsRuleMark, '=');
  const ZoneSpec zoneSpec = ReadZoneSpec(ServerName(entry));
  return zoneSpec.error.empty() && !zoneSpec.rule.Empty() ? entry : key;
}

std::string ZoneNameProblem(std::string_view zone) {
  if (zone.empty()) return "the zone name is empty";
  if (zone.find('/') != std::string_view::npos)
    return "\"" + std::string(zone) + "\" is a web address; a blacklist is named by its DNS zone, like bl.example.org";
  if (zone.find_first_of(" \t") != std::string_view::npos) return "a zone name holds no blanks";
  if (zone.size() > 253) return "the zone name is longer than 253 characters";
  // One trailing dot is allowed and cut off before the parts are checked; back() relies on the
  // empty test above. For "." nothing remains, and the loop reports an empty part.
  std::string_view rest = zone.back() == '.' ? zone.substr(0, zone.size() - 1) : zone;
  for (;;) {
    const size_t dot = rest.find('.');
    const std::string_view label = rest.substr(0, dot);
    if (label.empty()) return "the zone name \"" + std::string(zone) + "\" has an empty part between dots";
    if (label.size() > 63) return "a part of the zone name is longer than 63 characters";
    for (char c : label)
      if (!(platform::IsAsciiDigit(c) || (platform::LowerAscii(c) >= 'a' && platform::LowerAscii(c) <= 'z') ||
            c == '-' || c == '_'))
        return "\"" + std::string(1, c) + "\" cannot stand in a zone name (letters, digits, \"-\", \"_\" and dots)";
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return "";
}

}  // namespace engine
