// The one reading of a failed look-up's text that the filter and the
// dialog's server test act on.
#include <gtest/gtest.h>

#include <string>

#include "dns/DnsErrors.h"
#include "dns/ResolveFailure.h"

namespace {

using dns::ResolveFailure;

TEST(ResolveFailure, ClassifiesTheResolversTexts) {
  const struct {
    std::string error;
    ResolveFailure want;
  } cases[] = {
      {"TimedOut", ResolveFailure::TimedOut},
      {"timedout", ResolveFailure::Other},  // only the resolver's own text
      {"Socket Error # 11001\r\nHost not found.", ResolveFailure::HostNotFound},
      {"SOCKET ERROR # 11001", ResolveFailure::HostNotFound},
      {"host not found", ResolveFailure::HostNotFound},
      {"Socket Error # 10060\r\nConnection timed out.", ResolveFailure::Other},
      {dns::RCodeText(3), ResolveFailure::Other},
      {"Invalid Packet Size 2", ResolveFailure::Other},
      {"", ResolveFailure::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(dns::ClassifyResolveError(c.error), c.want) << c.error;
}

}  // namespace
