#include "frame/PluginBase.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "frame/BasePlugin.h"
#include "frame/LibraryStart.h"
#include "platform/FileProbes.h"
#include "platform/Files.h"
#include "platform/Locale.h"
#include "platform/ModulePath.h"
#include "support/ErrorText.h"
#include "support/FaultCounters.h"
#include "support/LogFiles.h"
#include "support/TextUtils.h"
#include "support/Timing.h"
#include "support/VersionInfo.h"

using torvane::HeaderRecord;
using torvane::PluginInfo;
using torvane::ServiceRecord;
using torvane::ServiceResult;

namespace frame {

TSpamPlugin* SpamPlugin = nullptr;
torvane::HostServiceFunc HostService = nullptr;
uint16_t CurrentLanguage = 9;
support::TDummyLogFile* PluginLog = nullptr;
support::TLibIniFile* FrameSettings = nullptr;

namespace {

// The static information record handed to the host.
PluginInfo g_pluginInfo;

const char kNoPluginDesc[] = "You must assign an instance of your class to PluginBase.SpamPlugin!";

bool IsBlank(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > 32) return false;
  return true;
}

// The plug-in object while the frame may still use it: after FreeFunc the
// object has released what it owns, so the frame leaves it alone.
TSpamPlugin* ActivePlugin() { return SpamPlugin && !SpamPlugin->Released() ? SpamPlugin : nullptr; }

// Reports an error of an export or a callback other than a check.
void ReportFailure(const char* where, const std::string& message) noexcept {
  WriteLog(1, std::string(where) + " failed: " + message);
}

void CopyText(char (&field)[torvane::kPluginTextField], const std::string& text) {
  const size_t n = std::min(text.size(), torvane::kPluginTextField - 1);
  std::memcpy(field, text.data(), n);
  // The record was cleared, so the NUL and the bytes after it are zero.
}

std::string FileNameOnly(const std::string& path) {
  const size_t slash = path.find_last_of(platform::kPathSeparator);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PadRight(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// "%.2f", independent of the process's C locale.
std::string TwoDecimals(double value) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  if (r.ec != std::errc()) return "?";
  return std::string(buffer, r.ptr);
}

std::string VersionTextOf(const std::string& path) { return support::TVersionInfo(path).GetVersionText(2); }

// The cleared room of an ordinary answer, kept from one text service call
// to the next (a block taken and cleared per call costs a pass over twice
// a body or four times a header value, every call). One block: a call that
// finds it taken by another thread's call takes its own.
class KeptAnswerRoom {
 public:
  // Answers larger than this take a block of their own.
  static constexpr size_t kMostBytes = size_t{1} << 20;

  struct Block {
    std::unique_ptr<char[]> data;  // all zero outside a call
    size_t size = 0;
  };

  constexpr KeptAnswerRoom() = default;
  ~KeptAnswerRoom() { delete slot_.exchange(nullptr); }
  KeptAnswerRoom(const KeptAnswerRoom&) = delete;
  KeptAnswerRoom& operator=(const KeptAnswerRoom&) = delete;

  // A block of at least size cleared bytes.
  Block* Take(size_t size) {
    std::unique_ptr<Block> block(slot_.exchange(nullptr));
    if (!block) block = std::make_unique<Block>();
    if (block->size < size) {
      block->data.reset();
      block->data.reset(new char[size]());
      block->size = size;
    }
    return block.release();
  }
  // Takes a block back, cleared again.
  void Give(Block* block) noexcept { delete slot_.exchange(block); }

 private:
  std::atomic<Block*> slot_{nullptr};
};

KeptAnswerRoom g_answerRoom;

// The destination buffer of a text service: factor x the source length,
// cleared. An ordinary one is the kept room; a large one comes from calloc,
// which hands a large block over as fresh zero pages, so only the part the
// host writes becomes resident: a buffer cleared by hand would hold factor
// x a large body in memory.
class AnswerBuffer {
 public:
  AnswerBuffer(size_t sourceLength, size_t factor) : data_(nullptr, &std::free) {
    if (sourceLength > static_cast<size_t>(std::numeric_limits<int32_t>::max()) / factor)
      throw std::length_error("text of " + std::to_string(sourceLength) + " bytes is too long for a host service");
    size_ = sourceLength * factor;
    if (size_ == 0) return;
    if (size_ <= KeptAnswerRoom::kMostBytes) {
      kept_ = g_answerRoom.Take(size_);
      return;
    }
    data_.reset(static_cast<char*>(std::calloc(size_, 1)));
    if (!data_) throw std::bad_alloc();
  }
  ~AnswerBuffer() { GiveBack(size_); }
  AnswerBuffer(const AnswerBuffer&) = delete;
  AnswerBuffer& operator=(const AnswerBuffer&) = delete;

  char* Address() { return kept_ ? kept_->data.get() : data_.get(); }  // null for an empty source
  int32_t Size() const { return static_cast<int32_t>(size_); }

  // The answer up to its first NUL, never past the end. Frees the buffer.
  std::string TakeText() { return TakeTextInto(std::string()); }

  // The same, written into into's memory when it fits there (a large source
  // makes room for its own answer); otherwise into is freed first, so that
  // the source, the buffer and the answer are never held at once.
  std::string TakeTextInto(std::string&& into) {
    char* data = Address();
    if (!data) return std::string();
    const void* nul = std::memchr(data, 0, size_);
    const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - data) : size_;
    if (n > into.capacity()) std::string().swap(into);
    into.assign(data, n);
    GiveBack(n);
    return std::move(into);
  }

 private:
  // Clears the kept room where the host wrote (the answer, n bytes, and
  // anything it left after the NUL that ends it) and gives it back;
  // frees a block of its own.
  void GiveBack(size_t n) noexcept {
    data_.reset();
    if (!kept_) return;
    char* data = kept_->data.get();
    std::memset(data, 0, n);
    // Past the answer and its NUL a host writes nothing; should one have,
    // the rest is cleared too (one comparison of it, not a loop per byte).
    const size_t end = n < size_ ? n + 1 : size_;
    if (end < size_) {
      char* after = data + end;
      const size_t rest = size_ - end;
      if (after[0] != 0 || std::memcmp(after, after + 1, rest - 1) != 0) std::memset(after, 0, rest);
    }
    g_answerRoom.Give(kept_);
    kept_ = nullptr;
  }

  std::unique_ptr<char, void (*)(void*)> data_;
  KeptAnswerRoom::Block* kept_ = nullptr;
  size_t size_ = 0;
};

bool CarriesMessageId(int32_t id) { return id >= 0 && id <= kMaxHostMessageId; }

void LogIdOutOfRange(const char* service, int32_t id) {
  WriteLog(1, std::string(service) + "(id=" + std::to_string(id) + "): message id outside 0.." +
                  std::to_string(kMaxHostMessageId) + ", not sent to the host");
}

// ---------------------------------------------------------------------------
// The callback wrapper.

enum class CloseMessage { OnSpam, Always };

struct CheckFrame {
  const char* logName;           // null: no start or end entries
  const std::string_view* text;  // the text of the start entry, or null
  CloseMessage close;
};

template <class Operation>
int32_t RunCheck(const CheckFrame& frame, int32_t id, double* prob, Operation operation) noexcept {
  int32_t result = kNotSpam;
  try {
    EnsureLibraryStarted();
    double ownProbability = 0.0;  // a host that passes no probability gets none written
    double& probability = prob ? *prob : ownProbability;
    if (frame.logName) {
      support::StartTimer();
      if (LogIsLevel(4)) {
        WriteLog(4, std::string(55, '-'));
        WriteLog(4, std::string(frame.logName) + "(id=" + std::to_string(id) + ")");
        if (frame.text) WriteLog(4, std::string(*frame.text));
      }
    }
    if (TSpamPlugin* plugin = ActivePlugin()) {
      // One look at each file for the whole call: the check and the
      // settings, lists and statistics read and written after it.
      const platform::FileProbeScope probes;
      bool checked = false;
      try {
        result = operation(*plugin, probability);
        checked = true;
        if (frame.close == CloseMessage::Always || result == kSpam) plugin->MessageDone(id);
      } catch (...) {
        const std::string error = support::CurrentErrorText();
        // A clean-up that fails after the check (settings that cannot be
        // saved) leaves the verdict as it was: it counts as its own kind.
        if (!checked) support::CountFault(support::Fault::CheckFailed, error);
        WriteLog(1, "Error: " + error);
      }
    }
    if (frame.logName && LogIsLevel(3)) {
      std::string line = std::string(frame.logName) + "(id=" + std::to_string(id) +
                         ") ends - time=" + support::ElapsedText("", "") + " - result=" + std::to_string(result);
      if (probability != 0.0) line += ", probability=" + TwoDecimals(probability);
      WriteLog(3, line);
    }
  } catch (...) {
    // Out of memory while logging: the result stands.
  }
  return result;
}

std::string TextOf(const char* text) { return text ? std::string(text) : std::string(); }

int32_t TORVANE_CC IsSpamFuncHdr(int32_t id, const HeaderRecord* const* header, double* prob) {
  static const CheckFrame frame{"IsSpamFunc_HDR", nullptr, CloseMessage::OnSpam};
  return RunCheck(frame, id, prob, [&](TSpamPlugin& plugin, double& p) {
    return plugin.CheckHeaders(id, header ? *header : nullptr, p);
  });
}

int32_t TORVANE_CC HtmlFunc(int32_t id, const char* text, double* prob) {
  try {
    const std::string body = TextOf(text);
    const CheckFrame frame{nullptr, nullptr, CloseMessage::OnSpam};
    return RunCheck(frame, id, prob, [&](TSpamPlugin& plugin, double& p) { return plugin.CheckHtmlBody(id, body, p); });
  } catch (...) {
    return kNotSpam;
  }
}

int32_t TORVANE_CC IsSpamFuncNoHtml(int32_t id, const char* text, double* prob) {
  try {
    const std::string body = TextOf(text);
    const std::string_view logged = body;
    const CheckFrame frame{"IsSpamFunc_NOHTML", &logged, CloseMessage::OnSpam};
    return RunCheck(frame, id, prob,
                    [&](TSpamPlugin& plugin, double& p) { return plugin.CheckPlainBody(id, body, p); });
  } catch (...) {
    return kNotSpam;
  }
}

int32_t TORVANE_CC IsSpamFunc(int32_t id, const char* text, double* prob) {
  try {
    // The host's text is only read: a view spares a copy of a large body.
    const std::string_view body = text ? std::string_view(text) : std::string_view();
    const CheckFrame frame{"IsSpamFunc", &body, CloseMessage::Always};
    return RunCheck(frame, id, prob, [&](TSpamPlugin& plugin, double& p) { return plugin.CheckBody(id, body, p); });
  } catch (...) {
    return kNotSpam;
  }
}

int32_t TORVANE_CC IsSpamFuncScanned(int32_t id, const char* text, double* prob) {
  try {
    const std::string message = TextOf(text);
    const std::string_view logged = message;
    const CheckFrame frame{"IsSpamFunc_Scanned", &logged, CloseMessage::Always};
    return RunCheck(frame, id, prob,
                    [&](TSpamPlugin& plugin, double& p) { return plugin.CheckScanned(id, message, p); });
  } catch (...) {
    return kNotSpam;
  }
}

// ---------------------------------------------------------------------------
// The other callbacks.

int32_t TORVANE_CC InitFunc() {
  int32_t result = 0;
  try {
    EnsureLibraryStarted();
    WriteLog(4, "InitFunc()");
    TSpamPlugin* plugin = ActivePlugin();
    const std::string hostFileVersion = VersionTextOf(platform::ModuleFileName(platform::Module::HostExecutable));
    if (LogIsLevel(2)) {
      const std::string libraryFileVersion = VersionTextOf(LibraryPath());
      std::string pluginVersion = "unknown";
      try {
        if (plugin) {
          pluginVersion = FormatVersion(plugin->Version);
          plugin->FileVersion = libraryFileVersion;
        }
      } catch (...) {
      }
      WriteLog(2, PadRight("Torvane version", 21) + "= " + FormatVersion(GetHostVersion()) + " / " + hostFileVersion);
      WriteLog(2, PadRight("Plugin version", 21) + "= " + pluginVersion + " / " + libraryFileVersion);
      WriteLog(2, PadRight("Logging level", 21) + "= " + (PluginLog ? PluginLog->LevelName() : std::string("0")));
    }
    try {
      if (plugin) result = plugin->Init();
    } catch (...) {
      ReportFailure("InitFunc()", support::CurrentErrorText());
    }
    WriteLog(4, "InitFunc() ends");
    FlushLog();
  } catch (...) {
    ReportFailure("InitFunc()", support::CurrentErrorText());
  }
  return result;
}

void TORVANE_CC FreeFunc() {
  try {
    EnsureLibraryStarted();
    WriteLog(4, "FreeFunc()");
    if (TSpamPlugin* plugin = ActivePlugin()) {
      plugin->MarkReleased();
      plugin->Done();
    }
    WriteLog(4, "FreeFunc() ends");
  } catch (...) {
    ReportFailure("FreeFunc()", support::CurrentErrorText());
  }
}

void TORVANE_CC ConfigFunc(intptr_t value) {
  try {
    EnsureLibraryStarted();
    if (TSpamPlugin* plugin = ActivePlugin()) plugin->Configure(value);
  } catch (...) {
    ReportFailure("ConfigFunc()", support::CurrentErrorText());
  }
}

void FillPluginInfo() {
  PluginInfo& info = g_pluginInfo;
  std::memset(&info, 0, sizeof info);
  info.InitFunc = &InitFunc;
  info.FreeFunc = &FreeFunc;
  info.ConfigFunc = &ConfigFunc;
  info.IsSpamFunc_HDR = &IsSpamFuncHdr;
  info.HtmlFunc = &HtmlFunc;
  info.IsSpamFunc_NOHTML = &IsSpamFuncNoHtml;
  info.IsSpamFunc = &IsSpamFunc;
  if (const TSpamPlugin* plugin = SpamPlugin) {
    CopyText(info.Name, plugin->Name);
    CopyText(info.Desc, plugin->Desc);
    CopyText(info.Author, plugin->Author);
    info.Version = plugin->Version;
    info.HostVersion = plugin->HostVersion;
    if (plugin->ScannedMode) {
      info.HtmlFunc = nullptr;
      info.IsSpamFunc_NOHTML = nullptr;
      info.IsSpamFunc = &IsSpamFuncScanned;
    }
  } else {
    CopyText(info.Name, FileNameOnly(LibraryPath()));
    CopyText(info.Desc, kNoPluginDesc);
  }
}

ServiceResult HandleService(int32_t code, intptr_t lParam) {
  switch (code) {
    case torvane::SERV_INIT:
      HostService = reinterpret_cast<torvane::HostServiceFunc>(lParam);
      WriteLog(4, "  - init");
      return 1;
    case torvane::SERV_WANTHIGHESTPRIORITY: {
      const TSpamPlugin* plugin = ActivePlugin();
      return plugin && plugin->WantsHighestPriority ? 1 : 0;
    }
    case torvane::SERV_LANGUAGECHANGED: {
      CurrentLanguage = static_cast<uint16_t>(lParam);
      ServiceResult answer = 0;
      // An identifier outside 0..255 names no language, whatever its low
      // 16 bits would name.
      const bool inRange = lParam >= 0 && lParam <= 255;
      if (TSpamPlugin* plugin = inRange ? ActivePlugin() : nullptr)
        answer = reinterpret_cast<ServiceResult>(plugin->GetLanguageFile(CurrentLanguage));
      WriteLog(4, "  - lang changed");
      return answer;
    }
    case torvane::SERV_WANTTRAININGAREACONTROL:
      if (TSpamPlugin* plugin = ActivePlugin()) plugin->TrainingAreaQuery();
      return 0;
    default: return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Log helpers and host services.

bool LogIsLevel(int32_t level) noexcept { return PluginLog && PluginLog->IsLevel(level); }

void WriteLog(int32_t level, const std::string& text) noexcept {
  try {
    if (PluginLog) PluginLog->AddLine(level, text);
  } catch (...) {
    // A log that cannot be written must not stop the plug-in.
  }
}

void FlushLog() noexcept {
  try {
    if (PluginLog) PluginLog->Flush();
  } catch (...) {
  }
}

std::string FormatVersion(uint32_t version) {
  return std::to_string((version >> 16) & 0xFF) + "." + std::to_string((version >> 8) & 0xFF) + "." +
         std::to_string(version & 0xFF);
}

std::string FormatTexts(const std::string& format, std::initializer_list<std::string> args) {
  std::string out;
  out.reserve(format.size());
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 's') {
        if (next != args.end()) out += *next++;
        ++i;
        continue;
      }
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

ServiceResult CallHost(int32_t code, int16_t wParam, intptr_t lParam) {
  const torvane::HostServiceFunc service = HostService;
  if (!service) return 0;
  ServiceRecord record{};
  record.cbSize = static_cast<int32_t>(sizeof(ServiceRecord));
  record.name = "Torvane";
  record.code = code;
  record.wParam = wParam;
  record.zero = 0;
  record.lParam = lParam;
  return service(&record);
}

void TranslateWindow(intptr_t window) { CallHost(torvane::SERV_TRANSLATEWINDOW, 0, window); }

std::string TranslateString(const std::string& text) {
  if (!HostService || IsBlank(text)) return text;
  AnswerBuffer buffer(text.size(), 4);
  torvane::TranslateStringBlock block{};
  block.source = text.c_str();
  block.buffer = buffer.Address();
  block.bufferSize = buffer.Size();
  CallHost(torvane::SERV_TRANSLATESTRING, 0, reinterpret_cast<intptr_t>(&block));
  return buffer.TakeText();
}

void ReportFoundWords(int32_t id, const std::string& text, bool capitalise) {
  if (IsBlank(text)) return;
  std::string cleaned = support::TranslateChars(text, "\t\n\r", "  ");
  if (capitalise && !cleaned.empty()) cleaned[0] = platform::UpperChar(cleaned[0]);
  if (!CarriesMessageId(id)) {
    LogIdOutOfRange("ReportFoundWords", id);
    return;
  }
  CallHost(torvane::SERV_FOUNDSPAMWORDS, static_cast<int16_t>(id), reinterpret_cast<intptr_t>(cleaned.c_str()));
}

uint32_t GetHostVersion() { return static_cast<uint32_t>(CallHost(torvane::SERV_GETTORVANEVER, 0, 0)); }

namespace {

void AskPlainText(const std::string& text, bool convert, AnswerBuffer& buffer) {
  torvane::GetPlainTextBlock block{};
  block.source = text.c_str();
  block.buffer = buffer.Address();
  block.bufferSize = buffer.Size();
  block.convert = convert ? -1 : 0;
  CallHost(torvane::SERV_GETPLAINTEXT, 0, reinterpret_cast<intptr_t>(&block));
}

}  // namespace

std::string GetPlainText(const std::string& text, bool convert) {
  if (!HostService) return std::string();
  AnswerBuffer buffer(text.size(), 2);
  AskPlainText(text, convert, buffer);
  return buffer.TakeText();
}

std::string GetPlainText(std::string&& text, bool convert) {
  if (!HostService) return std::string();
  AnswerBuffer buffer(text.size(), 2);
  AskPlainText(text, convert, buffer);
  return buffer.TakeTextInto(std::move(text));
}

std::string MimeDecode(const std::string& text, int16_t kind) {
  if (!HostService) return std::string();
  AnswerBuffer buffer(text.size(), 4);
  torvane::MimeDecodeBlock block{};
  block.source = text.c_str();
  block.buffer = buffer.Address();
  block.bufferSize = buffer.Size();
  block.kind = kind;
  CallHost(torvane::SERV_MIMEDECODE, 0, reinterpret_cast<intptr_t>(&block));
  return buffer.TakeText();
}

int32_t NoTraining(int32_t id, int32_t value) {
  if (!CarriesMessageId(id)) {
    LogIdOutOfRange("NoTraining", id);
    return 0;
  }
  return static_cast<int32_t>(CallHost(torvane::SERV_NOTRAINING, static_cast<int16_t>(id), value));
}

}  // namespace frame

// ---------------------------------------------------------------------------
// The exports.

extern "C" RAVELIN_EXPORT torvane::PluginInfo* TORVANE_CC GetSpamCheckPluginInfo() {
  try {
    frame::EnsureLibraryStarted();
    frame::WriteLog(4, "GetSpamCheckPluginInfo()");
    frame::FillPluginInfo();
  } catch (...) {
    frame::ReportFailure("GetSpamCheckPluginInfo()", support::CurrentErrorText());
  }
  return &frame::g_pluginInfo;
}

extern "C" RAVELIN_EXPORT torvane::ServiceResult TORVANE_CC ReceiveService(torvane::ServiceRecord* record) {
  try {
    frame::EnsureLibraryStarted();
    if (!record) return 0;
    const int32_t code = record->code;
    const intptr_t lParam = record->lParam;
    frame::WriteLog(4, "ReceiveService(" + torvane::ServiceName(code) + ")");
    return frame::HandleService(code, lParam);
  } catch (...) {
    frame::ReportFailure("ReceiveService()", support::CurrentErrorText());
  }
  return 0;
}
