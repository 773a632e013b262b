#pragma once
// The plug-in's side of the host interface: the two exports, the globals of
// the frame, the frame log helpers and the host services that the plug-in
// calls back into. The callbacks themselves are offered through the
// information record that GetSpamCheckPluginInfo returns. PluginBase.cpp
// holds what the host calls, HostCalls.cpp the calls into the host.
//
// Nothing here lets an error reach the host: the exports and callbacks catch
// everything. The host services raise errors (std::exception) only where a
// check's wrapper catches them.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "frame/Torvane_Plugin.h"

namespace support {
class TDummyLogFile;
class TLibIniFile;
}  // namespace support

extern "C" {
// Fills and returns the static information record.
RAVELIN_EXPORT torvane::PluginInfo* TORVANE_CC GetSpamCheckPluginInfo();
// Handles one service request of the host; the answer depends on the code.
RAVELIN_EXPORT torvane::ServiceResult TORVANE_CC ReceiveService(torvane::ServiceRecord* record);
}

namespace frame {

class TSpamPlugin;

using torvane::MakeVersion;

// The one plug-in object; null until the library start has created it.
extern TSpamPlugin* SpamPlugin;
// The host's service callback; null until SERV_INIT arrives.
extern torvane::HostServiceFunc HostService;
// Language last received with SERV_LANGUAGECHANGED; 9 at load.
extern uint16_t CurrentLanguage;
// The frame's log (a TLibLogFile in the library); null before the library
// start and after the library end.
extern support::TDummyLogFile* PluginLog;
// The frame's settings file object: the library's path with ".ini".
extern support::TLibIniFile* FrameSettings;

// Message identifiers that the 16-bit wParam can carry.
constexpr int32_t kMaxHostMessageId = 32767;

// "%d.%d.%d" of bits 16-23, 8-15 and 0-7; bits 24-31 are ignored.
std::string FormatVersion(uint32_t version);

// Frame log helpers. A log that is missing or cannot be written is ignored:
// they never throw.
bool LogIsLevel(int32_t level) noexcept;
void WriteLog(int32_t level, const std::string& text) noexcept;
void FlushLog() noexcept;

// Sends one service request to the host (cbSize, "Torvane", code, wParam,
// lParam); 0 when HostService is null.
torvane::ServiceResult CallHost(int32_t code, int16_t wParam, intptr_t lParam);

// The host services. Without HostService: TranslateString answers the text
// unchanged, GetPlainText and MimeDecode an empty text, GetHostVersion and
// NoTraining 0, the others do nothing.
void TranslateWindow(intptr_t window);
// The text unchanged when it is blank (nothing but codes up to 32).
std::string TranslateString(const std::string& text);
// Reports why a message is spam: nothing for a blank text; tabs and line
// feeds become blanks, carriage returns are dropped; with capitalise the
// first character is upper-cased. An identifier outside 0..32767 cannot be
// carried: then the host is not called and one line at level 1 says so.
void ReportFoundWords(int32_t id, const std::string& text, bool capitalise = false);
uint32_t GetHostVersion();
std::string GetPlainText(const std::string& text, bool convert);
// The same for a text the caller gives away: the answer takes over its
// memory once the host has answered. Until then (also when asking throws)
// text is left as it was.
std::string GetPlainText(std::string&& text, bool convert);
// kind: torvane::kMimeBase64Body or torvane::kMimeHeaderValue.
std::string MimeDecode(const std::string& text, int16_t kind);
// The host's answer; 0 (and one line at level 1) for an identifier outside
// 0..32767.
int32_t NoTraining(int32_t id, int32_t value);

// Substitutes args for the "%s" of a format (and "%%" by "%"); any other "%"
// stays as it is. Used where the format comes from the host's translation,
// so that a translated text can never read arguments that are not there.
// Arguments beyond those given read as empty texts.
std::string FormatTexts(const std::string& format, std::initializer_list<std::string> args);

}  // namespace frame
