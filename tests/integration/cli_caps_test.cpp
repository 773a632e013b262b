// `ravelin check` where a cap of the plug-in stops a check before the end of
// its message: a listed Received field followed by 100 000 other fields gave
// "unchecked 0.00" though the filter log said FOUND. A cap now keeps what
// was found before it, and the record says that the check was cut.
#include <gtest/gtest.h>

#include <string>

#include "tests/integration/cli_Support.h"
#include "tests/testlib/TestPaths.h"

namespace {

using clitest::CliCheck;
using clitest::Quoted;

// The extra text lands inside section Main, ahead of the list sections, so each line passed in
// must bring its own line break; without one the next section's heading would run into its value.
std::string Settings(const std::string& dns, const std::string& extra) {
  return "[Main]\r\nPrimaryDNS=" + dns + "\r\nTimeoutInterval=2000\r\n" + extra +
         "[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\n";
}

// Each filler is one whole header field and no blank line follows, so whatever is appended still
// belongs to the same header.
std::string Fillers(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += "X-Filler: " + std::to_string(i) + "\n";
  return text;
}

TEST_F(CliCheck, ACapKeepsWhatWasFoundAndTheRecordSaysCut) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "no test DNS server";
  // Written once for all cases and in place of the fixture's quiet settings, so the limit of one
  // look-up also holds for the cases about the header cap.
  Write("home/plugins/Sconce.ini", Settings(dns, "MaxLookupItems=1\r\n"));
  const std::string listedRelay = "Received: from a.example.net ([192.0.2.7]) by mx.example.org\n";
  const std::string cleanRelay = "Received: from b.example.net ([198.51.100.200]) by mx.example.org\n";
  struct Case {
    const char* name;
    std::string text;
    const char* verdict;
    std::string cut;  // empty: not cut
  };
  const std::string headerCut = "Header cut: the fields after the first 100000 were not checked";
  const std::string limit = "Look-up limit reached: 1 items not checked (MaxLookupItems=1)";
  // In fields-then-listed the clean relay is field 1 and fillers 0 to 99998 reach field 100000, so
  // the listed relay lies beyond the cap and the verdict is unchecked, not clean. In two-domains
  // the one look-up finds nothing and one domain is left over; in listed-first it already finds
  // spam, so nothing counts as cut.
  const Case cases[] = {
      {"listed-then-fields.eml", listedRelay + Fillers(100000) + clitest::Mail("long"), "spam", headerCut},
      {"clean-then-fields.eml", cleanRelay + Fillers(100000) + clitest::Mail("long"), "unchecked", headerCut},
      {"fields-then-listed.eml", cleanRelay + Fillers(100000) + listedRelay + clitest::Mail("long"), "unchecked",
       headerCut},
      {"under-the-cap.eml", listedRelay + Fillers(1000) + clitest::Mail("short"), "spam", ""},
      {"two-domains.eml",
       "From: a@example.org\nSubject: links\n\nSee http://one-offer.example/ and http://two-offer.example/\n",
       "unchecked", limit},
      {"listed-first.eml",
       "From: a@example.org\nSubject: links\n\nhttp://www.cheapmeds.example/ and http://two-offer.example/\n", "spam",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.text);
    // With --json the summary would be a second line of standard output, which the size check
    // below would reject.
    const auto run = Check(Quoted(path) + " --json --no-summary");
    ASSERT_EQ(run.out.size(), 1u) << run.rawErr;
    EXPECT_NE(run.out[0].find(std::string("\"verdict\":\"") + c.verdict + "\""), std::string::npos) << run.out[0];
    if (c.cut.empty()) {
      EXPECT_EQ(run.out[0].find("\"cut\""), std::string::npos) << run.out[0];
      // Spam alone leaves the exit status at 0; only a cut raises it to 1, even where the verdict
      // is spam.
      EXPECT_EQ(run.status, 0) << run.rawErr;
      continue;
    }
    EXPECT_NE(run.out[0].find("\"cut\":\"" + c.cut + "\""), std::string::npos) << run.out[0];
    EXPECT_TRUE(HasLine(Diagnostics(run), "ravelin: " + path + ": " + c.cut)) << run.rawErr;
    EXPECT_EQ(run.status, 1) << "a message not checked to its end is the run's error: " << run.rawErr;
  }
}

}  // namespace
