// A listing never outlives its message: after a body listing, and after
// checks that failed before they could report a listing, the next message
// with a clean header is not reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/BasePlugin.h"
#include "platform/Files.h"
#include "support/FaultCounters.h"
#include "tests/unit/engine_verdict_TestSupport.h"

namespace {

using verdicttest::Fields;
using verdicttest::HeaderRecords;
using verdicttest::kUntouched;
using verdicttest::Lines;
using verdicttest::VerdictTest;

const Fields kCleanHeader = {{"Received", "from relay.example.net ([198.51.100.80]) by mx.example.org with ESMTP"},
                             {"Subject", "Minutes"}};
const Fields kListedHeader = {{"Received", "from mail.sender.example ([192.0.2.7]) by mx.example.org with ESMTP"}};
const char kListedBody[] = "<a href=\"http://www.cheapmeds.example/\">order</a>\r\n";
const char kCleanBody[] = "See http://www.example.org/minutes\r\n";

class ListingReset : public VerdictTest {
 protected:
  // The second message as the frame runs it: header walk, body, clean-up.
  void ExpectCleanSecondMessage() {
    host.calls.clear();
    double prob = kUntouched;
    EXPECT_EQ(Headers(2, kCleanHeader, prob), 0);
    EXPECT_FALSE(filter->HeaderSpamFound);
    EXPECT_EQ(filter->CheckBody(2, kCleanBody, prob), 0);
    filter->MessageDone(2);
    EXPECT_DOUBLE_EQ(prob, kUntouched);
    EXPECT_TRUE(Reasons().empty()) << Reasons()[0];
  }
};

TEST_F(ListingReset, AfterABodyListing) {
  double prob = kUntouched;
  EXPECT_EQ(Headers(1, kCleanHeader, prob), 0);
  EXPECT_EQ(filter->CheckBody(1, kListedBody, prob), -1);
  EXPECT_EQ(Reasons(), Lines{"1: cheapmeds.example in dbl.ravelin.test"});
  filter->MessageDone(1);
  ExpectCleanSecondMessage();
}

TEST_F(ListingReset, AfterAnIncludeMatch) {
  filter->EnableIncludeExclude = true;
  filter->IncludeDomains = {"cheapmeds"};
  double prob = kUntouched;
  EXPECT_EQ(Headers(1, kCleanHeader, prob), 0);
  EXPECT_EQ(filter->CheckBody(1, kListedBody, prob), -1);
  filter->MessageDone(1);
  filter->IncludeDomains.clear();
  ExpectCleanSecondMessage();
}

TEST_F(ListingReset, AfterABodyCheckThatFailedWhileReporting) {
  host.answer = [](const frametest::HostCall& call) -> std::string {
    if (call.code == torvane::SERV_TRANSLATESTRING) throw std::runtime_error("translation failed");
    return call.source;
  };
  double prob = kUntouched;
  EXPECT_EQ(Headers(1, kCleanHeader, prob), 0);
  EXPECT_EQ(filter->CheckBody(1, kListedBody, prob), -1);
  filter->MessageDone(1);
  host.answer = [](const frametest::HostCall& call) { return call.source; };
  ExpectCleanSecondMessage();
}

TEST_F(ListingReset, AfterAHeaderVerdictThatFailedWhileReporting) {
  host.answer = [](const frametest::HostCall& call) -> std::string {
    if (call.code == torvane::SERV_TRANSLATESTRING) throw std::runtime_error("translation failed");
    return call.source;
  };
  double prob = kUntouched;
  // The frame's wrapper catches the error and answers 0; the body check and
  // the clean-up follow.
  EXPECT_THROW(Headers(1, kListedHeader, prob), std::runtime_error);
  EXPECT_EQ(filter->CheckBody(1, kCleanBody, prob), -1) << "the header found the message listed";
  filter->MessageDone(1);
  host.answer = [](const frametest::HostCall& call) { return call.source; };
  ExpectCleanSecondMessage();
}

TEST_F(ListingReset, AHeaderWalkCutShortKeepsItsListing) {
  // Regression: the frame refused a header list longer than its limit after
  // walking it, so HeadersDone never reported the listing of the first field:
  // the message read as clean, though the filter log said FOUND (and the
  // listing once decided the next message). The walk now stops at the limit,
  // says so, and the listing found before decides this message.
  Fields fields = kListedHeader;
  fields.resize(frame::TSpamPlugin::kMaxHeaderFields + 1, {"X-Filler", "x"});
  const uint64_t cuts = support::ReadFault(support::Fault::CheckCut).count;
  double prob = kUntouched;
  EXPECT_EQ(Headers(1, fields, prob), -1);
  EXPECT_EQ(Reasons(), Lines{"1: 192.0.2.7 in bl.ravelin.test"});
  EXPECT_EQ(support::ReadFault(support::Fault::CheckCut).count, cuts + 1);
  EXPECT_EQ(support::ReadFault(support::Fault::CheckCut).detail,
            "Header cut: the fields after the first 100000 were not checked");
  EXPECT_EQ(filter->CheckBody(1, kCleanBody, prob), -1);
  filter->MessageDone(1);
  ExpectCleanSecondMessage();
}

}  // namespace

TEST_F(ListingReset, ABodyCheckThatFailsOutClosesTheMessage) {
  // Regression: an error that leaves the body check reaches the frame, which
  // does not call MessageDone; Busy then stayed set and the dialog refused
  // to open until a later message succeeded. (An unwritable filter log did
  // it once; now only an error the check cannot catch as its own does.)
  host.answer = [](const frametest::HostCall& call) -> std::string {
    if (call.code == torvane::SERV_GETPLAINTEXT) throw 42;
    return call.source;
  };
  double prob = kUntouched;
  EXPECT_THROW(filter->CheckBody(1, kCleanBody, prob), int);
  EXPECT_FALSE(filter->Busy);
  EXPECT_FALSE(filter->HeaderLogStarted);
}
