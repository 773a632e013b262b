#include "scan/BodyDomains.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "support/TextUtils.h"

namespace scan {
namespace {

struct Scheme {
  std::string_view text;  // name + "://"
  size_t shortestLine;    // shorter lines are not examined for this scheme
};

constexpr std::string_view kSeparator = "://";
constexpr std::array<Scheme, 4> kSchemes{{
    {"http://", 8},
    {"https://", 10},
    {"ftp://", 7},
    {"ftps://", 8},
}};

// line.find(scheme.text), found through the "://" of each occurrence: a
// colon is rarer in text than the scheme's first letter.
size_t FindScheme(std::string_view line, const Scheme& scheme) {
  const size_t nameLength = scheme.text.size() - kSeparator.size();
  const std::string_view name = scheme.text.substr(0, nameLength);
  for (size_t colon = line.find(kSeparator, nameLength); colon != std::string_view::npos;
       colon = line.find(kSeparator, colon + 1)) {
    if (line.substr(colon - nameLength, nameLength) == name) return colon - nameLength;
  }
  return std::string_view::npos;
}

// Characters that end the host part of an address (tab is not one of them).
constexpr std::array<bool, 256> MakeStopChars() {
  std::array<bool, 256> stop{};
  for (unsigned char c : {'\n', '\r', ' ', '"', '&', '/', ':', '<', '>', '?'}) stop[c] = true;
  return stop;
}
constexpr std::array<bool, 256> kStopChars = MakeStopChars();

constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsNameChar(char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '.'; }

// What a host name's characters are, for one look-up per character.
enum : unsigned char { kNoName = 0, kNameChar = 1, kNameLetter = 2 };
constexpr std::array<unsigned char, 256> MakeNameKinds() {
  std::array<unsigned char, 256> kinds{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    if (IsNameChar(ch)) kinds[static_cast<size_t>(c)] = IsLetter(ch) ? (kNameChar | kNameLetter) : kNameChar;
  }
  return kinds;
}
constexpr std::array<unsigned char, 256> kNameKinds = MakeNameKinds();

// name.substr(pos, what.size()) == what, for pos up to the name's size.
bool HasAt(std::string_view name, size_t pos, std::string_view what) {
  return name.size() - pos >= what.size() && std::equal(what.begin(), what.end(), name.begin() + pos);
}

// The name after its labelCount-th dot counted from the right; the whole
// name when it has fewer dots.
std::string_view LastLabels(std::string_view name, size_t labelCount) {
  size_t end = name.size();
  for (size_t found = 0; found < labelCount; ++found) {
    if (end == 0) return name;
    const size_t dot = name.rfind('.', end - 1);
    if (dot == std::string_view::npos) return name;
    if (found + 1 == labelCount) return name.substr(dot + 1);
    end = dot;
  }
  return name;
}

void LogLineCount(const TextLines& lines, const ScanContext& ctx) {
  if (ctx.LogOn()) ctx.LogLine("Body lines count:" + std::to_string(static_cast<long long>(lines.Count()) - 1));
}

// Applies one decoder to the rebuilt text. A text in which no escape decodes
// is its own decoding and keeps its lines; one that decodes is shorter, so
// its lines are taken anew, and without a decoded line break it is still in
// rebuilt form (no escape holds a CR, LF or NUL).
void DecodeLines(TextLines& lines, std::optional<std::string> (*decode)(std::string_view, bool*)) {
  bool decodedBreak = false;
  std::optional<std::string> decoded = decode(lines.Text(), &decodedBreak);
  if (!decoded) return;
  if (decodedBreak) {
    lines.Assign(std::move(*decoded));
  } else {
    lines.AssignRebuilt(std::move(*decoded));
  }
}

}  // namespace

bool HasNoLetters(std::string_view text) { return std::none_of(text.begin(), text.end(), IsLetter); }

namespace {

// ReduceToDomain as a view into the name (the domain is always its end).
std::string_view DomainOf(std::string_view name) {
  // The rules read the name reversed: ".oc." first found at the reversed
  // name's third character is the name ending in ".co." and two more
  // characters (an earlier find is impossible then), "ts." at its start is
  // the name ending in ".st", ".moc." at its third character the name ending
  // in ".com." and two more; "contains" reads the same forwards. One pass
  // over the name decides all of them.
  const size_t n = name.size();
  auto at = [name](size_t pos, std::string_view what) { return HasAt(name, pos, what); };
  const bool countryCo = n >= 6 && at(n - 6, ".co.");
  const bool endsSt = n >= 3 && at(n - 3, ".st");
  const bool countryCom = n >= 7 && at(n - 7, ".com.");
  size_t dots = 0;
  bool marked = false;  // holds ".co.", ".st" or ".com." anywhere
  for (size_t i = 0; i < n; ++i) {
    if (name[i] != '.') continue;
    ++dots;
    if (!marked) marked = at(i, ".co.") || at(i, ".st") || at(i, ".com.");
  }

  // Every rule tests the name as given; a rule that applies replaces it.
  std::string_view domain = name;
  if ((countryCo || endsSt) && dots > 2) domain = LastLabels(domain, 3);
  if (countryCom && dots > 2) domain = LastLabels(domain, 3);
  if (!marked && dots > 1) domain = LastLabels(domain, 2);
  return domain;
}

}  // namespace

std::string ReduceToDomain(std::string_view name) { return std::string(DomainOf(name)); }

void ExtractUrlDomain(std::string_view text, SortedTextList& UniqueDomains, const ScanContext& ctx) {
  // Without a stop character the host part runs to the end of the text (as
  // if a CR had been appended).
  size_t stop = 0;
  while (stop < text.size() && !kStopChars[static_cast<unsigned char>(text[stop])]) ++stop;
  std::string_view host = support::TrimView(text.substr(0, stop));
  if (host.empty()) return;
  if (host.back() == '.') host.remove_suffix(1);

  // The letters, digits and dots of the host: the host itself when it holds
  // nothing else (as nearly every one does), else a copy without the rest.
  unsigned char kinds = kNameChar;  // the kinds met, ORed together
  size_t kept = 0;
  for (; kept < host.size(); ++kept) {
    const unsigned char kind = kNameKinds[static_cast<unsigned char>(host[kept])];
    if (kind == kNoName) break;
    kinds |= kind;
  }
  std::string filtered;
  std::string_view name = host;
  if (kept < host.size()) {
    filtered.reserve(host.size());
    for (char c : host) {
      const unsigned char kind = kNameKinds[static_cast<unsigned char>(c)];
      if (kind == kNoName) continue;
      filtered.push_back(c);
      kinds |= kind;
    }
    name = filtered;
  }
  if (kinds & kNameLetter) name = DomainOf(name);
  if (name.empty()) return;

  // Dotted: two dots or more, or one that neither begins nor ends it.
  size_t dots = 0;
  size_t firstDot = std::string_view::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '.') continue;
    if (dots++ == 0) firstDot = i;
  }
  const bool dotted = dots > 1 || (dots == 1 && firstDot != 0 && firstDot != name.size() - 1);
  if (dotted) {
    if (ctx.LogOn()) ctx.LogLine("Found URI: " + std::string(name));
    UniqueDomains.AddCopy(name);
  } else if (ctx.LogOn()) {
    ctx.LogLine("Possible error. Result: \"" + std::string(name) + "\"");
  }
}

