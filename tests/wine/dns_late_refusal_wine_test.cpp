// Windows only: a DNS server that stops while its queries wait. Run by
// tests/wine/in-namespace.sh in a network namespace of its own, where
// RAVELIN_LATE_REFUSER names the port of a helper that takes the queries and,
// a while later, has the system report that port unreachable to each
// query's socket; skipped anywhere else. The query that hears of it while it
// waits ends at once, in both look-up modes (Wine's server keeps that report
// from every receive: once the query waited its whole time-out).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dns/IdDNSResolver.h"
#include "dns/QueryBatch.h"
#include "dns/QueryOutcome.h"
#include "platform/Clock.h"

namespace {

constexpr int kTimeoutMs = 5000;
// The helper's delay before the refusal (tests/wine/in-namespace.sh).
constexpr int kRefusalAfterMs = 300;

TEST(LateRefusal, AQueryThatHearsItWhileItWaitsEndsAtOnceInBothModes) {
  const char* port = std::getenv("RAVELIN_LATE_REFUSER");
  if (port == nullptr)
    GTEST_SKIP() << "runs in a network namespace with a DNS server that stops (tests/wine/in-namespace.sh)";
  // At most one more look at the socket's pending error after the refusal.
  const int64_t latest = kRefusalAfterMs + 1000;

  dns::TIdDNSResolver resolver;
  resolver.Host = "127.0.0.1";
  resolver.Port = std::atoi(port);
  resolver.QueryRecords = {dns::qtA};
  resolver.ReceiveTimeout = kTimeoutMs;
  int64_t start = platform::MonotonicMilliseconds();
  const dns::QueryOutcome lone = resolver.Ask("2.0.0.127.bl.example");
  int64_t elapsed = platform::MonotonicMilliseconds() - start;
  EXPECT_EQ(lone.Status, dns::QueryStatus::Unreachable) << lone.Error;
  EXPECT_EQ(lone.Error, dns::PortUnreachableText());
  EXPECT_GE(elapsed, kRefusalAfterMs - 50) << "the refusal came before the wait";
  EXPECT_LE(elapsed, latest);

  start = platform::MonotonicMilliseconds();
  const std::vector<dns::QueryOutcome> batch = dns::ResolveBatch(
      "127.0.0.1", std::atoi(port), {{"a.bl.example", dns::qtA}, {"b.bl.example", dns::qtA}}, kTimeoutMs);
  elapsed = platform::MonotonicMilliseconds() - start;
  ASSERT_EQ(batch.size(), 2u);
  for (const dns::QueryOutcome& outcome : batch) {
    EXPECT_EQ(outcome.Status, dns::QueryStatus::Unreachable) << outcome.Error;
    EXPECT_EQ(outcome.Error, dns::PortUnreachableText());
  }
  EXPECT_GE(elapsed, kRefusalAfterMs - 50) << "the refusal came before the wait";
  EXPECT_LE(elapsed, latest);
}

}  // namespace
