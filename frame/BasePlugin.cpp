/*
 * Gives a spam plug-in its default behaviour: TBasePlugin answers each check with "not spam", and
 * TSpamPlugin routes header fields and body text into CheckText, whose version here finds nothing.
 * What is known of a message is kept in MessageValues as lines "id.name=value", while
 * recentMessages_ limits how many messages have such lines. CheckHeaders has to run before
 * CheckScanned, which reads the transfer encoding stored from the header. MessageDone ends a
 * message by writing its log lines.
 */
#include "frame/BasePlugin.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "frame/FrameSettings.h"
#include "frame/LibraryStart.h"
#include "frame/PluginBase.h"
#include "platform/Files.h"
#include "support/IniFile.h"
#include "support/Languages.h"
#include "support/LogFiles.h"
#include "support/TextUtils.h"

using torvane::HeaderRecord;

namespace frame {

namespace {

// Control characters count as blank like the space. The cast matters where char is signed: bytes
// from 128 up would be negative there and pass for blank.
bool IsBlankLine(std::string_view line) {
  for (char c : line)
    if (static_cast<unsigned char>(c) > 32) return false;
  return true;
}

}  // namespace

// The host's records may carry null pointers; here they become empty strings.
std::string FieldName(const HeaderRecord& field) { return field.name ? std::string(field.name) : std::string(); }
std::string FieldValue(const HeaderRecord& field) { return field.value ? std::string(field.value) : std::string(); }

// Drops everything up to the first blank line and all blank lines that follow it; later ones stay.
// The lines "Subject: a", "", "", "Hi" give "Hi\r\n". A text without a blank line has an empty
// body.
std::string ExtractBody(const std::string& text) {
  const std::vector<std::string_view> lines = support::SplitLines(text);
  size_t i = 0;
  while (i < lines.size() && !IsBlankLine(lines[i])) ++i;
  while (i < lines.size() && IsBlankLine(lines[i])) ++i;
  std::string body;
  for (; i < lines.size(); ++i) {
    body.append(lines[i]);
    body.append("\r\n");
  }
  return body;
}

// ---------------------------------------------------------------------------
// TBasePlugin

TBasePlugin::TBasePlugin() : LanguageFileBuffer(new char[kLanguageFileBufferSize]()) {}

TBasePlugin::~TBasePlugin() = default;

// The result points into the plug-in's own buffer: the next successful call overwrites it and Done
// frees it. Null means that there is no file to offer.
const char* TBasePlugin::GetLanguageFile(uint16_t language) {
  if (!LanguageFileBuffer) return nullptr;
  // Identifiers outside 0..255 name no language and find no file.
  if (language > 255) return nullptr;
  const std::string name = support::LanguageName(language);
  const std::string path = platform::ResolveFileName(
      support::DiskFileNameWithExt(LibraryPath(), "." + support::LowerCase(name) + ".language"));
  if (!platform::FileExists(path)) return nullptr;
  // A path cut to fit would name another file; the host then keeps its texts.
  if (path.size() >= kLanguageFileBufferSize) return nullptr;
  // The extra byte is the terminating zero; it fits because the path is shorter than the buffer.
  std::memcpy(LanguageFileBuffer.get(), path.c_str(), path.size() + 1);
  return LanguageFileBuffer.get();
}

int32_t TBasePlugin::Init() { return 0; }

// From here on GetLanguageFile returns null, as Init does not allocate the buffer again.
void TBasePlugin::Done() { LanguageFileBuffer.reset(); }

void TBasePlugin::Configure(intptr_t) {}

// This and the other default checks leave prob and the found text untouched, so a derived class
// needs to replace only the stages it uses.
bool TBasePlugin::CheckText(int32_t, const std::string&, double&, std::string&) { return false; }

bool TBasePlugin::CheckHeaderLine(int32_t, const HeaderRecord&, double&, std::string&) { return false; }

int32_t TBasePlugin::CheckHeaders(int32_t, const HeaderRecord*, double&) { return kNotSpam; }

bool TBasePlugin::HeadersDone(int32_t, double&, std::string&) { return false; }

int32_t TBasePlugin::CheckHtmlBody(int32_t, const std::string&, double&) { return kNotSpam; }

int32_t TBasePlugin::CheckPlainBody(int32_t, const std::string&, double&) { return kNotSpam; }

int32_t TBasePlugin::CheckBody(int32_t, std::string_view, double&) { return kNotSpam; }

void TBasePlugin::MessageDone(int32_t) {}

void TBasePlugin::TrainingAreaQuery() {}

// ---------------------------------------------------------------------------
// TSpamPlugin

TSpamPlugin::TSpamPlugin() = default;

int32_t TSpamPlugin::Init() {
  LoadSettings();
  return 0;
}

void TSpamPlugin::Done() {
  MessageValues.clear();
  // clear keeps the capacity; this asks for the memory to be given back.
  MessageValues.shrink_to_fit();
  recentMessages_.clear();
  TBasePlugin::Done();
}

// Only the subject is checked, and it is decoded first so that CheckText sees the text and not its
// MIME encoding.
bool TSpamPlugin::CheckHeaderLine(int32_t id, const HeaderRecord& field, double& prob, std::string& found) {
  if (field.name == nullptr || !support::SameText(field.name, "subject")) return false;
  return CheckText(id, MimeDecode(FieldValue(field), torvane::kMimeHeaderValue), prob, found);
}

// prob and found pass by reference through each field's check and then HeadersDone. One hit makes
// the message spam, yet the remaining fields are still checked and can add to both.
int32_t TSpamPlugin::CheckHeaders(int32_t id, const HeaderRecord* first, double& prob) {
  std::string found;
  int32_t result = kNotSpam;
  // Values left under the same identifier by an earlier message are dropped here. When the
  // identifier is already current, values stored for it before this call stay.
  if (id != CurrentMessage) {
    ForgetMessage(id);
    CurrentMessage = id;
  }
  RememberMessage(id);
  size_t count = 0;
  for (const HeaderRecord* field = first; field; field = field->next) {
    // The limit also ends the walk if the host's list should loop back on itself.
    if (++count > kMaxHeaderFields) {
      // What the fields before found still decides the message.
      HeadersCut(id);
      break;
    }
    // Only three fields are kept: their names are matched where they stand.
    const std::string_view name = field->name ? std::string_view(field->name) : std::string_view();
    if (support::SameText(name, "content-type"))
      SetMessageValue("content-type", id, FieldValue(*field));
    else if (support::SameText(name, "content-transfer-encoding"))
      SetMessageValue("content-transfer-encoding", id, FieldValue(*field));
    else if (support::SameText(name, "subject"))
      SetMessageValue("subject", id, MimeDecode(FieldValue(*field), torvane::kMimeHeaderValue));
    // Runs after the field has been stored, so a check can already read it with GetMessageValue.
    if (CheckHeaderLine(id, *field, prob, found)) result = kSpam;
  }
  if (HeadersDone(id, prob, found)) result = kSpam;
  if (result == kSpam) ReportFoundWords(id, found, true);
  return result;
}

void TSpamPlugin::HeadersCut(int32_t id) {
  WriteLog(1, "Header of message " + std::to_string(id) + " cut: the fields after the first " +
                  std::to_string(kMaxHeaderFields) + " were not checked");
}

int32_t TSpamPlugin::CheckPlainBody(int32_t id, const std::string& text, double& prob) {
  std::string found;
  if (!CheckText(id, text, prob, found)) return kNotSpam;
  ReportFoundWords(id, found);
  return kSpam;
}

// The text taken from the HTML goes through CheckPlainBody, which also reports the words found.
int32_t TSpamPlugin::CheckHtmlBody(int32_t id, const std::string& text, double& prob) {
  if (!HtmlCheck) return kNotSpam;
  return CheckPlainBody(id, GetPlainText(text, true), prob);
}

// Takes the whole message, header included, and tries the body as HTML, then as plain text, then
// the raw text, stopping at the first hit. Without a stored transfer encoding the body is taken as
// not encoded.
int32_t TSpamPlugin::CheckScanned(int32_t id, const std::string& text, double& prob) {
  std::string body = ExtractBody(text);
  const bool base64 = support::LowerCase(GetMessageValue("content-transfer-encoding", id)) == "base64";
  if (base64) body = MimeDecode(body, torvane::kMimeBase64Body);
  int32_t result = CheckHtmlBody(id, body, prob);
  if (result == kNotSpam) result = CheckPlainBody(id, body, prob);
  // CheckBody gets the untouched message rather than the extracted body. For base64 that text is
  // still encoded, so the step is left out.
  if (result == kNotSpam && !base64) result = CheckBody(id, text, prob);
  return result;
}

// Both lines are written only if a "log-message" value was stored for the message.
void TSpamPlugin::MessageDone(int32_t id) {
  const std::string logMessage = GetMessageValue("log-message", id);
  if (!logMessage.empty()) {
    // The format comes from the host's translation: only its "%s" are filled.
    WriteLog(1, FormatTexts(TranslateString("Mail from: %s; subject: %s"),
                            {GetMessageValue("from", id), GetMessageValue("subject", id)}));
    WriteLog(1, logMessage);
  }
  // Makes CheckHeaders treat the next message as new even under the same identifier. The stored
  // values stay until then, or until newer messages push them out.
  CurrentMessage = -1;
}

void TSpamPlugin::TrainingAreaQuery() { FlushLog(); }

void TSpamPlugin::LoadSettings() {
  if (!FrameSettings || !PluginLog) return;
  // Another view of the same file (the filter's, an editor) may have changed
  // it; nothing is lost by reading it again while this object holds no
  // unsaved change.
  if (!FrameSettings->Modified()) FrameSettings->Reload();
  // Runs even when unsaved changes prevented the reload, so the log then follows the settings in
  // memory.
  ReadFrameLogSettings(*FrameSettings, *PluginLog);
}

void TSpamPlugin::ForgetMessage(int32_t id) {
  const std::string prefix = std::to_string(id) + ".";
  // The identifier's last digit and the dot after it tell most lines of
  // other messages apart before the whole prefix is compared.
  const size_t n = prefix.size();
  // For message 42 the prefix is "42." and n is 3: "142.subject=x" fails at once because its third
  // character is '2'. The length test comes first, as it keeps the two index reads inside the
  // line.
  const auto ofMessage = [&](const std::string& line) {
    return line.size() >= n && line[n - 1] == '.' && line[n - 2] == prefix[n - 2] && line.compare(0, n, prefix) == 0;
  };
  MessageValues.erase(std::remove_if(MessageValues.begin(), MessageValues.end(), ofMessage), MessageValues.end());
  recentMessages_.erase(std::remove(recentMessages_.begin(), recentMessages_.end(), id), recentMessages_.end());
}

// Keeps identifiers in order of use, the latest at the back and each one once. Past the limit the
// front one goes together with its values, which bounds MessageValues.
void TSpamPlugin::RememberMessage(int32_t id) {
  if (!recentMessages_.empty() && recentMessages_.back() == id) return;
  recentMessages_.erase(std::remove(recentMessages_.begin(), recentMessages_.end(), id), recentMessages_.end());
  recentMessages_.push_back(id);
  while (recentMessages_.size() > kRememberedMessages) {
    const int32_t oldest = recentMessages_.front();
    recentMessages_.erase(recentMessages_.begin());
    ForgetMessage(oldest);
  }
}

std::ptrdiff_t TSpamPlugin::FindValue(const std::string& key) const {
  // The identifier part (digits and ".") compares exactly, the name without
  // regard to case; the cheap checks come first, as every check of a
  // message looks values up.
  const size_t idLength = key.find('.') + 1;
  // For the key "42.subject" idLength is 3 and the '=' must stand at index 10. Testing that one
  // position keeps "42.sub" from matching "42.subject=x" and lets values contain '=' themselves.
  for (size_t i = 0; i < MessageValues.size(); ++i) {
    const std::string& line = MessageValues[i];
    if (line.size() > key.size() && line[key.size()] == '=' && line.compare(0, idLength, key, 0, idLength) == 0 &&
        support::SameText(std::string_view(line).substr(idLength, key.size() - idLength),
                          std::string_view(key).substr(idLength)))
      return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// An empty value is never stored: it removes an existing line or does nothing, so empty and absent
// are the same to GetMessageValue.
void TSpamPlugin::SetMessageValue(const std::string& name, int32_t id, const std::string& value) {
  const std::string key = std::to_string(id) + "." + name;
  const std::ptrdiff_t index = FindValue(key);
  if (index >= 0) {
    if (value.empty())
      MessageValues.erase(MessageValues.begin() + index);
    else
      MessageValues[static_cast<size_t>(index)] = key + "=" + value;
    return;
  }
  if (value.empty()) return;
  // May erase the lines of an older message and so shift positions; index is no longer used by
  // then. Replacing an existing value does not renew the message's place.
  RememberMessage(id);
  MessageValues.push_back(key + "=" + value);
}

std::string TSpamPlugin::GetMessageValue(const std::string& name, int32_t id, const std::string& def) const {
  const std::string key = std::to_string(id) + "." + name;
  const std::ptrdiff_t index = FindValue(key);
  if (index < 0) return def;
  // Skips the key and its '='; the rest of the line is the value, returned as a copy.
  return MessageValues[static_cast<size_t>(index)].substr(key.size() + 1);
}

}  // namespace frame
