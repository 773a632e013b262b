// Web domains from message texts: the domains found and the filter log lines
// of every stage, the line handling, the host-part rules and the reduction
// of a host name to its domain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/BodyDomains.h"
#include "tests/unit/scan_TestSupport.h"

namespace {

using scantest::Capture;
using scantest::Shown;
using Lines = std::vector<std::string>;

// The whole filter log of CollectBodyDomains around the lines of the scan.
Lines BodyLog(long firstCount, long secondCount, const Lines& scanLines, size_t unique) {
  Lines log{
      "Body lines count:" + std::to_string(firstCount), "Joining...", "Decoding $...", "Decoding =...", "Decoding %...",
      "Body lines count:" + std::to_string(secondCount)};
  log.insert(log.end(), scanLines.begin(), scanLines.end());
  log.push_back("Unique domains in body: " + std::to_string(unique));
  return log;
}

std::string Found(const std::string& domain) { return "Found URI: " + domain; }
std::string PossibleError(const std::string& host) { return "Possible error. Result: \"" + host + "\""; }
std::string NotAsked(const std::string& why, const std::string& host) {
  return "URI host not looked up (" + why + "): " + host;
}

struct BodyCase {
  const char* name;
  std::string text;
  long firstCount;   // lines of the message text, less one
  long secondCount;  // lines after clean-up and decoding, less one
  Lines scanLines;   // log lines of the address scan
  Lines domains;     // UniqueDomains in order
};

void RunCases(const std::vector<BodyCase>& cases) {
  for (const BodyCase& c : cases) {
    Capture capture;
    scan::TextLines bodyLines;
    scan::SortedTextList domains;
    scan::CollectBodyDomains(c.text, bodyLines, domains, capture.ctx);
    EXPECT_EQ(domains.ToVector(), c.domains) << c.name << ": " << Shown(c.text) << "\n got:\n"
                                             << Shown(domains.ToVector());
    EXPECT_EQ(capture.log, BodyLog(c.firstCount, c.secondCount, c.scanLines, c.domains.size()))
        << c.name << ": " << Shown(c.text) << "\n got log:\n"
        << Shown(capture.log);
  }
}

TEST(BodyDomains, AddressForms) {
  RunCases({
      {"empty text", "", -1, 0, {}, {}},
      {"address at the very end", "see http://web.example.com", 0, 1, {Found("example.com")}, {"example.com"}},
      {"scheme in capitals", "HTTP://web.example.com/ Ftp://files.example.net/", 0, 1,
       {Found("example.com"), Found("example.net")}, {"example.com", "example.net"}},
      {"port and path give one domain",
       "http://web.example.com:8080/x\r\nhttp://web.example.com/x\r\n",
       1,
       2,
       {Found("example.com"), Found("example.com")},
       {"example.com"}},
      {"the host follows a user name", "http://user@example.com/", 0, 1, {Found("example.com")}, {"example.com"}},
      {"and a user name with a password",
       "http://paypal.com:secret@login-verify.net/",
       0,
       1,
       {Found("login-verify.net")},
       {"login-verify.net"}},
      {"one trailing dot is removed", "http://web.example.com. more", 0, 1, {Found("example.com")}, {"example.com"}},
      {"name without dot", "http://localhost/", 0, 1, {PossibleError("localhost")}, {}},
      {"dotted address", "http://192.0.2.7/", 0, 1, {Found("192.0.2.7")}, {"192.0.2.7"}},
      {"a tab ends the host", "http://web.example.org\tmore text", 0, 1, {Found("example.org")}, {"example.org"}},
      {"line of exactly the scheme", "http://", 0, 1, {}, {}},
      {"line shorter than the https length", "https://a", 0, 1, {}, {}},
      {"one character after the scheme", "http://a", 0, 1, {}, {}},
      {"two characters after the scheme", "http://ab", 0, 1, {PossibleError("ab")}, {}},
      {"blanks after the scheme are trimmed",
       "http://    web.example.com",
       0,
       1,
       {Found("example.com")},
       {"example.com"}},
      {"two schemes in a line, the later one first",
       "https://a.example/ and http://b.example/",
       0,
       1,
       {Found("a.example"), Found("b.example")},
       {"a.example", "b.example"}},
      {"ftp and ftps",
       "ftp://files.example.net/pub ftps://secure.example.org/",
       0,
       1,
       {Found("example.net"), Found("example.org")},
       {"example.net", "example.org"}},
      {"ftps left of ftp",
       "ftps://secure.example.org/ ftp://files.example.net/",
       0,
       1,
       {Found("example.org"), Found("example.net")},
       {"example.net", "example.org"}},
      {"empty host part", "http:///path http://?x", 0, 1, {}, {}},
      {"host of a dash", "http://-./", 0, 1, {PossibleError("-")}, {}},
      {"single leading dot", "http://.example/", 0, 1, {NotAsked("an empty label", ".example")}, {}},
      {"a label starting with 'st'",
       "http://web.store.example.com/",
       0,
       1,
       {Found("example.com")},
       {"example.com"}},
      {"country zone keeps three labels",
       "http://www.shop.example.co.uk/",
       0,
       1,
       {Found("example.co.uk")},
       {"example.co.uk"}},
  });
}

TEST(BodyDomains, EncodedAndMarkedUpText) {
  RunCases({
      {"HTML links",
       "<p><a href=\"http://www.shop.example.net/offer?id=1\">Offer</a>\r\n"
       "<img src=\"https://cdn.images.example.co.uk/x.png\"></p>\r\n",
       1,
       2,
       {Found("example.net"), Found("example.co.uk")},
       {"example.co.uk", "example.net"}},
      {"quoted-printable attribute",
       "<a href=3D\"http://www.example.org/path\">",
       0,
       1,
       {Found("example.org")},
       {"example.org"}},
      {"soft line break: lines are not merged",
       "Visit http://www.exam=\r\nple.org/ now",
       1,
       2,
       {Found("www.exam")},
       {"www.exam"}},
      {"percent-encoded scheme without a scheme", "hxxp%3A%2F%2Fweb.example.org", 0, 1, {}, {}},
      {"percent-encoded scheme", "http%3A%2F%2Fweb.example.org%2F", 0, 1, {Found("example.org")}, {"example.org"}},
      {"percent-encoded host", "http://%77%77%77.example.com/", 0, 1, {Found("example.com")}, {"example.com"}},
      {"character reference", "&#104;ttp://web.example.info/", 0, 1, {Found("example.info")}, {"example.info"}},
      {"percent escape forms a character reference",
       "%26#104;ttp://web.example.info/",
       0,
       1,
       {Found("example.info")},
       {"example.info"}},
      {"decoded line break splits the line",
       "one%0D%0Atwo http://web.example.biz/",
       0,
       2,
       {Found("example.biz")},
       {"example.biz"}},
      // One "=00" would hide every later link if it became a NUL, since the
      // split stops there; the decoders leave it as it stands.
      {"=00 before a link", "=00 see\r\nhttp://web.example.com/\r\n", 1, 2, {Found("example.com")}, {"example.com"}},
      {"%00 before a link", "%00 http://web.example.com/", 0, 1, {Found("example.com")}, {"example.com"}},
      {"a NUL in the text ends it",
       std::string("http://www.first.example/\0http://www.second.example/", 52),
       0,
       1,
       {Found("first.example")},
       {"first.example"}},
  });
}

TEST(BodyDomains, UniqueDomainsAreSortedWithoutCase) {
  RunCases({
      {"names are lower-cased",
       "http://Example.COM/ http://example.com/",
       0,
       1,
       {Found("example.com"), Found("example.com")},
       {"example.com"}},
      {"ascending",
       "http://zeta.example/\nhttp://alpha.example/\nhttp://Beta.example/",
       2,
       3,
       {Found("zeta.example"), Found("alpha.example"), Found("beta.example")},
       {"alpha.example", "beta.example", "zeta.example"}},
  });
}

TEST(BodyDomains, PlainTextServiceGetsTheRebuiltText) {
  Capture capture;
  std::vector<std::pair<std::string, bool>> calls;
  capture.ctx.GetPlainText = [&calls](const std::string& text, bool convert) {
    calls.emplace_back(text, convert);
    return std::string("rendered http://www.rendered.example/\n");
  };
  scan::TextLines bodyLines;
  scan::SortedTextList domains;
  scan::CollectBodyDomains("a\nb\r\rhttp://www.source.example/", bodyLines, domains, capture.ctx);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, "a\r\nb\r\n\r\nhttp://www.source.example/\r\n");
  EXPECT_FALSE(calls[0].second);
  EXPECT_EQ(domains.ToVector(), Lines{"rendered.example"});
  EXPECT_EQ(capture.log, BodyLog(3, 1, {Found("rendered.example")}, 1));
}

