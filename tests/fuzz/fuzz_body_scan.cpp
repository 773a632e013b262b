// Arbitrary bytes as a message text, through the decoders and the address
// scan. What must always hold: no crash or hang, the domains come out in
// ascending order without duplicates ignoring case, each holds only lower-case
// letters, digits, "-", "_" and dots and at least one dot, and logging changes nothing found.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "scan/BodyDomains.h"
#include "scan/ScanContext.h"
#include "support/TextUtils.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool NameChar(char c) { return c == '.' || c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> excludes;
  scan::ScanContext ctx(excludes);
  ctx.Logging = true;
  size_t lines = 0;
  ctx.LogLine = [&lines](const std::string&) { ++lines; };
  ctx.GetPlainText = [](const std::string& t, bool) { return t; };

  scan::TextLines bodyLines;
  scan::SortedTextList domains;
  scan::CollectBodyDomains(text, bodyLines, domains, ctx);
  Check(lines >= 7);

  const std::vector<std::string> found = domains.ToVector();
  for (size_t i = 0; i < found.size(); ++i) {
    const std::string& d = found[i];
    Check(!d.empty() && d.find('.') != std::string::npos);
    for (char c : d) Check(NameChar(c));
    if (i > 0) Check(support::CompareText(found[i - 1], d) < 0);
  }
  for (size_t i = 0; i < bodyLines.Count(); ++i)
    Check(bodyLines[i].find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos);

  ctx.Logging = false;
  scan::TextLines quietLines;
  scan::SortedTextList quiet;
  scan::CollectBodyDomains(text, quietLines, quiet, ctx);
  Check(quiet.ToVector() == found);
  return 0;
}
