// The extraction and the list tests compared with a plain, copying
// implementation written step by step as the rules read: positions counted from 1, the line replaced
// by a copy of what follows each scheme, a CR appended before the stop-char
// search, a linear sorted list. The production code works on views and
// offsets to stay linear; both must agree on candidates, domains and every
// log line, for random texts made of the pieces that matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "scan/BodyDomains.h"
#include "scan/HeaderAddresses.h"
#include "scan/IdnaLabels.h"
#include "scan/IpExcludeIndex.h"
#include "scan/SubstringIndex.h"
#include "scan/UrlHost.h"
#include "support/TextUtils.h"
#include "tests/unit/scan_TestSupport.h"

namespace {

using scantest::Capture;
using scantest::Shown;
using Lines = std::vector<std::string>;

namespace reference {

// Strips bytes up to 32 at both ends, so control characters and NUL go as well as blanks. The
// casts to unsigned char keep UTF-8 bytes of 128 and above, which would be negative where char is
// signed.
std::string Trim(const std::string& s) {
  size_t first = 0;
  while (first < s.size() && static_cast<unsigned char>(s[first]) <= 32) ++first;
  // Stopping at first means a text of nothing but blanks gives an empty substring instead of
  // running past its start.
  size_t last = s.size();
  while (last > first && static_cast<unsigned char>(s[last - 1]) <= 32) --last;
  return s.substr(first, last - first);
}

// Every occurrence of from removed, left to right, the result not searched again.
std::string RemoveAll(const std::string& s, const std::string& from) {
  // Removal can join what stood on either side: "hhelo=elo=" less "helo=" leaves "helo=", and that
  // stays. The text to remove must not be empty, or the position would not advance.
  std::string result;
  size_t i = 0;
  for (;;) {
    size_t p = s.find(from, i);
    if (p == std::string::npos) break;
    result += s.substr(i, p - i);
    i = p + from.size();
  }
  return result + s.substr(i);
}

size_t Dots(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '.')); }

// --- header ---

void ExamineWord(const std::string& word, Lines& candidates, Lines& log, const Lines& excludes) {
  // The dots are counted on the raw word. Neither the trimming nor the removals below take a dot
  // away, so three are certain to be there when the address is split.
  if (Dots(word) != 3) return;
  std::string address = Trim(word);
  for (const char* s : {"(", ")", "[", "]", ";", "@", "helo="}) address = RemoveAll(address, s);
  log.push_back("Checking string: " + address);
  std::string rest = address;
  Lines parts;
  // Takes the text before each of the three dots; what is left after the third is the fourth part.
  // A part may be empty.
  for (int i = 0; i < 3; ++i) {
    size_t dot = rest.find('.');
    parts.push_back(rest.substr(0, dot));
    rest = rest.substr(dot + 1);
  }
  parts.push_back(rest);
  for (const std::string& part : parts) {
    std::optional<int32_t> v = support::ToInteger(part);
    // 254 is the highest value accepted. The first part that fails ends the word, so a refused
    // address gets neither an exclude line nor a candidate.
    if (!v || *v > 254) {
      log.push_back("Not a valid IP address");
      return;
    }
  }
  log.push_back("Checking for excluded mail server IPs...");
  bool excluded = false;
  for (const std::string& entry : excludes) {
    bool match;
    if (Dots(entry) == 3) {
      match = address == entry;
    } else {
      std::string prefix = entry + ".";
      match = prefix.size() <= address.size() && address.compare(0, prefix.size(), prefix) == 0;
    }
    if (match) {
      log.push_back("Found " + address + " in excluded IP list (" + entry + ") - skipping this IP");
      excluded = true;
      // The first covering entry ends the walk, which makes list order decide which entry the log
      // names.
      break;
    }
  }
  std::string reversed = parts[3] + "." + parts[2] + "." + parts[1] + "." + parts[0];
  if (excluded) {
    log.push_back("IP found in excluded IP list, not added for checking");
  } else if (reversed != "1.0.0.127") {
    candidates.push_back(reversed);
    log.push_back("IP added for checking");
  }
}

void ScanWords(std::string part, Lines& candidates, Lines& log, const Lines& excludes) {
  for (;;) {
    size_t blank = part.find(' ');
    if (blank == std::string::npos) return;
    part = part.substr(blank + 1);
    size_t next = part.find(' ');
    if (next == std::string::npos) return;
    ExamineWord(part.substr(0, next), candidates, log, excludes);
  }
}

