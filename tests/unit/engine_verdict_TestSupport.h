#pragma once
// Shared pieces of the verdict tests: the filter in a plugins folder with
// the test blacklists of the loopback rbldnsd, a fake host that records the
// reasons and training requests, and the filter log with its date-times
// masked.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/Sconce.h"
#include "frame/PluginBase.h"
#include "platform/Locale.h"
#include "tests/testlib/TestPaths.h"
#include "tests/unit/engine_TestSupport.h"
#include "tests/unit/frame_TestSupport.h"

namespace verdicttest {

using Lines = std::vector<std::string>;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kIpZone = "bl.ravelin.test";
constexpr const char* kIpZone2 = "bl2.ravelin.test";
constexpr const char* kDomainZone = "dbl.ravelin.test";
constexpr double kUntouched = 0.25;  // what the probability cell holds before a check

// The lines that open and close a message's processing begin with the local
// date-time; it becomes "<date-time>" when it reads back as one.
inline std::string MaskDateTime(const std::string& line) {
  for (const char* marker : {" Processing header for message ", " END of header processing for message ",
                             " Processing body of message ", " END of body processing for message "}) {
    const size_t at = line.find(marker);
    if (at == std::string::npos || at == 0) continue;
    double dateTime = 0;
    if (!platform::ParseLocalDateTime(line.substr(0, at), dateTime)) return line;
    return "<date-time>" + line.substr(at);
  }
  return line;
}

// A message's header fields as the host's linked records.
class HeaderRecords {
 public:
  explicit HeaderRecords(Fields fields) : fields_(std::move(fields)), records_(fields_.size()) {
    for (size_t i = 0; i < fields_.size(); ++i) {
      records_[i].name = fields_[i].first.c_str();
      records_[i].value = fields_[i].second.c_str();
      records_[i].reserved = nullptr;
      records_[i].next = i + 1 < fields_.size() ? &records_[i + 1] : nullptr;
    }
  }
  HeaderRecords(const HeaderRecords&) = delete;
  HeaderRecords& operator=(const HeaderRecords&) = delete;
  const torvane::HeaderRecord* First() const { return records_.empty() ? nullptr : &records_[0]; }

 private:
  Fields fields_;
  std::vector<torvane::HeaderRecord> records_;
};

class VerdictTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    savedService_ = frame::HostService;
    if (testlib::TestDnsServer().empty()) GTEST_SKIP() << "needs the test rbldnsd (RAVELIN_TEST_DNS)";
    frame::HostService = &frametest::FakeHost::Service;
    Create();
    filter->Logging = true;
    filter->UseMailDNS = true;
    filter->UseDomainDNS = true;
    filter->PrimaryDNS = testlib::TestDnsServer();
    filter->TimeoutInterval = 500;
    filter->IpServers = {kIpZone};
    filter->DomainServers = {kDomainZone};
    filter->SpamProb = 80;
  }
  void TearDown() override {
    frame::HostService = savedService_;
    EngineTest::TearDown();
  }

  // The frame's header walk of one message: every field, then HeadersDone.
  int32_t Headers(int32_t id, const Fields& fields, double& prob) {
    const HeaderRecords records(fields);
    return filter->CheckHeaders(id, records.First(), prob);
  }

  // The filter log, date-times masked.
  Lines MaskedLog() const {
    Lines lines = LogLines();
    for (std::string& line : lines) line = MaskDateTime(line);
    return lines;
  }
  // The log lines that begin with prefix, in order.
  Lines LogLinesStarting(const std::string& prefix) const {
    Lines out;
    for (const std::string& line : LogLines())
      if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
  }
  // "id: text" of every reason the host was given.
  Lines Reasons() const {
    Lines out;
    for (const auto& call : host.CallsOf(torvane::SERV_FOUNDSPAMWORDS))
      out.push_back(std::to_string(call.wParam) + ": " + call.text);
    return out;
  }
  // "id: value" of every request not to train on a message.
  Lines NoTrainings() const {
    Lines out;
    for (const auto& call : host.CallsOf(torvane::SERV_NOTRAINING))
      out.push_back(std::to_string(call.wParam) + ": " + std::to_string(call.lParam));
    return out;
  }
  bool ListingCleared() const { return filter->ListedItem.empty() && filter->ListedBy.empty(); }
  void ResetRecords() {
    host.calls.clear();
    ClearLog();
  }

  frametest::FakeHost host;

 private:
  torvane::HostServiceFunc savedService_ = nullptr;
};

inline std::string Show(const Lines& lines) {
  std::string out;
  for (const std::string& line : lines) out += "  [" + line + "]\n";
  return out;
}

}  // namespace verdicttest
