// Deliveries at the same time: several `ravelin check` runs on one home (as
// procmail starts one per message) each count their hits in Sconce.stats.
// Each read the file, added its own hits and wrote it back over what the
// others had written meanwhile: two runs over 2 000 listed messages each
// ended at 2 003 instead of 4 000.
#include <gtest/gtest.h>

#include <string>

#include "support/IniFile.h"
#include "tests/integration/cli_Support.h"
#include "tests/testlib/TestPaths.h"
#include "tests/testlib/TextFiles.h"

namespace {

using clitest::CliCheck;
using clitest::Quoted;

std::string TenDigits(int count) {
  std::string digits = std::to_string(count);
  return std::string(10 - digits.size(), '0') + digits;
}

TEST_F(CliCheck, ConcurrentRunsKeepEveryCount) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "no test DNS server";
  struct Case {
    int runs;
    int messages;  // each
  };
  for (const Case& c : {Case{2, 300}, Case{8, 60}}) {
    SCOPED_TRACE(std::to_string(c.runs) + " runs");
    Write("home/plugins/Sconce.ini", "[Main]\r\nPrimaryDNS=" + dns +
                                         "\r\nTimeoutInterval=2000\r\nSaveStats=1\r\n[MailDNS]\r\n"
                                         "MailDNS0=bl.ravelin.test\r\n[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\n");
    Write("home/plugins/Sconce.stats", "");
    std::string box;
    for (int i = 0; i < c.messages; ++i)
      box += std::string(clitest::kFromLine) +
             "\nReceived: from a.example.net ([192.0.2.7]) by mx.example.org\n"
             "From: a@example.org\nSubject: m" +
             std::to_string(i) + "\n\nHello.\n\n";
    const std::string mbox = Write("box.mbox", box);
    std::string command = "for i in $(seq " + std::to_string(c.runs) + "); do ";
    command += Quoted(tool_) + " check --home " + Quoted(home_) + " --no-summary " + Quoted(mbox) +
               " > /dev/null 2>> " + Quoted(Path("err.txt")) + " & done; wait";
    const auto run = Command(command);
    EXPECT_EQ(run.status, 0) << run.rawErr;
    const auto lines = support::TLibIniFile(Path("home/plugins/Sconce.stats")).ReadSectionLines("DNSstats");
    EXPECT_EQ(lines, std::vector<std::string>{"bl.ravelin.test=" + TenDigits(c.runs * c.messages)})
        << testlib::ReadText(Path("err.txt"));
  }
}

}  // namespace
