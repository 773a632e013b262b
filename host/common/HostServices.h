#pragma once
// The host's side of the service protocol: the callback handed to the
// plug-in with SERV_INIT, what it records per message, and the checks of
// every record the plug-in sends.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "frame/Torvane_Plugin.h"

namespace hostcommon {

struct HostState {
  // Settings.
  bool rawText = false;
  std::map<std::string, std::string> translations;
  // The message being checked.
  int32_t currentId = 0;
  // Views of the caller's texts, valid from BeginMessage to EndMessage (the
  // message is not copied: a large one would be held twice more).
  std::string_view currentMessage;  // the whole file
  std::string_view currentBody;     // what the body callback got
  // What the plug-in reported for it.
  std::vector<std::string> reasons;
  bool noTraining = false;
  // Why the plain text handed to the plug-in lacks parts of the message
  // ("MIME nesting deeper than 1024"); empty when it is whole.
  std::string cut;
  // Records of the plug-in that break the contract (first few kept).
  std::vector<std::string> protocolErrors;
  size_t protocolErrorCount = 0;

  void BeginMessage(int32_t id, std::string_view message, std::string_view body);
  void EndMessage();
  void ProtocolError(const std::string& text);
};

HostState& State();

// The service callback.
torvane::ServiceResult TORVANE_CC HostServiceCallback(torvane::ServiceRecord* record);

// True when a and b are the same text apart from the form of their line
// breaks (CR LF, LF or CR) and line breaks at the end: the plug-in hands the
// body back joined with CR LF, whatever the message file used.
bool SameLines(std::string_view a, std::string_view b);

// What SERV_GETPLAINTEXT answers for a source text (rendered from the whole
// current message when the source is its body, whatever its line breaks).
std::string PlainTextAnswer(std::string_view source, bool convert);
class TextSink;
// The same, written to out as it is made.
void WritePlainTextAnswer(std::string_view source, bool convert, TextSink& out);

// Reads "from=to" lines (CR LF or LF); lines without "=" are skipped.
bool LoadTranslations(const std::string& path, std::map<std::string, std::string>& table, std::string& error);

// Copies text into a plug-in's buffer of size bytes: at most size - 1
// characters and a NUL; nothing when the buffer is null or size is not
// positive. A NUL inside the text (a raw one, or one that decoding made, as
// quoted-printable "=00") goes over as a blank: the plug-in reads up to the
// first NUL and would lose everything after it.
void CopyToBuffer(char* buffer, int32_t size, std::string_view text);

// Every NUL of the size bytes at text made a blank.
void BlankNuls(char* text, size_t size);
bool HoldsNul(std::string_view text);

}  // namespace hostcommon
