#pragma once
// Shared pieces of the frame tests: a log that keeps its lines in memory, a
// fake host service that records every request, a plug-in object whose steps
// a test scripts, and a fixture that installs them as the frame's globals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "frame/BasePlugin.h"
#include "frame/LibraryStart.h"
#include "frame/PluginBase.h"
#include "support/LogFiles.h"
#include "support/Timing.h"
#include "tests/testlib/PluginSeams.h"

namespace frametest {

struct LogEntry {
  int32_t level;
  std::string text;
};

class CaptureLog : public support::TDummyLogFile {
 public:
  std::vector<LogEntry> entries;
  int flushes = 0;
  bool failing = false;  // every write and flush throws, as a broken log file does

  void AddLine(int32_t level, const std::string& text) override {
    if (failing) throw std::ios_base::failure("log file cannot be written");
    if (level <= Level) entries.push_back({level, text});
  }
  void Flush() override {
    if (failing) throw std::ios_base::failure("log file cannot be written");
    ++flushes;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.text);
    return out;
  }
  bool Has(const std::string& text) const {
    for (const auto& e : entries)
      if (e.text == text) return true;
    return false;
  }
  bool Has(int32_t level, const std::string& text) const {
    for (const auto& e : entries)
      if (e.level == level && e.text == text) return true;
    return false;
  }
};

// One request the plug-in sent, copied while it was alive.
struct HostCall {
  int32_t cbSize = 0;
  std::string name;
  int32_t code = 0;
  int16_t wParam = 0;
  int16_t zero = -1;
  intptr_t lParam = 0;
  // Text services: the block as it arrived.
  std::string source;
  bool bufferNull = false;
  int32_t bufferSize = -1;
  bool bufferCleared = false;
  int32_t convert = 0;
  int16_t kind = 0;
  int16_t zero2 = -1;
  int32_t blockZero = -1;
  // SERV_FOUNDSPAMWORDS: the text.
  std::string text;
};

// The host service: records every request; text services answer through
// `answer` (default: the source unchanged), written with at most `fill`
// bytes (default: the whole buffer may be used, NUL included).
class FakeHost {
 public:
  FakeHost() { current_ = this; }
  ~FakeHost() {
    if (current_ == this) current_ = nullptr;
  }
  std::vector<HostCall> calls;
  std::function<std::string(const HostCall&)> answer = [](const HostCall& c) { return c.source; };
  torvane::ServiceResult numericAnswer = 0;
  bool fillWithoutNul = false;    // writes bufferSize bytes and no NUL
  bool scribbleAfterNul = false;  // fills the bytes after its answer's NUL

  static torvane::ServiceResult TORVANE_CC Service(torvane::ServiceRecord* record) {
    return current_ ? current_->Handle(*record) : 0;
  }

  std::vector<HostCall> CallsOf(int32_t code) const {
    std::vector<HostCall> out;
    for (const auto& c : calls)
      if (c.code == code) out.push_back(c);
    return out;
  }

 private:
  static inline FakeHost* current_ = nullptr;

  template <class Block>
  void ReadBlock(HostCall& call, Block* block) {
    call.blockZero = block->zero;
    call.source = block->source ? block->source : "";
    call.bufferNull = block->buffer == nullptr;
    call.bufferSize = block->bufferSize;
    call.bufferCleared = true;
    for (int32_t i = 0; block->buffer && i < block->bufferSize; ++i)
      if (block->buffer[i] != 0) call.bufferCleared = false;
  }

  template <class Block>
  void Answer(const HostCall& call, Block* block) {
    if (!block->buffer || block->bufferSize <= 0) return;
    const std::string text = answer(call);
    if (fillWithoutNul) {
      for (int32_t i = 0; i < block->bufferSize; ++i)
        block->buffer[i] = text.empty() ? 'x' : text[static_cast<size_t>(i) % text.size()];
      return;
    }
    const size_t n = std::min(text.size(), static_cast<size_t>(block->bufferSize) - 1);
    std::memcpy(block->buffer, text.data(), n);
    block->buffer[n] = 0;
    if (scribbleAfterNul)
      for (size_t i = n + 1; i < static_cast<size_t>(block->bufferSize); ++i) block->buffer[i] = '#';
  }

  torvane::ServiceResult Handle(torvane::ServiceRecord& r) {
    HostCall call;
    call.cbSize = r.cbSize;
    call.name = r.name ? r.name : "";
    call.code = r.code;
    call.wParam = r.wParam;
    call.zero = r.zero;
    call.lParam = r.lParam;
    switch (r.code) {
      case torvane::SERV_TRANSLATESTRING: {
        auto* b = reinterpret_cast<torvane::TranslateStringBlock*>(r.lParam);
        ReadBlock(call, b);
        calls.push_back(call);
        Answer(call, b);
        return 0;
      }
      case torvane::SERV_GETPLAINTEXT: {
        auto* b = reinterpret_cast<torvane::GetPlainTextBlock*>(r.lParam);
        ReadBlock(call, b);
        call.convert = b->convert;
        calls.push_back(call);
        Answer(call, b);
        return 0;
      }
      case torvane::SERV_MIMEDECODE: {
        auto* b = reinterpret_cast<torvane::MimeDecodeBlock*>(r.lParam);
        ReadBlock(call, b);
        call.kind = b->kind;
        call.zero2 = b->zero2;
        calls.push_back(call);
        Answer(call, b);
        return 0;
      }
      case torvane::SERV_FOUNDSPAMWORDS:
        call.text = reinterpret_cast<const char*>(r.lParam);
        calls.push_back(call);
        return 0;
      default: calls.push_back(call); return numericAnswer;
    }
  }
};

