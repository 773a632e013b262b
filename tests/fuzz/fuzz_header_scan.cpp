// Arbitrary bytes as the value of a Received field. What must always hold:
// no crash or hang, every candidate is a reversed dotted address of four
// parts that turns back into the address as written, and no candidate is
// the loopback or an excluded address.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "scan/HeaderAddresses.h"
#include "scan/ScanContext.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> excludes{"10", "192.168", "198.51.100.7", ""};
  scan::ScanContext ctx(excludes);
  ctx.Logging = true;
  size_t added = 0;
  ctx.LogLine = [&added](const std::string& line) {
    if (line == "IP added for checking") ++added;
  };

  std::vector<std::string> candidates;
  scan::CollectHeaderAddresses(value, candidates, ctx);

  Check(candidates.size() == added);
  for (const std::string& candidate : candidates) {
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
  return 0;
}