void ScanLineForUrls(std::string_view line, SortedTextList& UniqueDomains, const ScanContext& ctx) {
  // Every scheme holds "://": a line without it has no address. The schemes
  // written before one are noted in one pass; the line is only ever cut to
  // a part of itself, so a scheme it does not hold is not searched for.
  bool present[kSchemes.size()] = {};
  bool any = false;
  for (size_t colon = line.find(kSeparator); colon != std::string_view::npos;
       colon = line.find(kSeparator, colon + 1)) {
    for (size_t k = 0; k < kSchemes.size(); ++k) {
      const std::string_view name = kSchemes[k].text.substr(0, kSchemes[k].text.size() - kSeparator.size());
      if (colon >= name.size() && line.substr(colon - name.size(), name.size()) == name) present[k] = any = true;
    }
  }
  if (!any) return;
  for (size_t k = 0; k < kSchemes.size(); ++k) {
    if (!present[k]) continue;
    const Scheme& scheme = kSchemes[k];
    // The line is consumed from the left: each occurrence cuts away
    // everything up to and including it. Views keep each step free of copies.
    for (size_t at = FindScheme(line, scheme); at != std::string_view::npos; at = FindScheme(line, scheme)) {
      if (line.size() < scheme.shortestLine) break;
      line = support::TrimView(line.substr(at + scheme.text.size()));
      if (line.size() >= 2) ExtractUrlDomain(line, UniqueDomains, ctx);
    }
  }
}