// A plug-in object whose steps the test sets.
class ScriptedPlugin : public frame::TSpamPlugin {
 public:
  std::function<bool(int32_t, const std::string&, double&, std::string&)> checkText;
  std::function<bool(int32_t, double&, std::string&)> headersDone;
  std::function<int32_t(int32_t, const std::string&, double&)> checkBody;
  std::function<int32_t(int32_t, const torvane::HeaderRecord*, double&)> checkHeaders;  // replaces the walk
  std::function<void(int32_t)> onMessageDone;
  std::vector<int32_t> messageDoneIds;
  std::vector<std::string> bodiesChecked;  // CheckBody texts
  int configureCalls = 0;
  intptr_t configureValue = 0;
  int doneCalls = 0;
  int32_t initResult = 0;

  bool CheckText(int32_t id, const std::string& text, double& prob, std::string& found) override {
    return checkText ? checkText(id, text, prob, found) : false;
  }
  bool HeadersDone(int32_t id, double& prob, std::string& found) override {
    return headersDone ? headersDone(id, prob, found) : false;
  }
  int32_t CheckBody(int32_t id, std::string_view text, double& prob) override {
    bodiesChecked.emplace_back(text);
    return checkBody ? checkBody(id, std::string(text), prob) : frame::kNotSpam;
  }
  int32_t CheckHeaders(int32_t id, const torvane::HeaderRecord* first, double& prob) override {
    return checkHeaders ? checkHeaders(id, first, prob) : TSpamPlugin::CheckHeaders(id, first, prob);
  }
  void MessageDone(int32_t id) override {
    messageDoneIds.push_back(id);
    TSpamPlugin::MessageDone(id);
    if (onMessageDone) onMessageDone(id);
  }
  void Configure(intptr_t value) override {
    ++configureCalls;
    configureValue = value;
  }
  int32_t Init() override {
    TSpamPlugin::Init();
    return initResult;
  }
  void Done() override {
    ++doneCalls;
    TSpamPlugin::Done();
  }
};

// Installs a capture log at level 4, a fake host and a scripted plug-in as
// the frame's globals, and restores the previous globals afterwards. The
// library start of the test program installs nothing of its own.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testlib::SuppressLibraryStart();
    frame::EnsureLibraryStarted();
    savedPlugin_ = frame::SpamPlugin;
    savedService_ = frame::HostService;
    savedLog_ = frame::PluginLog;
    savedSettings_ = frame::FrameSettings;
    savedLanguage_ = frame::CurrentLanguage;
    savedLongForm_ = support::ElapsedLongForm();
    support::SetElapsedLongForm(true);  // as the library start chooses
    log.Level = 4;
    frame::PluginLog = &log;
    frame::SpamPlugin = &plugin;
    frame::HostService = &FakeHost::Service;
  }
  void TearDown() override {
    frame::SpamPlugin = savedPlugin_;
    frame::HostService = savedService_;
    frame::PluginLog = savedLog_;
    frame::FrameSettings = savedSettings_;
    frame::CurrentLanguage = savedLanguage_;
    testlib::SetLibraryPath("");
    support::SetElapsedLongForm(savedLongForm_);
  }

  const torvane::PluginInfo& Info() { return *GetSpamCheckPluginInfo(); }

  CaptureLog log;
  FakeHost host;
  ScriptedPlugin plugin;

 private:
  frame::TSpamPlugin* savedPlugin_ = nullptr;
  torvane::HostServiceFunc savedService_ = nullptr;
  support::TDummyLogFile* savedLog_ = nullptr;
  support::TLibIniFile* savedSettings_ = nullptr;
  uint16_t savedLanguage_ = 9;
  bool savedLongForm_ = false;
};

// A message's header fields as host records.
class HeaderList {
 public:
  HeaderList(std::initializer_list<std::pair<std::string, std::string>> fields) : fields_(fields) {
    records_.resize(fields_.size());
    for (size_t i = 0; i < fields_.size(); ++i) {
      records_[i].name = fields_[i].first.c_str();
      records_[i].value = fields_[i].second.c_str();
      records_[i].reserved = nullptr;
      records_[i].next = i + 1 < fields_.size() ? &records_[i + 1] : nullptr;
    }
    first_ = records_.empty() ? nullptr : &records_[0];
  }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  const torvane::HeaderRecord* const* Cell() const { return &first_; }
  const torvane::HeaderRecord* First() const { return first_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
  std::vector<torvane::HeaderRecord> records_;
  const torvane::HeaderRecord* first_ = nullptr;
};

}  // namespace frametest
