// What a socket error makes of a query: its status and the text the filter
// log, the failure counts and the reasons show.
#include <gtest/gtest.h>

#include <string>

#include "dns/QueryOutcome.h"
#include "platform/UdpClient.h"

namespace {

TEST(QueryOutcomeOfSocketError, StatusAndTextPerCode) {
  struct Case {
    int code;
    dns::QueryStatus status;
    std::string error;
    bool serverNotFound;
  };
  const std::string noRoom = "Cannot send the query: the system has no free local port or buffer for it (";
  const Case cases[] = {
      {10061, dns::QueryStatus::Unreachable, dns::PortUnreachableText(), false},
      {10054, dns::QueryStatus::Unreachable, dns::PortUnreachableText(), false},
      // One line: the socket error's line break would split the log line.
      {10055, dns::QueryStatus::Unreachable, noRoom + "Socket Error # 10055 No buffer space available.)", false},
      {10035, dns::QueryStatus::Unreachable, noRoom + "Socket Error # 10035 Operation would block.)", false},
      // The resolver's own error text of an unknown host stays as it is.
      {11001, dns::QueryStatus::Unreachable, "Socket Error # 11001\r\nHost not found.", true},
  };
  for (const Case& c : cases) {
    const dns::QueryOutcome outcome =
        dns::OutcomeOfError(platform::SocketError(c.code, platform::SocketErrorDescription(c.code)));
    EXPECT_EQ(outcome.Status, c.status) << c.code;
    EXPECT_EQ(outcome.Error, c.error) << c.code;
    EXPECT_EQ(outcome.ServerNotFound, c.serverNotFound) << c.code;
  }
}

}  // namespace
