// The failure counters a host reads back: counts and the last detail per
// kind, the scope that counts an operation left by an error, and the
// look-up wait a host can show.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/FaultCounters.h"

namespace {

using support::Fault;

TEST(FaultCounters, CountsKeepTheLastDetailPerKind) {
  const uint64_t before = support::ReadFault(Fault::StatisticsWrite).count;
  const uint64_t otherBefore = support::ReadFault(Fault::LogWrite).count;
  support::CountFault(Fault::StatisticsWrite, "first");
  support::CountFault(Fault::StatisticsWrite, "second");
  EXPECT_EQ(support::ReadFault(Fault::StatisticsWrite).count, before + 2);
  EXPECT_EQ(support::ReadFault(Fault::StatisticsWrite).detail, "second");
  EXPECT_EQ(support::ReadFault(Fault::LogWrite).count, otherBefore);
  // A kind outside the table is ignored, not a crash.
  support::CountFault(static_cast<Fault>(support::kFaultKinds), "x");
  EXPECT_EQ(support::ReadFault(static_cast<Fault>(-1)).count, 0u);
  EXPECT_STREQ(support::FaultName(Fault::LookupTimedOut), "lookup_timeouts");
}

TEST(FaultCounters, LinesOfADetailAreKeptOnceEach) {
  const uint64_t before = support::ReadFault(Fault::LookupRefused).count;
  support::CountFaultLine(Fault::LookupRefused, "a.example answered 127.255.255.254");
  support::CountFaultLine(Fault::LookupRefused, "b.example answered 127.0.0.1");
  support::CountFaultLine(Fault::LookupRefused, "a.example answered 127.255.255.254");
  support::CountFaultLine(Fault::LookupRefused, "a.example");  // a piece of a line is a line of its own
  EXPECT_EQ(support::ReadFault(Fault::LookupRefused).count, before + 4);
  // (Other tests of this process may have counted lines of their own before.)
  const std::string detail = "\n" + support::ReadFault(Fault::LookupRefused).detail + "\n";
  EXPECT_NE(detail.find("\na.example answered 127.255.255.254\nb.example answered 127.0.0.1\na.example\n"),
            std::string::npos)
      << detail;
  // Lines that no longer fit are counted, not kept.
  for (int i = 0; i < 100; ++i) support::CountFaultLine(Fault::LookupRefused, "list" + std::to_string(i) + ".example");
  EXPECT_EQ(support::ReadFault(Fault::LookupRefused).count, before + 104);
  EXPECT_LE(support::ReadFault(Fault::LookupRefused).detail.size(), 400u);
  EXPECT_STREQ(support::FaultName(Fault::LookupRefused), "lookup_refusals");
}

TEST(FaultCounters, AScopeCountsOnlyWhenLeftByAnError) {
  const uint64_t before = support::ReadFault(Fault::SettingsWrite).count;
  { const support::FaultScope scope(Fault::SettingsWrite, "fine"); }
  EXPECT_EQ(support::ReadFault(Fault::SettingsWrite).count, before);
  try {
    const support::FaultScope scope(Fault::SettingsWrite, "cannot write Sconce.ini");
    throw std::runtime_error("disk full");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(support::ReadFault(Fault::SettingsWrite).count, before + 1);
  EXPECT_EQ(support::ReadFault(Fault::SettingsWrite).detail, "cannot write Sconce.ini");
  // Inside a handler of another error, only a new error counts.
  try {
    throw std::runtime_error("earlier");
  } catch (const std::runtime_error&) {
    { const support::FaultScope scope(Fault::SettingsWrite, "in a handler"); }
    EXPECT_EQ(support::ReadFault(Fault::SettingsWrite).count, before + 1);
  }
}

TEST(FaultCounters, TheWaitIsTheOutermostLookUp) {
  EXPECT_FALSE(support::CurrentWait().waiting);
  {
    const support::LookupWait outer("a.bl.example via 127.0.0.1:53");
    {
      const support::LookupWait inner("inner");
      EXPECT_EQ(support::CurrentWait().what, "a.bl.example via 127.0.0.1:53");
    }
    EXPECT_TRUE(support::CurrentWait().waiting);
    EXPECT_GE(support::CurrentWait().waitedMs, 0);
  }
  EXPECT_FALSE(support::CurrentWait().waiting);
}

TEST(FaultCounters, AWaitGivenInPartsReadsAsOneText) {
  {
    const support::LookupWait wait("a.bl.example", "127.0.0.1", 5353);
    EXPECT_EQ(support::CurrentWait().what, "a.bl.example via 127.0.0.1:5353");
  }
  {
    // A second wait does not keep anything of the first one's text.
    const support::LookupWait wait("b", "(no DNS server)", 53);
    EXPECT_EQ(support::CurrentWait().what, "b via (no DNS server):53");
  }
  EXPECT_FALSE(support::CurrentWait().waiting);
}

}  // namespace