TEST(BodyDomains, WithoutThePlainTextServiceNothingIsFound) {
  Capture capture;
  capture.ctx.GetPlainText = nullptr;
  scan::TextLines bodyLines;
  scan::SortedTextList domains;
  scan::CollectBodyDomains("http://web.example.com/\r\nhttp://web.example.org/", bodyLines, domains, capture.ctx);
  EXPECT_TRUE(domains.Empty());
  EXPECT_EQ(capture.log, BodyLog(1, 0, {}, 0));
}

TEST(BodyDomains, BodyLinesHoldTheDecodedLines) {
  Capture capture;
  scan::TextLines bodyLines;
  scan::SortedTextList domains;
  scan::CollectBodyDomains("  first=\r\n\r\n%41&#66;=43\n", bodyLines, domains, capture.ctx);
  ASSERT_EQ(bodyLines.Count(), 3u);
  EXPECT_EQ(bodyLines[0], "");
  EXPECT_EQ(bodyLines[1], "first");
  EXPECT_EQ(bodyLines[2], "ABC");
}

TEST(BodyDomains, LoggingOffWritesNothing) {
  Capture capture;
  capture.ctx.Logging = false;
  scan::TextLines bodyLines;
  scan::SortedTextList domains;
  scan::CollectBodyDomains("http://localhost/ http://web.example.com/", bodyLines, domains, capture.ctx);
  EXPECT_EQ(domains.ToVector(), Lines{"example.com"});
  EXPECT_TRUE(capture.log.empty());
}

