#pragma once
// Shared pieces of the fault tests: a plugins folder the filter takes as its
// library's home, a host service callable from any thread, messages handed
// to the plug-in through its exported callbacks as the mail filter does,
// and a timer clock that only the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/Sconce.h"
#include "frame/LibraryStart.h"
#include "frame/PluginBase.h"
#include "frame/Torvane_Plugin.h"
#include "platform/Files.h"
#include "platform/Timer.h"
#include "support/IniFile.h"
#include "tests/testlib/PluginSeams.h"
#include "tests/testlib/TestPaths.h"

namespace faulttest {

using Lines = std::vector<std::string>;

inline std::atomic<int64_t>& FakeMilliseconds() {
  static std::atomic<int64_t> now{1000000};
  return now;
}
inline int64_t FakeClock() { return FakeMilliseconds(); }

inline std::string ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void WriteRaw(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Answers the text services with the text unchanged and records the
// reasons a check reports.
struct RecordingHost {
  std::mutex mutex;
  Lines reasons;
  static RecordingHost*& Current() {
    static RecordingHost* current = nullptr;
    return current;
  }
  static torvane::ServiceResult TORVANE_CC Service(torvane::ServiceRecord* r) {
    if (r->code == torvane::SERV_GETPLAINTEXT || r->code == torvane::SERV_TRANSLATESTRING) {
      // Both blocks begin with the source text, the buffer and its size.
      auto* b = reinterpret_cast<torvane::GetPlainTextBlock*>(r->lParam);
      if (!b->buffer || b->bufferSize <= 0) return 0;
      const std::string source = b->source ? b->source : "";
      const size_t n = std::min(source.size(), static_cast<size_t>(b->bufferSize) - 1);
      std::copy(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(n), b->buffer);
      b->buffer[n] = 0;
    } else if (r->code == torvane::SERV_FOUNDSPAMWORDS && Current()) {
      std::lock_guard<std::mutex> hold(Current()->mutex);
      Current()->reasons.emplace_back(reinterpret_cast<const char*>(r->lParam));
    }
    return 0;
  }
};

enum class Verdict { Clean, HeaderSpam, BodySpam };

inline const char* VerdictName(Verdict v) {
  return v == Verdict::Clean ? "clean" : v == Verdict::HeaderSpam ? "header spam" : "body spam";
}

// A message through IsSpamFunc_HDR and, unless that found spam, IsSpamFunc;
// the host's probability cell afterwards in *probability when given.
inline Verdict CheckMessage(int32_t id, const std::vector<std::pair<std::string, std::string>>& fields,
                            const std::string& body, double* probability = nullptr) {
  const torvane::PluginInfo& info = *GetSpamCheckPluginInfo();
  std::vector<torvane::HeaderRecord> records(fields.size());
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].name = fields[i].first.c_str();
    records[i].value = fields[i].second.c_str();
    records[i].reserved = nullptr;
    records[i].next = i + 1 < records.size() ? &records[i + 1] : nullptr;
  }
  const torvane::HeaderRecord* first = records.empty() ? nullptr : &records[0];
  double own = 0;
  double& prob = probability ? *probability : own;
  prob = 0;
  if (info.IsSpamFunc_HDR(id, &first, &prob) == frame::kSpam) return Verdict::HeaderSpam;
  if (info.IsSpamFunc(id, body.c_str(), &prob) == frame::kSpam) return Verdict::BodySpam;
  return Verdict::Clean;
}

// A relay listed by bl.ravelin.test, one it does not list, and a link that
// dbl.ravelin.test lists.
inline Verdict CheckListedRelay(int32_t id, double* probability = nullptr) {
  return CheckMessage(id, {{"Received", "from a.example ([192.0.2.7]) by mx.example.org"}}, "hello\r\n", probability);
}
inline Verdict CheckCleanRelay(int32_t id) {
  return CheckMessage(id, {{"Received", "from b.example ([192.0.2.1]) by mx.example.org"}}, "hello\r\n");
}
inline Verdict CheckListedLink(int32_t id, double* probability = nullptr) {
  return CheckMessage(id, {{"Received", "from c.example ([192.0.2.2]) by mx.example.org"}},
                      "buy at http://www.bestpills.example/now\r\n", probability);
}

// The plug-in as the frame runs it, created from the files of a plugins
// folder on the test's thread (which therefore gets the timer events).
class PluginHome : public ::testing::Test {
 protected:
  void SetUp() override {
    plugins_ = dir_.File("plugins");
    std::filesystem::create_directory(plugins_);
    testlib::SuppressLibraryStart();
    frame::EnsureLibraryStarted();
    testlib::SetLibraryPath(File("Sconce.dll"));
    FakeMilliseconds() = 1000000;
    testlib::SetTimerClock(&FakeClock);
    RecordingHost::Current() = &host_;
    frame::HostService = &RecordingHost::Service;
  }
  void TearDown() override {
    Release();
    frame::HostService = nullptr;
    RecordingHost::Current() = nullptr;
    testlib::SetTimerClock(nullptr);
    testlib::SetLibraryPath("");
  }
  engine::TRavelin& Create() {
    Release();
    filter_ = std::make_unique<engine::TRavelin>();
    frame::SpamPlugin = filter_.get();
    return *filter_;
  }
  void Release() {
    if (!filter_) return;
    frame::SpamPlugin = nullptr;
    filter_.reset();
  }
  // Moves the timer clock on and delivers the due events on this thread.
  void Tick(int64_t milliseconds) {
    FakeMilliseconds() += milliseconds;
    platform::DeliverDueTimers();
  }

  std::string File(const std::string& name) const { return plugins_ + platform::kPathSeparator + name; }
  void Write(const std::string& name, const std::string& text) const { WriteRaw(File(name), text); }
  std::string Read(const std::string& name) const { return ReadRaw(File(name)); }
  Lines Section(const std::string& file, const std::string& section) const {
    return support::TLibIniFile(File(file)).ReadSectionLines(section);
  }
  // Every name in the plugins folder, sorted.
  Lines FolderNames() const {
    Lines names;
    for (const auto& e : std::filesystem::directory_iterator(plugins_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testlib::TempDir dir_;
  std::string plugins_;
  RecordingHost host_;
  std::unique_ptr<engine::TRavelin> filter_;
};

}  // namespace faulttest