// Tabs become blanks first, so that they separate words and can surround "by". CR and LF are left
// in place and stay part of their word.
void CollectHeader(std::string value, Lines& candidates, Lines& log, const Lines& excludes) {
  std::replace(value.begin(), value.end(), '\t', ' ');
  // Relies on unsigned wrap-around: npos plus one is zero, which the test below reads as absent.
  // Only the first " by " in lower case splits the value.
  const size_t p = value.find(" by ") + 1;  // 1-based, 0 when absent
  std::string partA;
  std::string partB;
  if (p > 0) {
    // The halves overlap in the blank after "by". For "a by c", p is 2: partA is "a by " and partB
    // is " c". Without the shared blank the first word after "by" would have none before it and
    // would be missed.
    partA = value.substr(0, p + 3);  // characters 1 .. p+3
    partB = value.substr(p + 2);     // from character p+3
  } else {
    // Without " by " the split falls at the third character, which again belongs to both halves.
    // The length test is needed because substr throws when its start lies beyond the end.
    partA = value.substr(0, 3);
    partB = value.size() >= 3 ? value.substr(2) : "";  // from character 3
  }
  // The part before "by" is scanned first, which fixes the order of candidates and log lines.
  ScanWords(partA, candidates, log, excludes);
  ScanWords(partB, candidates, log, excludes);
}

// --- body ---

Lines Split(const std::string& text) {
  // Splits at CR, LF or CRLF. A break at the very end adds no empty line, whereas one in the
  // middle can: "a\r\n\r\nb" gives "a", "" and "b". An empty text gives no lines.
  Lines lines;
  const char* p = text.c_str();  // the text ends at its first NUL
  while (*p != '\0') {
    const char* start = p;
    while (*p != '\0' && *p != '\n' && *p != '\r') ++p;
    lines.emplace_back(start, p);
    // Taking an LF straight after a CR makes CRLF one break; LF followed by CR counts as two.
    if (*p == '\r') ++p;
    if (*p == '\n') ++p;
  }
  return lines;
}