// 100 000 addresses on one line, each with its own domain.
TEST(BodyDomains, ManyAddressesOnOneLine) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "http://www.d" + std::to_string(i) + ".example/ ";
  Capture capture;
  capture.ctx.Logging = false;
  scan::TextLines bodyLines;
  scan::SortedTextList domains;
  scan::CollectBodyDomains(text, bodyLines, domains, capture.ctx);
  ASSERT_EQ(domains.Size(), 100000u);
  EXPECT_EQ(*domains.begin(), "d0.example");
}

TEST(TextLines, SplitRules) {
  struct Case {
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"\r\n", {""}},
      {"\n\n", {"", ""}},
      {"\r\r\n", {"", ""}},
      {"\n\r", {"", ""}},
      {"a\r\n\r\n", {"a", ""}},
      {" \t x \t", {" \t x \t"}},
      {std::string("a\0b\nc", 5), {"a"}},
      {std::string("\0a", 2), {}},
      {std::string("a\n\0b", 4), {"a"}},
      // CR LF breaks throughout, but a lone CR or a NUL as well.
      {"a\rb\r\n", {"a", "b"}},
      {"ab\r\n\r\n\r", {"ab", "", ""}},
      {"0123456789\r0123456789\r\n", {"0123456789", "0123456789"}},
      {std::string("a\r\nb\0\r\n", 7), {"a", "b"}},
      {std::string("0123456789abcdef\0xyz\r\n", 22), {"0123456789abcdef"}},
  };
  for (const Case& c : cases) {
    scan::TextLines fromView(c.text);
    scan::TextLines fromString;
    fromString.Assign(std::string(c.text));
    for (const scan::TextLines* lines : {&fromView, &fromString}) {
      Lines got;
      for (size_t i = 0; i < lines->Count(); ++i) got.emplace_back((*lines)[i]);
      EXPECT_EQ(got, c.lines) << Shown(c.text);
      std::string rebuilt;
      for (const std::string& line : c.lines) rebuilt += line + "\r\n";
      EXPECT_EQ(lines->Text(), rebuilt) << Shown(c.text);
    }
  }
}

