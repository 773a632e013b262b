#include "scan/BodyDomains.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "scan/UrlHost.h"
#include "support/TextUtils.h"

namespace scan {
namespace {

constexpr std::string_view kSeparator = "://";

// The length of the scheme ("http", "https", "ftp" or "ftps", in any letter
// case) that ends where the line's "://" at colon starts; 0 for none.
size_t SchemeBefore(std::string_view line, size_t colon) {
  auto endsWith = [&](std::string_view name) {
    return colon >= name.size() && support::SameText(line.substr(colon - name.size(), name.size()), name);
  };
  for (std::string_view name : {"https", "http", "ftps", "ftp"}) {
    if (endsWith(name)) return name.size();
  }
  return 0;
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

void ExtractUrlDomain(std::string_view text, SortedTextList& UniqueDomains, const ScanContext& ctx) {
  const std::string_view host = UrlHostPart(text);
  if (host.empty()) return;
  if (host != ctx.LastUrlHost || ctx.LastUrlHost.empty()) {
    ctx.LastAskedHost = ReduceUrlHost(host);
    ctx.LastUrlHost.assign(host);
  }
  const AskedHost& asked = ctx.LastAskedHost;
  auto notAsked = [&](const char* why) {
    if (ctx.LogOn()) ctx.LogLine(std::string("URI host not looked up (") + why + "): " + asked.name);
  };
  switch (asked.kind) {
    case HostKind::Ipv4: {
      // The relay check's IP exceptions apply: a private or local address
      // is not sent to the list's operator.
      const size_t entry = ctx.ExcludeIps.FirstMatch(asked.name);
      if (entry != IpExcludeIndex::kNoEntry) {
        if (ctx.LogOn())
          ctx.LogLine("Found " + asked.name + " in excluded IP list (" + ctx.ExcludeIps.Entry(entry) +
                      ") - skipping this IP");
        return;
      }
      [[fallthrough]];
    }
    case HostKind::Domain:
      if (ctx.LogOn()) ctx.LogLine("Found URI: " + asked.name);
      UniqueDomains.AddCopy(asked.name);
      return;
    case HostKind::NoDot:
      if (ctx.LogOn()) ctx.LogLine("Possible error. Result: \"" + asked.name + "\"");
      return;
    case HostKind::PublicSuffix:
      return notAsked("a public suffix");
    case HostKind::Ipv6:
      return notAsked("an IPv6 address");
    case HostKind::NotConvertible:
      return notAsked("an international name without an A-label");
    case HostKind::BadIpv4:
      return notAsked("not a valid IPv4 address");
    case HostKind::EmptyLabel:
      return notAsked("an empty label");
  }
}

void ScanLineForUrls(std::string_view line, SortedTextList& UniqueDomains, const ScanContext& ctx) {
  // Every address of the line, left to right, whatever its scheme.
  for (size_t colon = line.find(kSeparator); colon != std::string_view::npos;
       colon = line.find(kSeparator, colon + 1)) {
    if (SchemeBefore(line, colon) == 0) continue;
    const std::string_view rest = support::TrimView(line.substr(colon + kSeparator.size()));
    if (rest.size() >= 2) ExtractUrlDomain(rest, UniqueDomains, ctx);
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
