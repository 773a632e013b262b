// Which replies list an item, in both look-up modes: only A records of the
// answer section, of class IN, for the name asked or a name its CNAME chain
// leads to; a datagram that is no reply (QR = 0) is not waited out as one;
// an error reply is the server's answer, with or without a question section.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/testlib/DnsResponder.h"
#include "tests/unit/engine_TestSupport.h"

namespace {

using testlib::DnsResponder;
using testlib::ReplyBuilder;
using testlib::WireName;
using Lines = std::vector<std::string>;

constexpr const char* kItem = "7.2.0.192";
constexpr const char* kZone = "bl.example";
constexpr uint32_t kListing = 0x7F000002;

// Record takes the record data as raw bytes, where A takes the number itself, so cases that set an
// owner or class of their own pass the address through here.
std::string AData(uint32_t address) { return testlib::U32Bytes(address); }

// One reply and its outcome. The reply is built from the bytes of the query just received, and log
// is the whole log expected, in order, so an extra line fails the case too.
struct Case {
  const char* what;
  std::function<std::string(const std::string& query)> reply;
  bool listed;
  Lines log;
};

const Lines kFound = {"FOUND in bl.example"};
const Lines kNotListed = {"Not listed in bl.example"};
// AutoDisableServers is on: a reply waited out as a time-out disables the server.
const Lines kTimedOut = {"DNS DISABLED: bl.example (DISABLED) due to timeouts", "Not listed in bl.example (DISABLED)"};

// Replies that are ignored end as kTimedOut, those that are read but list nothing as kNotListed.
// Flags 0x0180 sets RD (0x0100) and RA (0x0080) and leaves QR (0x8000) clear.
const Case kCases[] = {
    {"listing in the answer section", [](const std::string& q) { return ReplyBuilder(q).A(kListing).Bytes(); }, true,
     kFound},
    {"listing in the authority section",
     [](const std::string& q) { return ReplyBuilder(q).A(kListing, ReplyBuilder::kAuthority).Bytes(); }, false,
     kNotListed},
    {"listing in the additional section",
     [](const std::string& q) { return ReplyBuilder(q).A(kListing, ReplyBuilder::kAdditional).Bytes(); }, false,
     kNotListed},
    {"listing for another owner",
     [](const std::string& q) {
       return ReplyBuilder(q).Record(ReplyBuilder::kAnswer, 1, AData(kListing), 300, WireName("other.example")).Bytes();
     },
     false, kNotListed},
    {"listing of class CH",
     [](const std::string& q) {
       // The owner is a compression pointer to offset 12, the question name right after the
       // header, so the record fits the name asked and only class 3 (CH) rules it out.
       return ReplyBuilder(q).Record(ReplyBuilder::kAnswer, 1, AData(kListing), 300, "\xC0\x0C", 3).Bytes();
     },
     false, kNotListed},
    {"owner in other letter case",
     [](const std::string& q) {
       // DNS names compare without regard to letter case, so this owner is still the name asked.
       return ReplyBuilder(q)
           .Record(ReplyBuilder::kAnswer, 1, AData(kListing), 300, WireName("7.2.0.192.BL.Example"))
           .Bytes();
     },
     true, kFound},
    {"a non-listing answer and a listing beside it in the additional section",
     [](const std::string& q) { return ReplyBuilder(q).A(0x0A000001).A(kListing, ReplyBuilder::kAdditional).Bytes(); },
     false,
     {"FOUND in bl.example", "Not listed in bl.example"}},
    {"CNAME chain to a listed name",
     [](const std::string& q) {
       // Type 5 is CNAME. The first record has no owner argument and belongs to the name asked:
       // that name leads to alias.example, then to target.example, whose address counts.
       return ReplyBuilder(q)
           .Record(ReplyBuilder::kAnswer, 5, WireName("alias.example"))
           .Record(ReplyBuilder::kAnswer, 5, WireName("target.example"), 300, WireName("alias.example"))
           .Record(ReplyBuilder::kAnswer, 1, AData(kListing), 300, WireName("target.example"))
           .Bytes();
     },
     true, kFound},
    {"CNAME chain given from its end",
     [](const std::string& q) {
       // The same chain with its address first: one pass from top to bottom would meet the address
       // before knowing that target.example belongs to the chain.
       return ReplyBuilder(q)
           .Record(ReplyBuilder::kAnswer, 1, AData(kListing), 300, WireName("target.example"))
           .Record(ReplyBuilder::kAnswer, 5, WireName("target.example"), 300, WireName("alias.example"))
           .Record(ReplyBuilder::kAnswer, 5, WireName("alias.example"))
           .Bytes();
     },
     true, kFound},
    {"CNAME of another owner",
     [](const std::string& q) {
       // The address has the right form, but no CNAME leads from the name asked to target.example.
       return ReplyBuilder(q)
           .Record(ReplyBuilder::kAnswer, 5, WireName("target.example"), 300, WireName("other.example"))
           .Record(ReplyBuilder::kAnswer, 1, AData(kListing), 300, WireName("target.example"))
           .Bytes();
     },
     false, kNotListed},
    {"CNAME in the authority section",
     [](const std::string& q) {
       return ReplyBuilder(q)
           .Record(ReplyBuilder::kAuthority, 5, WireName("target.example"))
           .Record(ReplyBuilder::kAnswer, 1, AData(kListing), 300, WireName("target.example"))
           .Bytes();
     },
     false, kNotListed},
    {"QR bit clear", [](const std::string& q) { return ReplyBuilder(q).Flags(0x0180).A(kListing).Bytes(); }, false,
     kTimedOut},
    {"name error with the question", [](const std::string& q) { return ReplyBuilder(q).RCode(3).Bytes(); }, false,
     kNotListed},
    {"refusal without a question",
     [](const std::string& q) { return ReplyBuilder(q).RCode(5).WithoutQuestion().Bytes(); }, false,
     {"DNS QUERY REFUSED: 7.2.0.192.bl.example (response code 5, REFUSED)"}},
    {"refusal with another question",
     [](const std::string& q) {
       // The header takes bytes 0 to 11 and byte 12 is the length of the first label, so byte 13
       // is the "7" of the item. The reply now asks about 8.2.0.192.bl.example and is not taken as
       // the answer, even with an error code.
       std::string r = ReplyBuilder(q).RCode(5).Bytes();
       r[13] = '8';  // the first character of the question name
       return r;
     },
     false, kTimedOut},
    {"no error without a question",
     [](const std::string& q) { return ReplyBuilder(q).WithoutQuestion().A(kListing).Bytes(); }, false, kTimedOut},
};

class AnswerRules : public enginetest::EngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AnswerRules, OutcomeAndLogOfEachReply) {
  const bool parallel = GetParam();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    DnsResponder server([&](const DnsResponder::Query& q) { return DnsResponder::Answer(c.reply(q.bytes)); });
    // Written anew for each case, so an entry disabled by a time-out in one case is enabled again
    // in the next. The short time-out bounds the wait of the cases that end in one.
    folder.Write("Sconce.ini", "[Main]\r\nLogging=1\r\nAutoDisableServers=1\r\nTimeoutInterval=300\r\nPrimaryDNS=" +
                                   server.Address() + "\r\nParallelLookups=" + (parallel ? "1" : "0") +
                                   "\r\n[MailDNS]\r\nMailDNS0=" + kZone + "\r\n");
    Create();
    ClearLog();
    if (parallel) {
      // The stage is opened before the prefetch and ended only after LookupItem has given its
      // result.
      filter->BeginLookupStage();
      filter->PrefetchLookups({kItem}, engine::kIpServerList);
    }
    EXPECT_EQ(filter->LookupItem(kItem, engine::kIpServerList), c.listed);
    if (parallel) filter->EndLookupStage();
    EXPECT_EQ(LogLines(), c.log);
    // One query in both modes: LookupItem does not repeat the prefetched one, a CNAME is not
    // followed by a further query, and a time-out is not retried.
    EXPECT_EQ(server.QueryCount(), 1u);
    // The filter goes while its server still exists, as the responder ends with this pass of the
    // loop.
    filter.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(BothModes, AnswerRules, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Parallel" : "Sequential";
                         });

}  // namespace
