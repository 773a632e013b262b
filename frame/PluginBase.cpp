// What the host calls: the two exports and the callbacks of the information
// record, with the frame's globals and log helpers. (The frame's calls into
// the host are in HostCalls.cpp.)
#include "frame/PluginBase.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <string_view>

#include "frame/BasePlugin.h"
#include "frame/LibraryStart.h"
#include "platform/FileProbes.h"
#include "platform/Files.h"
#include "platform/ModulePath.h"
#include "support/ErrorText.h"
#include "support/FaultCounters.h"
#include "support/LogFiles.h"
#include "support/Timing.h"
#include "support/VersionInfo.h"

using torvane::HeaderRecord;
using torvane::PluginInfo;
using torvane::ServiceResult;

namespace frame {

// Turns the host's plain C calls into method calls on the one plug-in object and keeps C++ errors
// from reaching the host. GetSpamCheckPluginInfo hands out the record of callbacks; ReceiveService
// stores the service function that the frame's own requests to the host go through. The check
// callbacks share RunCheck, which logs, catches errors and closes the message. Each entry point
// starts the library before it uses the globals below, because the start resets them, and no
// operation is run on the object once FreeFunc has marked it released.
TSpamPlugin* SpamPlugin = nullptr;
// Null until the host sends SERV_INIT; until then CallHost answers 0 without calling anything.
torvane::HostServiceFunc HostService = nullptr;
uint16_t CurrentLanguage = 9;
// Null when the log could not be created and again at library end, so test it before use.
support::TDummyLogFile* PluginLog = nullptr;
support::TLibIniFile* FrameSettings = nullptr;

namespace {

// The static information record handed to the host.
PluginInfo g_pluginInfo;

const char kNoPluginDesc[] = "You must assign an instance of your class to PluginBase.SpamPlugin!";

// The plug-in object while the frame may still use it: after FreeFunc the
// object has released what it owns, so the frame leaves it alone.
TSpamPlugin* ActivePlugin() { return SpamPlugin && !SpamPlugin->Released() ? SpamPlugin : nullptr; }

// Reports an error of an export or a callback other than a check.
void ReportFailure(const char* where, const std::string& message) noexcept {
  WriteLog(1, std::string(where) + " failed: " + message);
}

// A text as long as the field or longer loses its end, since the last byte is kept for the NUL.
void CopyText(char (&field)[torvane::kPluginTextField], const std::string& text) {
  const size_t n = std::min(text.size(), torvane::kPluginTextField - 1);
  std::memcpy(field, text.data(), n);
  // The record was cleared, so the NUL and the bytes after it are zero.
}

// A path without a separator comes back whole.
std::string FileNameOnly(const std::string& path) {
  const size_t slash = path.find_last_of(platform::kPathSeparator);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Pads but does not cut: "Plugin version" (14 characters) gets 7 blanks at width 21, which lines
// up the equals signs of InitFunc's log lines.
std::string PadRight(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// "%.2f", independent of the process's C locale.
std::string TwoDecimals(double value) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  // A number too long for the buffer is shown as "?": 1e70 alone has 71 digits before the point.
  if (r.ec != std::errc()) return "?";
  return std::string(buffer, r.ptr);
}

std::string VersionTextOf(const std::string& path) { return support::TVersionInfo(path).GetVersionText(2); }

// ---------------------------------------------------------------------------
// The callback wrapper.

enum class CloseMessage { OnSpam, Always };

// Tells RunCheck how to treat one callback. The text is only pointed to, so the caller keeps the
// view and its bytes alive until RunCheck returns. OnSpam leaves the message open after a not-spam
// result, so values kept for it are still there for a later callback.
struct CheckFrame {
  const char* logName;           // null: no start or end entries
  const std::string_view* text;  // the text of the start entry, or null
  CloseMessage close;
};

// Runs one check between its log entries. The result starts as kNotSpam, so a missing or released
// object and a check that throws all answer "not spam". The inner try covers the check and its
// clean-up, the outer one the library start and the logging.
template <class Operation>
int32_t RunCheck(const CheckFrame& frame, int32_t id, double* prob, Operation operation) noexcept {
  int32_t result = kNotSpam;
  try {
    EnsureLibraryStarted();
    double ownProbability = 0.0;  // a host that passes no probability gets none written
    double& probability = prob ? *prob : ownProbability;
    if (frame.logName) {
      support::StartTimer();
      // Tested before the strings are built, so a large body is not copied for a log that will not
      // take it.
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
        // Set between the two calls, so the handler can tell a failed check from a failed
        // MessageDone.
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
      // A probability of exactly 0 is left out; a spam result with 0.75 ends in "result=-1,
      // probability=0.75".
      if (probability != 0.0) line += ", probability=" + TwoDecimals(probability);
      WriteLog(3, line);
    }
  } catch (...) {
    // Out of memory while logging: the result stands.
  }
  return result;
}

std::string TextOf(const char* text) { return text ? std::string(text) : std::string(); }

// The host passes the address of its pointer to the first field; a null at either level reaches
// CheckHeaders as a message without fields.
int32_t TORVANE_CC IsSpamFuncHdr(int32_t id, const HeaderRecord* const* header, double* prob) {
  static const CheckFrame frame{"IsSpamFunc_HDR", nullptr, CloseMessage::OnSpam};
  return RunCheck(frame, id, prob, [&](TSpamPlugin& plugin, double& p) {
    return plugin.CheckHeaders(id, header ? *header : nullptr, p);
  });
}

// With no log name, RunCheck writes no start or end entry and does not restart the call timer. The
// text is copied before RunCheck begins, so this function needs a try of its own.
int32_t TORVANE_CC HtmlFunc(int32_t id, const char* text, double* prob) {
  try {
    const std::string body = TextOf(text);
    const CheckFrame frame{nullptr, nullptr, CloseMessage::OnSpam};
    return RunCheck(frame, id, prob, [&](TSpamPlugin& plugin, double& p) { return plugin.CheckHtmlBody(id, body, p); });
  } catch (...) {
    return kNotSpam;
  }
}

// The logged view shares the bytes of body, which must therefore stay unchanged and alive during
// RunCheck.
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

// The view points into the host's memory, so neither the check nor the log entry may keep it
// beyond this call.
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

// Takes the place of IsSpamFunc in the record when ScannedMode is set. CheckScanned needs a
// std::string, so here the text is copied.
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
  // Stays 0 when there is no usable plug-in object or Init throws.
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
      // GetHostVersion asks through HostService, so before SERV_INIT the first number reads 0.0.0.
      WriteLog(2, PadRight("Torvane version", 21) + "= " + FormatVersion(GetHostVersion()) + " / " + hostFileVersion);
      WriteLog(2, PadRight("Plugin version", 21) + "= " + pluginVersion + " / " + libraryFileVersion);
      WriteLog(2, PadRight("Logging level", 21) + "= " + (PluginLog ? PluginLog->LevelName() : std::string("0")));
    }
    // A try of its own: when Init throws, the error is logged and the closing line and the flush
    // still follow.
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
      // Marked before Done runs: should Done throw, the object still counts as released, and later
      // callbacks do not enter it half torn down. A second FreeFunc finds no active object and
      // only logs.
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

// Rebuilds the record from the object's present values, so a later change of Name or ScannedMode
// shows only after another GetSpamCheckPluginInfo call.
void FillPluginInfo() {
  PluginInfo& info = g_pluginInfo;
  // Removes what an earlier call filled in and provides the zero bytes that CopyText counts on.
  std::memset(&info, 0, sizeof info);
  info.InitFunc = &InitFunc;
  info.FreeFunc = &FreeFunc;
  info.ConfigFunc = &ConfigFunc;
  info.IsSpamFunc_HDR = &IsSpamFuncHdr;
  info.HtmlFunc = &HtmlFunc;
  info.IsSpamFunc_NOHTML = &IsSpamFuncNoHtml;
  info.IsSpamFunc = &IsSpamFunc;
  // Uses SpamPlugin, not ActivePlugin: a released object still exists, and its identity can still
  // be read.
  if (const TSpamPlugin* plugin = SpamPlugin) {
    CopyText(info.Name, plugin->Name);
    CopyText(info.Desc, plugin->Desc);
    CopyText(info.Author, plugin->Author);
    info.Version = plugin->Version;
    info.HostVersion = plugin->HostVersion;
    // The host is then left with the header check and one check of the whole message; the null
    // entries withhold the two separate body steps.
    if (plugin->ScannedMode) {
      info.HtmlFunc = nullptr;
      info.IsSpamFunc_NOHTML = nullptr;
      info.IsSpamFunc = &IsSpamFuncScanned;
    }
  } else {
    // Without an object the record names the library file instead; the callbacks stay set and give
    // their default answers.
    CopyText(info.Name, FileNameOnly(LibraryPath()));
    CopyText(info.Desc, kNoPluginDesc);
  }
}

// What lParam holds depends on the code: a function address for SERV_INIT, a language identifier
// for SERV_LANGUAGECHANGED. Codes not listed answer 0.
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
      // Keeps the low 16 bits: 65545 (0x10009) is stored as 9, yet no language file is looked up
      // for it, because the range test below uses the full value.
      CurrentLanguage = static_cast<uint16_t>(lParam);
      ServiceResult answer = 0;
      // An identifier outside 0..255 names no language, whatever its low
      // 16 bits would name.
      const bool inRange = lParam >= 0 && lParam <= 255;
      // The answer is the address of a path in the object's LanguageFileBuffer, or 0 when no file
      // was found; it is valid no longer than that buffer, which Done releases.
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
// Log helpers.

bool LogIsLevel(int32_t level) noexcept { return PluginLog && PluginLog->IsLevel(level); }

// Callers build the text before this try begins, so for costly texts ask LogIsLevel first.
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

// Takes one byte per part and ignores the top one: 0x00000908 gives "0.9.8".
std::string FormatVersion(uint32_t version) {
  return std::to_string((version >> 16) & 0xFF) + "." + std::to_string((version >> 8) & 0xFF) + "." +
         std::to_string(version & 0xFF);
}

// Puts the arguments in place of each %s in order and turns %% into one percent sign. Inserted
// texts are not scanned again, a %s with no argument left vanishes and surplus arguments are
// ignored: "%s: 5%% %s" with only "a" gives "a: 5% ".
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
    // A percent sign at the end or before another character is copied as it stands.
    out += format[i];
  }
  return out;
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
  // Static storage: the host gets a non-null address even after a failure and must not free it.
  return &frame::g_pluginInfo;
}

extern "C" RAVELIN_EXPORT torvane::ServiceResult TORVANE_CC ReceiveService(torvane::ServiceRecord* record) {
  try {
    // Has to come before HandleService: the library start sets HostService to null and
    // CurrentLanguage to 9, so a start that ran later would wipe out what SERV_INIT had stored.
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
