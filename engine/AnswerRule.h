#pragma once
// What a blacklist's A answer means for one list entry.
//
// An entry may carry an answer rule right after its zone, written as
// Postfix's postscreen writes it:
//   ZONE=PATTERN  PATTERN is d.d.d.d, each d a number 0-255 or a bracketed
//                 list of numbers and a..b ranges separated by ";"
//                 (zen.example=127.0.0.[2..9], combo.example=127.0.0.[2;4]);
//   ZONE&MASK     MASK in decimal or 0x hex: listed when the answer's last
//                 part AND MASK is not 0 (the bit-coded URL lists).
// A rule lists only answers inside 127.0.0.0/8 that are no refusal. Without
// a rule an answer lists when its text starts with "127.0.0." and it is not
// 127.0.0.1.
//
// Refusals are the answers with which operators refuse a query instead of
// answering it: 127.255.255.0/24 (a mistyped zone, a public resolver, an
// exhausted quota), exactly 127.0.1.255 (an address asked of a domain list)
// and 127.0.0.1 (the URL lists' refusal, and never a listing). A refusal is
// never a listing, whatever the rule says.
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// What one A answer is for one entry.
enum class AnswerVerdict {
  Listing,    // the item is listed
  NoListing,  // an answer, but none that lists (outside 127.0.0.0/8, or refused by the entry's rule)
  Refusal,    // the operator refused the query (RefusalOf tells why)
};

// What a refusal code means and what the user can do about it.
struct RefusalCode {
  const char* meaning;  // "queries through public or open DNS resolvers are refused"
  const char* remedy;   // "use a DNS server of your own (PrimaryDNS)"
};

// The refusal an A answer's address text is, or nothing when it is none.
std::optional<RefusalCode> RefusalOf(std::string_view address);

class AnswerRule {
 public:
  // No rule: the listing test without a rule (see above).
  AnswerRule() = default;

  // Reads a rule as written after the zone, with its "=" or "&": "=127.0.0.[2..9]",
  // "&0x04". False with a message that says what is wrong (for the user, without
  // the entry) when it does not read or can list no answer; the rule is then
  // unchanged.
  bool Parse(std::string_view text, std::string& error);

  bool Empty() const { return kind_ == Kind::None; }
  // The rule as written, "=" or "&" first; empty without a rule.
  const std::string& Text() const { return text_; }

  // What the answer with this address text (an A record's dotted address)
  // is for an entry with this rule.
  AnswerVerdict Judge(std::string_view address) const;

 private:
  enum class Kind { None, Pattern, Mask };
  bool ParsePattern(std::string_view pattern, std::string& error);
  bool ParseMask(std::string_view mask, std::string& error);
  bool MatchesInside(uint32_t address) const;  // address inside 127.0.0.0/8
  Kind kind_ = Kind::None;
  std::string text_;
  std::array<std::bitset<256>, 4> parts_;  // Pattern: the numbers each part admits
  uint32_t mask_ = 0;                      // Mask
};

// The zone text of a server entry (the entry without its disabled mark,
// trimmed), read as ZONE[RULE][ OPTION]: the zone and its rule (see above),
// then options after a blank. The one option, "first-relay", asks the list
// only about the relay that handed the message to the user's provider: the
// address of the topmost Received field that passes the IP exceptions.
//   pbl.example=127.0.0.[10;11] first-relay
inline constexpr std::string_view kFirstRelayOption = "first-relay";

struct ZoneSpec {
  std::string zone;  // the DNS zone asked
  AnswerRule rule;
  bool firstRelayOnly = false;
  // Why the text does not read (for the user); then zone is the whole text,
  // without rule or option, as for a text that has none.
  std::string error;
  bool Plain() const { return rule.Empty() && !firstRelayOnly; }
};
// Never fails: a text that does not read gets the error and stays a plain
// zone, so that a list entry of any text is asked as it always was.
ZoneSpec ReadZoneSpec(std::string_view zoneText);

// The reading of a server list entry as it stands (with its disabled mark, if
// any). For an entry without rule or option, zone is the entry as it
// stands: such an entry is asked exactly as it always was.
ZoneSpec EntryZoneSpec(const std::string& entry);

// Why the text is no DNS zone name a blacklist can be asked under, or ""
// when it is one: labels of letters, digits, "-" and "_" of 1 to 63
// characters, 253 at most in all; a web address and a blank are named as
// such.
std::string ZoneNameProblem(std::string_view zone);

// Why a server list entry (as typed, a disabled mark allowed) cannot be
// asked as written, or "" when it can: its rule or option does not read, its
// zone is no DNS zone name (ZoneNameProblem; for an entry without rule or
// option only when plainZones is set, since such an entry has always been
// taken as typed), or it is marked first-relay in a domain list.
std::string EntryProblem(const std::string& entry, bool ipList, bool plainZones);

// The statistics file's keys end at their first "=", so the key of an entry
// with a pattern rule writes its "=" as "~": "zen.example~127.0.0.[2..9]".
// StatsKey takes a server name (the entry without its disabled mark);
// every other text is its own key. EntryOfStatsKey turns a key back into
// the entry's name for display.
inline constexpr char kStatsRuleMark = '~';
std::string StatsKey(std::string name);
std::string EntryOfStatsKey(std::string key);

// An A answer's dotted address as a number (first part highest), or nothing
// when the text is not four numbers 0-255.
std::optional<uint32_t> ReadDottedAddress(std::string_view text);

}  // namespace engine