TEST(TextLines, AssignReplacesTheLines) {
  scan::TextLines lines("one\ntwo\nthree");
  lines.Assign(std::string("x\r\n"));
  ASSERT_EQ(lines.Count(), 1u);
  EXPECT_EQ(lines[0], "x");
  lines.Assign(std::string_view(lines.Text()));  // from its own text
  ASSERT_EQ(lines.Count(), 1u);
  EXPECT_EQ(lines[0], "x");
  lines.Clear();
  EXPECT_TRUE(lines.Empty());
  EXPECT_EQ(lines.Text(), "");
}

TEST(TextLines, AssignRebuiltTakesARebuiltTextAndSplitsAnyOther) {
  scan::TextLines lines;
  lines.AssignRebuilt("a\r\n\r\nbc\r\n");
  ASSERT_EQ(lines.Count(), 3u);
  EXPECT_EQ(lines[2], "bc");
  lines.AssignRebuilt("a\nb\rc");  // not rebuilt after all
  ASSERT_EQ(lines.Count(), 3u);
  EXPECT_EQ(lines.Text(), "a\r\nb\r\nc\r\n");
}

TEST(TextLines, LineAtFindsTheLineOfAnOffset) {
  const scan::TextLines lines("ab\n\ncd\n");  // "ab\r\n\r\ncd\r\n"
  const size_t expected[] = {0, 0, 0, 0, 1, 1, 2, 2, 2, 2};
  for (size_t offset = 0; offset < lines.Text().size(); ++offset) {
    EXPECT_EQ(lines.LineAt(offset), expected[offset]) << offset;
    EXPECT_EQ(lines.LineAt(offset, expected[offset]), expected[offset]) << offset;
  }
  EXPECT_EQ(lines.Start(2), 6u);
}

TEST(CleanBodyLines, Table) {
  struct Case {
    std::string text;
    std::string cleaned;
  };
  const Case cases[] = {
      {"", "\r\n"},
      {"  abc  \r\n", "\r\nabc\r\n"},
      {"abc=\r\n", "\r\nabc\r\n"},
      {"abc ==\r\n", "\r\nabc =\r\n"},
      {"abc =  \r\n", "\r\nabc \r\n"},
      {"=\r\n", "\r\n=\r\n"},
      {"==\r\n", "\r\n=\r\n"},
      {"\t\r\n \r\n\x01\r\nx\r\n", "\r\nx\r\n"},
      {"a\r\nb\r\n", "\r\na\r\nb\r\n"},
      {std::string("a\rb\n\nc\0d\r\n", 10), "\r\na\r\nb\r\nc\r\n"},
      // Lines kept as they stand, between lines that change or go.
      {"a\r\nb\r\n  c\r\nd\r\n\r\ne\r\nf=\r\ng", "\r\na\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\n"},
      {"a\rb\r\nc\nd\r\n", "\r\na\r\nb\r\nc\r\nd\r\n"},
  };
  for (const Case& c : cases) {
    const scan::TextLines cleaned = scan::CleanBodyLines(c.text);
    EXPECT_EQ(cleaned.Text(), c.cleaned) << Shown(c.text);
    // The lines recorded while cleaning are those of the cleaned text.
    const scan::TextLines split(cleaned.Text());
    ASSERT_EQ(cleaned.Count(), split.Count()) << Shown(c.text);
    for (size_t i = 0; i < split.Count(); ++i) EXPECT_EQ(cleaned[i], split[i]) << Shown(c.text) << " line " << i;
  }
}

