// Arbitrary bytes as the text after a scheme, through the host cut and the
// reduction. What must always hold: no crash or hang; a registered domain is
// lower-case ASCII with a dot and no empty label, its own registered domain,
// and reduces to itself; an address comes out in four decimal parts and
// reads back as itself; A-labels convert to themselves, and every Punycode
// label decodes to what it encodes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scan/IdnaLabels.h"
#include "scan/PublicSuffix.h"
#include "scan/UrlHost.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool AsciiNameChar(char c) { return c == '.' || c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view host = scan::UrlHostPart(text);
  Check(host.size() <= text.size());
  if (host.empty()) return 0;
  const scan::AskedHost asked = scan::ReduceUrlHost(host);
  if (asked.kind == scan::HostKind::Domain) {
    const std::string& d = asked.name;
    Check(!d.empty() && d.front() != '.' && d.back() != '.' && d.find('.') != std::string::npos);
    Check(d.find("..") == std::string::npos);
    for (char c : d) Check(AsciiNameChar(c));
    Check(scan::RegisteredDomain(d) == d);
    const scan::AskedHost again = scan::ReduceUrlHost(d);
    Check(again.kind == scan::HostKind::Domain && again.name == d);
  } else if (asked.kind == scan::HostKind::Ipv4) {
    Check(scan::IsDottedIpv4(asked.name));
    const scan::AskedHost again = scan::ReduceUrlHost(asked.name);
    Check(again.kind == scan::HostKind::Ipv4 && again.name == asked.name);
  }

  if (const std::optional<std::string> labels = scan::ToALabels(host)) {
    for (char c : *labels) Check(static_cast<unsigned char>(c) < 128);
    Check(scan::ToALabels(*labels) == labels);
    for (size_t start = 0; start <= labels->size();) {
      const size_t dot = std::min(labels->find('.', start), labels->size());
      const std::string_view label = std::string_view(*labels).substr(start, dot - start);
      if (label.size() > 4 && label.substr(0, 4) == "xn--") {
        const std::optional<std::u32string> decoded = scan::PunycodeDecode(label.substr(4));
        Check(decoded.has_value());
        const std::optional<std::string> encoded = scan::PunycodeEncode(*decoded);
        Check(encoded.has_value() && scan::PunycodeDecode(*encoded) == decoded);
      }
      start = dot + 1;
    }
  }
  return 0;
}