// Ends the last line with a CRLF as well. Lines that came from Split hold no break and no NUL, so
// joining and splitting them again returns the same lines.
std::string Join(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Trims the lines, drops empty ones and takes off one "=" at the end. A line that is just "="
// keeps it because of the length test.
std::string Clean(const Lines& lines) {
  // The empty line put in front stays in the result, so the count logged later as size less one is
  // not one short.
  Lines result{""};
  for (const std::string& line : lines) {
    std::string s = Trim(line);
    if (s.size() >= 2 && s.back() == '=') s.pop_back();
    if (!s.empty()) result.push_back(s);
  }
  return Join(result);
}

std::string Lower(const std::string& s) {
  std::string r = s;
  // Goes through unsigned char because tolower is undefined for negative values other than EOF.
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Ascending without regard to case, the first spelling kept; linear.
struct SortedList {
  Lines items;
  // Keeps items ascending by their lower-case form and without duplicates. Adding "Example.com"
  // and then "EXAMPLE.com" leaves just the first spelling.
  void Add(const std::string& s) {
    size_t i = 0;
    while (i < items.size() && Lower(items[i]) < Lower(s)) ++i;
    // The walk stopped at the first item that is not smaller, so an equal one can only be at this
    // position.
    if (i < items.size() && Lower(items[i]) == Lower(s)) return;
    items.insert(items.begin() + static_cast<long>(i), s);
  }
};

// The host of the address the text starts with: the authority ends at the
// first of "\n\r \"&/<>?#\\", the host follows its last "@" and runs over
// letters, digits, "-", "_", "." and the UTF-8 of code points that can be
// in a name (or to the "]" of a literal in brackets), less one trailing dot.
std::string HostOf(const std::string& text) {
  // When no end mark is found, find_first_of returns npos and substr takes the whole text.
  std::string authority = text.substr(0, text.find_first_of(std::string("\n\r \"&/<>?#\\")));
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  // A literal in brackets keeps its brackets, and colons inside it do not end it. With no closing
  // bracket the whole authority is returned.
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    return close == std::string::npos ? authority : authority.substr(0, close + 1);
  }
  std::string host;
  for (size_t i = 0; i < authority.size();) {
    const auto u = static_cast<unsigned char>(authority[i]);
    // Bytes of 128 and above are measured by the production HostSequenceAt, so the two sides share
    // that rule and it is not checked independently here. A length of zero ends the host, as at
    // the colon before a port.
    const size_t length = u >= 128 ? scan::HostSequenceAt(authority, i)
                                   : (std::isalnum(u) || u == '-' || u == '_' || u == '.') ? 1 : 0;
    if (length == 0) break;
    host += authority.substr(i, length);
    i += length;
  }
  // Takes off a single dot: "web.co.." becomes "web.co.", so an empty label can still reach the
  // reduction.
  if (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

// Turns the text after a scheme into a domain or a log line. An empty host ends it without either.
void Extract(const std::string& text, SortedList& domains, Lines& log) {
  const std::string host = HostOf(text);
  if (host.empty()) return;
  // The reduction is the production function itself. What these tests compare is which hosts are
  // found and how the results are listed and logged; the reduction needs its own tests.
  const scan::AskedHost asked = scan::ReduceUrlHost(host);
  // Filled in by the kinds that are not looked up; the others return inside the switch, before it
  // is read.
  const char* why = nullptr;
  switch (asked.kind) {
    case scan::HostKind::Domain:
    case scan::HostKind::Ipv4:
      domains.Add(asked.name);
      log.push_back("Found URI: " + asked.name);
      return;
    case scan::HostKind::NoDot:
      log.push_back("Possible error. Result: \"" + asked.name + "\"");
      return;
    case scan::HostKind::PublicSuffix: why = "a public suffix"; break;
    case scan::HostKind::Ipv6: why = "an IPv6 address"; break;
    case scan::HostKind::NotConvertible: why = "an international name without an A-label"; break;
    case scan::HostKind::BadIpv4: why = "not a valid IPv4 address"; break;
    case scan::HostKind::EmptyLabel: why = "an empty label"; break;
  }
  log.push_back(std::string("URI host not looked up (") + why + "): " + asked.name);
}

// Every "://" of the line that ends "http", "https", "ftp" or "ftps" in any
// letter case, left to right.
void ScanLine(const std::string& line, SortedList& domains, Lines& log) {
  // The bound is written as an addition because size() - 3 would wrap on a line shorter than three
  // characters.
  for (size_t p = 0; p + 3 <= line.size(); ++p) {
    if (line.compare(p, 3, "://") != 0) continue;
    const std::string before = Lower(line.substr(0, p));
    bool scheme = false;
    for (const std::string name : {"http", "https", "ftp", "ftps"})
      scheme = scheme || (before.size() >= name.size() && before.compare(before.size() - name.size(), name.size(), name) == 0);
    if (!scheme) continue;
    const std::string rest = Trim(line.substr(p + 3));
    if (rest.size() >= 2) Extract(rest, domains, log);
  }
}

// Runs the stages one after another with a join and a new split between them, because decoding can
// produce line breaks or a NUL that change the lines. Texts of the log lines and their places
// between the stages are part of what is compared.
void CollectBody(const std::string& text, Lines& domainsOut, Lines& log) {
  Lines lines = Split(text);
  // Converted to a signed type before the subtraction, so an empty body is logged as -1 instead of
  // a huge number.
  log.push_back("Body lines count:" + std::to_string(static_cast<long>(lines.size()) - 1));
  lines = Split(Join(lines));  // the identity as plain-text service
  log.push_back("Joining...");
  lines = Split(Clean(lines));
  log.push_back("Decoding $...");
  // The order of the decoders matters: "%26#46;" becomes "&#46;" in this step, and the character
  // reference step further down turns that into a dot.
  lines = Split(support::DecodePercentHex(Join(lines)));
  log.push_back("Decoding =...");
  lines = Split(support::DecodeEqualsHex(Join(lines)));
  log.push_back("Decoding %...");
  lines = Split(support::DecodeCharRefs(Join(lines)));
  log.push_back("Body lines count:" + std::to_string(static_cast<long>(lines.size()) - 1));
  SortedList domains;
  for (const std::string& line : lines) ScanLine(line, domains, log);
  log.push_back("Unique domains in body: " + std::to_string(domains.items.size()));
  domainsOut = domains.items;
}

// --- lists ---

// The exclude entries walked in list order; the first that covers the
// address, or none.
size_t FirstExclude(const std::string& address, const Lines& excludes) {
  // Uses the production test for a single entry, so what is checked is the index's choice among
  // many entries, with the meaning of one entry taken as given.
  for (size_t e = 0; e < excludes.size(); ++e)
    if (scan::ExcludeEntryMatches(address, excludes[e])) return e;
  return scan::IpExcludeIndex::kNoEntry;
}

// The entries walked in list order; the first that occurs in the text.
size_t FirstEntryIn(const std::string& text, const Lines& entries) {
  // Empty entries are passed over, since find would report an empty string in whatever text it is
  // given. They still count towards the positions.
  for (size_t e = 0; e < entries.size(); ++e)
    if (!entries[e].empty() && text.find(entries[e]) != std::string::npos) return e;
  return scan::SubstringIndex::kNoEntry;
}

}  // namespace reference

// Joins between zero and maxPieces pieces, both included. pieces must not be empty, because size()
// - 1 would wrap. How the distributions map the generator's output is left to the standard
// library, so a fixed seed repeats the texts only with the same library.
std::string RandomText(std::mt19937& rng, const std::vector<std::string>& pieces, size_t maxPieces) {
  std::uniform_int_distribution<size_t> count(0, maxPieces);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::string text;
  for (size_t n = count(rng); n > 0; --n) text += pieces[pick(rng)];
  return text;
}

// Compares candidates and the complete log for 4000 random header values, each with its own
// exclude list.
TEST(ScanReference, HeaderScanAgrees) {
  // Blanks and dots are repeated so that words with exactly three dots come up often. Split pieces
  // such as "he" and "lo=" can form "helo=" around a bracket, and " BY " must not divide the
  // value.
  const std::vector<std::string> pieces{
      " ",    " ",    " ",       " by ",     " BY ",  "by", "\t",    "1",         "2",  "25",      "254",  "255",
      "0x1f", "$a",   "x",       "-1",       "+2",    ".",  ".",     ".",         ".",  "(",       ")",    "[",
      "]",    ";",    "@",       "helo=",    "HELO=", "he", "lo=",   "127.0.0.1", "10", "192.168", "\r\n", "a",
      "mx",   "\x01", "1.2.3.4", "10.0.0.1", ":",     "::", "IPv6:", "ffff",      "%",  "fe80"};
  // Entries join the list with a chance of one in three and keep the order of the pool. The pool
  // mixes whole addresses, prefixes and an empty entry.
  const Lines excludePool{"10", "192.168", "127", "1.2.3.4", "", "25.1.1.1", "1", "2.2"};
  std::mt19937 rng(20240514);
  for (int round = 0; round < 4000; ++round) {
    const std::string value = RandomText(rng, pieces, 40);
    Lines excludes;
    for (const std::string& e : excludePool)
      if (rng() % 3 == 0) excludes.push_back(e);

    Lines refCandidates;
    Lines refLog;
    reference::CollectHeader(value, refCandidates, refLog, excludes);
    Capture capture(excludes);  // IPv6 relays off: the scan as it always was
    Lines candidates;
    scan::CollectHeaderAddresses(value, candidates, capture.ctx);
    // ASSERT ends the test at the first disagreement and prints the text that caused it.
    ASSERT_EQ(candidates, refCandidates) << Shown(value);
    ASSERT_EQ(capture.log, refLog) << Shown(value);
  }
}

TEST(ScanReference, BodyScanAgrees) {
  // Has encoded, plain and half-finished forms side by side. "%26", "#", "1", "0" and ";" in a
  // row, for instance, become a character reference only after the percent step.
  const std::vector<std::string> pieces{"http://",
                                        "https://",
                                        "ftp://",
                                        "ftps://",
                                        "HTTP://",
                                        "Https://",
                                        "fTp://",
                                        "http:/",
                                        "web",
                                        "example",
                                        ".",
                                        ".",
                                        ".",
                                        "co",
                                        "com",
                                        "st",
                                        "uk",
                                        "au",
                                        ".co.",
                                        ".com.",
                                        "org",
                                        "a",
                                        "B",
                                        "1",
                                        "0",
                                        " ",
                                        "  ",
                                        "\t",
                                        "\r",
                                        "\n",
                                        "\r\n",
                                        "/",
                                        ":",
                                        "?",
                                        "&",
                                        "\"",
                                        "<",
                                        ">",
                                        "@",
                                        "-",
                                        "_",
                                        "=",
                                        "=\r\n",
                                        "%",
                                        "%3A",
                                        "%2F",
                                        "%2f",
                                        "%0A",
                                        "%0D",
                                        "%00",
                                        "=3D",
                                        "=2E",
                                        "=00",
                                        "=0A",
                                        "&#",
                                        ";",
                                        "&#46;",
                                        "&#104;",
                                        "&#0;",
                                        "&#58;",
                                        "%26",
                                        "#",
                                        std::string(1, '\0'),
                                        "\x01",
                                        "\xC4",
                                        "Example",
                                        "EXAMPLE"};
  // The seed is fixed, so a reported text comes up again in the next run.
  std::mt19937 rng(7);
  for (int round = 0; round < 4000; ++round) {
    const std::string text = RandomText(rng, pieces, 60);
    Lines refDomains;
    Lines refLog;
    reference::CollectBody(text, refDomains, refLog);
    Capture capture;
    // CollectBodyDomains needs this output as well; only the domains and the log are compared.
    scan::TextLines bodyLines;
    scan::SortedTextList domains;
    scan::CollectBodyDomains(text, bodyLines, domains, capture.ctx);
    ASSERT_EQ(domains.ToVector(), refDomains) << Shown(text);
    ASSERT_EQ(capture.log, refLog) << Shown(text);
  }
}

// Texts as ExtractUrlDomain may get them from any caller, with line breaks
// inside and at the end.
TEST(ScanReference, ExtractAgrees) {
  // There are no schemes among the pieces, because extraction starts behind one. \xE9 alone is an
  // incomplete UTF-8 sequence and \x7f a control character, both of which must end a host alike on
  // the two sides.
  const std::vector<std::string> pieces{"web", "example", ".", ".", "co", "com", "st",   "uk",   " ", "\t", "\r",
                                        "\n",  "/",       ":", "-", "1",  "Z",   "\x7f", "\xE9", "?", "&"};
  std::mt19937 rng(99);
  for (int round = 0; round < 4000; ++round) {
    const std::string text = RandomText(rng, pieces, 14);
    reference::SortedList refDomains;
    Lines refLog;
    // Called directly, without the trimming and the minimum length that ScanLine applies, so
    // leading blanks and texts of one character are tried too.
    reference::Extract(text, refDomains, refLog);
    Capture capture;
    scan::SortedTextList domains;
    scan::ExtractUrlDomain(text, domains, capture.ctx);
    ASSERT_EQ(domains.ToVector(), refDomains.items) << Shown(text);
    ASSERT_EQ(capture.log, refLog) << Shown(text);
  }
}

// Lists of up to 200 entries made of few pieces, so that entries share
// prefixes, repeat, nest and cover each other in every order.
Lines RandomList(std::mt19937& rng, const std::vector<std::string>& pieces, size_t maxEntries, size_t maxPieces) {
  // The number of entries is drawn first, and zero is possible. The entries themselves may be
  // empty as well.
  Lines list(std::uniform_int_distribution<size_t>(0, maxEntries)(rng));
  for (std::string& entry : list) entry = RandomText(rng, pieces, maxPieces);
  return list;
}

TEST(ScanReference, IpExcludeIndexAgrees) {
  // The pieces with a "/" make CIDR entries ("10.2.25.0/24"), and broken
  // ones, beside the dotted ones.
  const std::vector<std::string> parts{"1", "10", "010", "0x0a", "2", "25", "254", "", "a", " ", "0/8", "0/24", "25/31", "0/0", "1/33"};
  std::mt19937 rng(31);
  auto dotted = [&](size_t count) {
    std::string text = parts[rng() % parts.size()];
    for (size_t i = 1; i < count; ++i) text += "." + parts[rng() % parts.size()];
    return text;
  };
  for (int round = 0; round < 400; ++round) {
    // One index is built for up to 199 entries and then asked 50 times, which also shows that
    // lookups do not change its answers.
    Lines excludes(rng() % 200);
    for (std::string& entry : excludes) entry = dotted(1 + rng() % 5);  // up to four dots
    const scan::IpExcludeIndex index(excludes);
    for (int probe = 0; probe < 50; ++probe) {
      // Four parts, though often not a valid address; index and linear walk must agree on such
      // texts too.
      const std::string address = dotted(4);
      ASSERT_EQ(index.FirstMatch(address), reference::FirstExclude(address, excludes)) << address << " in\n"
                                                                                       << Shown(excludes);
    }
  }
}

TEST(ScanReference, SubstringIndexAgrees) {
  // A small alphabet gives overlapping entries, entries inside entries and
  // long failure chains ("aaab" in "aaaaab").
  const std::vector<std::string> pieces{"a", "a", "b", ".", "ab", "ba", "A", "\xE9", std::string(1, '\0')};
  // Fixed seed, as in the other tests, so that a failing pair of text and list can be reproduced.
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    // With up to six pieces from this alphabet many entries recur or contain one another, so the
    // index must report the lowest position and not the match that ends first in the text.
    const Lines entries = RandomList(rng, pieces, 200, 6);
    const scan::SubstringIndex index(entries);
    for (int probe = 0; probe < 50; ++probe) {
      const std::string text = RandomText(rng, pieces, 20);
      const size_t expected = reference::FirstEntryIn(text, entries);
      ASSERT_EQ(index.FirstEntryIn(text), expected) << Shown(text) << " in\n" << Shown(entries);
      // AnyIn has to give the same yes or no as the position lookup, including for an empty list
      // and an empty text.
      ASSERT_EQ(index.AnyIn(text), expected != scan::SubstringIndex::kNoEntry) << Shown(text);
    }
  }
}

}  // namespace