TEST(ExtractUrlDomain, StopCharacters) {
  for (char stop : std::string("\n\r \"&/:<>?#\\\t,)]")) {
    Capture capture;
    scan::SortedTextList domains;
    scan::ExtractUrlDomain(std::string("web.example.com") + stop + "x.other.example", domains, capture.ctx);
    EXPECT_EQ(domains.ToVector(), Lines{"example.com"}) << Shown(std::string(1, stop));
  }
}

TEST(ExtractUrlDomain, RecordsOnceLogsEachTime) {
  Capture capture;
  scan::SortedTextList domains;
  scan::ExtractUrlDomain("www.example.com/", domains, capture.ctx);
  scan::ExtractUrlDomain("mail.EXAMPLE.com/", domains, capture.ctx);
  EXPECT_EQ(domains.ToVector(), Lines{"example.com"});
  EXPECT_EQ(capture.log, (Lines{Found("example.com"), Found("example.com")}));
}

TEST(ExtractUrlDomain, HostPartRules) {
  struct Case {
    const char* text;
    Lines domains;
    Lines log;
  };
  const Case cases[] = {
      {"", {}, {}},
      {"  /x", {}, {}},
      {"my-site.example/", {"my-site.example"}, {Found("my-site.example")}},
      {"a_b,c@d.example", {"d.example"}, {Found("d.example")}},
      {"web.example.com..", {}, {NotAsked("an empty label", "web.example.com.")}},
      {"a.", {}, {PossibleError("a")}},
      {"a..", {}, {NotAsked("an empty label", "a.")}},
      {"...", {}, {NotAsked("an empty label", "..")}},
      {"1.2", {"1.0.0.2"}, {Found("1.0.0.2")}},
      {"12", {"0.0.0.12"}, {Found("0.0.0.12")}},
      {"co.uk/", {}, {NotAsked("a public suffix", "co.uk")}},
      {"[2001:db8::1]:80/", {}, {NotAsked("an IPv6 address", "[2001:db8::1]")}},
      {"\xC4\xD6.example.org", {}, {}},
      {"example.org\xC4\xD6", {"example.org"}, {Found("example.org")}},
      {"a\xE2\x80\x8D" "b.example", {}, {NotAsked("an international name without an A-label", "a\xE2\x80\x8D" "b.example")}},
      {"1.2.3.4.5/", {}, {NotAsked("not a valid IPv4 address", "1.2.3.4.5")}},
  };
  for (const Case& c : cases) {
    Capture capture;
    scan::SortedTextList domains;
    scan::ExtractUrlDomain(c.text, domains, capture.ctx);
    EXPECT_EQ(domains.ToVector(), c.domains) << Shown(c.text);
    EXPECT_EQ(capture.log, c.log) << Shown(c.text) << "\n got log:\n" << Shown(capture.log);
  }
}

// An address host that the IP exceptions hold is not asked, with the relay
// check's line; the others are kept in four decimal parts.
TEST(ExtractUrlDomain, AddressHostsAndTheIpExceptions) {
  scan::ScanContext ctx(std::vector<std::string>{"10", "192.168", "203.0.113.9"});
  Lines log;
  ctx.Logging = true;
  ctx.LogLine = [&log](const std::string& line) { log.push_back(line); };
  scan::SortedTextList domains;
  for (const char* text : {"10.1.2.3/", "0xc0.0250.1.1/", "203.0.113.9/", "203.0.113.90/", "3639551844/"})
    scan::ExtractUrlDomain(text, domains, ctx);
  EXPECT_EQ(domains.ToVector(), (Lines{"203.0.113.90", "216.239.39.100"}));
  EXPECT_EQ(log, (Lines{"Found 10.1.2.3 in excluded IP list (10) - skipping this IP",
                        "Found 192.168.1.1 in excluded IP list (192.168) - skipping this IP",
                        "Found 203.0.113.9 in excluded IP list (203.0.113.9) - skipping this IP",
                        Found("203.0.113.90"), Found("216.239.39.100")}));
}

}  // namespace
