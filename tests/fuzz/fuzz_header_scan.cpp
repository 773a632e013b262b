// Arbitrary bytes as the value of a Received field, with and without IPv6
// relays, and as an IPv6 word. What must always hold: no crash or hang,
// every candidate is a reversed dotted address of four parts that turns
// back into the address as written or the 32 nibbles of an IPv6 address
// outside the reserved ranges, no candidate is the loopback or an excluded
// address, and an IPv6 address reads back from its canonical form.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/HeaderAddresses.h"
#include "scan/IpExcludeIndex.h"
#include "scan/Ipv6Address.h"
#include "scan/ScanContext.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> excludes{"10", "192.168", "198.51.100.7", "", "2a00:1450::/32", "2606:4700::1"};
  const scan::IpExcludeIndex excludeIndex(excludes);

  if (const std::optional<scan::Ipv6Bytes> address = scan::ParseIpv6(value)) {
    const std::string canonical = scan::FormatIpv6(*address);
    Check(scan::ParseIpv6(canonical) == address);
    Check(scan::FormatIpv6(*scan::ParseIpv6(canonical)) == canonical);
    Check(scan::ParseReverseNibbles(scan::ReverseNibbles(*address)) == address);
  }

  for (const bool ipv6 : {false, true}) {
    scan::ScanContext ctx(excludeIndex);
    ctx.CheckIPv6Relays = ipv6;
    ctx.Logging = true;
    size_t added = 0;
    ctx.LogLine = [&added](const std::string& line) {
      if (line == "IP added for checking") ++added;
    };

    std::vector<std::string> candidates;
    scan::CollectHeaderAddresses(value, candidates, ctx);

    Check(candidates.size() == added);
    for (const std::string& candidate : candidates) {
      if (const std::optional<scan::Ipv6Bytes> address = scan::ParseReverseNibbles(candidate)) {
        Check(ipv6);
        Check(!scan::IsIpv4Mapped(*address));
        Check(scan::FindReservedIpv6Range(*address) == nullptr);
        Check(excludeIndex.FirstMatch(*address) == scan::IpExcludeIndex::kNoEntry);
        continue;
      }
      size_t dots = 0;
      for (char c : candidate) dots += c == '.';
      Check(dots == 3);
      Check(candidate != "1.0.0.127");
      const std::string address = scan::ReverseAddress(candidate);
      Check(scan::ReverseAddress(address) == candidate);
      for (const std::string& entry : excludes) Check(!scan::ExcludeEntryMatches(address, entry));
    }

    // The same candidates without the log.
    ctx.Logging = false;
    std::vector<std::string> quiet;
    scan::CollectHeaderAddresses(value, quiet, ctx);
    Check(quiet == candidates);
  }
  return 0;
}