TextLines CleanBodyLines(std::string_view text) {
  TextLinesBuilder cleaned(text.size() + 2);
  cleaned.Append("");
  LineSplitter lines(text);
  for (std::string_view raw; lines.Next(raw);) {
    std::string_view line = support::TrimView(raw);
    if (line.size() >= 2 && line.back() == '=') line.remove_suffix(1);
    if (line.empty()) continue;
    // A line that stays as it is and ends in CR LF (most lines of the host's
    // answer) is taken with its break where it stands.
    const size_t end = static_cast<size_t>(raw.data() - text.data()) + raw.size();
    if (line.size() == raw.size() && end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
      cleaned.AppendWithBreak(text.substr(end - raw.size(), raw.size() + 2));
    else
      cleaned.Append(line);
  }
  return cleaned.Finish();
}

void CollectBodyDomains(std::string_view text, TextLines& BodyLines, SortedTextList& UniqueDomains,
                        const ScanContext& ctx) {
  BodyLines.Assign(text);
  LogLineCount(BodyLines, ctx);

  // The rebuilt text goes to the host and its memory to the answer: a large
  // body is then not held three times at once. A request that fails leaves
  // the lines as they were.
  std::string rebuilt = BodyLines.TakeText();
  std::string plain;
  try {
    plain = ctx.PlainText(std::move(rebuilt), false);
  } catch (...) {
    BodyLines.Assign(std::move(rebuilt));
    throw;
  }
  // The answer's lines are cleaned as they are split; only a log failure
  // before that leaves them in BodyLines as they are.
  try {
    ctx.Log("Joining...");
  } catch (...) {
    BodyLines.Assign(std::move(plain));
    throw;
  }
  BodyLines = CleanBodyLines(plain);
  std::string().swap(plain);

  ctx.Log("Decoding $...");
  DecodeLines(BodyLines, support::TryDecodePercentHex);
  ctx.Log("Decoding =...");
  DecodeLines(BodyLines, support::TryDecodeEqualsHex);
  ctx.Log("Decoding %...");
  DecodeLines(BodyLines, support::TryDecodeCharRefs);
  LogLineCount(BodyLines, ctx);

  // Every scheme holds "://", which no line break splits: only the lines
  // that hold one are scanned, found by one search through the whole text.
  const std::string_view all = BodyLines.Text();
  for (size_t at = all.find(kSeparator), line = 0; at != std::string_view::npos;) {
    line = BodyLines.LineAt(at, line);
    ScanLineForUrls(BodyLines[line], UniqueDomains, ctx);
    if (++line >= BodyLines.Count()) break;
    at = all.find(kSeparator, BodyLines.Start(line));
  }

  if (ctx.LogOn()) ctx.LogLine("Unique domains in body: " + std::to_string(UniqueDomains.Size()));
}

}  // namespace scan
