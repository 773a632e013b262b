// NUL bytes in a message: the plug-in reads every text the host hands it up
// to its first NUL, so a raw NUL in the body before a link, one inside a
// Received value, or the NUL the host's own decoding makes of
// quoted-printable "=00" hid what followed, and the message read as clean.
// The hosts hand such texts over with blanks instead.
#include <gtest/gtest.h>

#include <string>

#include "tests/integration/cli_Support.h"
#include "tests/testlib/TestPaths.h"

namespace {

using clitest::CliCheck;
using clitest::Quoted;

TEST_F(CliCheck, NulBytesHideNeitherLinksNorRelays) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "no test DNS server";
  Write("home/plugins/Sconce.ini", "[Main]\r\nPrimaryDNS=" + dns +
                                       "\r\nTimeoutInterval=2000\r\n[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n"
                                       "[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\n");
  const std::string nul(1, '\0');
  const std::string head = "From: a@example.org\nTo: b@example.net\nSubject: offer\n";
  struct Case {
    const char* name;
    std::string text;
    std::string record;  // the expected record without the file's name
  };
  const std::string bodySpam = "spam\t1.00\tbody\tcheapmeds.example in dbl.ravelin.test\t";
  const std::string headerSpam = "spam\t1.00\theader\t192.0.2.7 in bl.ravelin.test\t";
  const Case cases[] = {
      {"raw-nul-in-body.eml", head + "\nHello" + nul + " see http://www.cheapmeds.example/now\n", bodySpam},
      {"raw-nul-in-received.eml",
       "Received: from relay" + nul + ".example.net ([192.0.2.7]) by mx.example.org\n" + head + "\nHello.\n",
       headerSpam},
      {"quoted-printable-00.eml",
       head + "MIME-Version: 1.0\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
              "Hello=00 see http://www.cheapmeds.example/now\n",
       bodySpam},
      {"no-nul.eml", head + "\nHello see http://www.cheapmeds.example/now\n", bodySpam},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.text);
    const auto run = Check(Quoted(path) + " --no-summary");
    EXPECT_EQ(MessageLines(run), std::vector<std::string>{c.record + path}) << run.rawErr;
  }
}

}  // namespace
