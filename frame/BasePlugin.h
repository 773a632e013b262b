#pragma once
// The base classes of the plug-in object. TBasePlugin carries the identity
// texts, the versions, the language file lookup and the empty operations;
// TSpamPlugin the spam-check chain (header walk, body variants, the values
// kept per message, the frame's log settings). The filter class derives from
// TSpamPlugin, sets its identity in its constructor and overrides single
// steps; which operation calls which is fixed here.
//
// Operations report failures by throwing (std::exception); the callback
// wrapper of the frame catches those raised inside checks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/Torvane_Plugin.h"

namespace frame {

// Spam results of the checks.
constexpr int32_t kSpam = -1;
constexpr int32_t kNotSpam = 0;

class TBasePlugin {
 public:
  TBasePlugin();
  virtual ~TBasePlugin();
  TBasePlugin(const TBasePlugin&) = delete;
  TBasePlugin& operator=(const TBasePlugin&) = delete;

  uint32_t Version = 0;  // packed; first word of PluginInfo
  uint32_t HostVersion = torvane::MakeVersion(0, 9, 8);
  std::string FileVersion;            // InitFunc may overwrite it
  bool WantsHighestPriority = false;  // answer to SERV_WANTHIGHESTPRIORITY
  std::string Name = "Plugin base class";
  std::string Desc = "Dear developer: Override Name, Desc, Author properties in your constructor";
  std::string Author = "Ravelin developers";
  // Holds the path that GetLanguageFile hands to the host; released by Done.
  static constexpr size_t kLanguageFileBufferSize = 500;
  std::unique_ptr<char[]> LanguageFileBuffer;

  const std::string& GetName() const { return Name; }

  // Set by the frame when FreeFunc calls Done: the object has released what
  // it owns and the frame does not call it again.
  bool Released() const { return released_; }
  void MarkReleased() { released_ = true; }

  // The path of 'Sconce.<language>.language' beside the library when that
  // file exists (inside LanguageFileBuffer), otherwise null. Identifiers up
  // to 255 without a language name look for 'Sconce..language'; those above
  // 255 find nothing.
  virtual const char* GetLanguageFile(uint16_t language);
  virtual int32_t Init();
  virtual void Done();
  virtual void Configure(intptr_t value);
  // True when the text is spam; found collects the reason.
  virtual bool CheckText(int32_t id, const std::string& text, double& prob, std::string& found);
  virtual bool CheckHeaderLine(int32_t id, const torvane::HeaderRecord& field, double& prob, std::string& found);
  // first: the first header field, null for a message without fields.
  virtual int32_t CheckHeaders(int32_t id, const torvane::HeaderRecord* first, double& prob);
  virtual bool HeadersDone(int32_t id, double& prob, std::string& found);
  virtual int32_t CheckHtmlBody(int32_t id, const std::string& text, double& prob);
  virtual int32_t CheckPlainBody(int32_t id, const std::string& text, double& prob);
  // text is the host's, valid for the call: viewed, not copied (it can be large).
  virtual int32_t CheckBody(int32_t id, std::string_view text, double& prob);
  virtual void MessageDone(int32_t id);
  virtual void TrainingAreaQuery();
  // Runs at once what the host's timer runs to bring disabled servers back,
  // for a host that runs too briefly for the timer to come (the native
  // checker); false when the plug-in has no such step.
  virtual bool RunReenableStep() { return false; }

 private:
  bool released_ = false;
};

// Name and value of a header field as texts (empty for a null pointer).
std::string FieldName(const torvane::HeaderRecord& field);
std::string FieldValue(const torvane::HeaderRecord& field);

// The body of a message text: the lines after the first blank line (blank:
// nothing but codes up to 32) and the blank lines that follow it, each ended
// by CR LF. Lines end at CR LF, LF or CR. Empty when there is no blank line.
std::string ExtractBody(const std::string& text);

class TSpamPlugin : public TBasePlugin {
 public:
  TSpamPlugin();

  bool HtmlCheck = false;      // CheckHtmlBody converts its text and checks it
  bool ScannedMode = false;    // the host is offered IsSpamFunc_Scanned only
  int32_t CurrentMessage = 1;  // id of the last header walk; -1 after MessageDone
  // Per-message values, one line each: "<id>.<name>=<value>".
  std::vector<std::string> MessageValues;

  // Values are kept for the identifiers of this many most recent messages, so
  // the list stays small under a host that never reuses identifiers.
  static constexpr size_t kRememberedMessages = 16;
  // The header walk stops after this many fields (only a loop or an attack
  // makes more); what the fields before found stands.
  static constexpr size_t kMaxHeaderFields = 100000;

  int32_t Init() override;
  void Done() override;
  bool CheckHeaderLine(int32_t id, const torvane::HeaderRecord& field, double& prob, std::string& found) override;
  int32_t CheckHeaders(int32_t id, const torvane::HeaderRecord* first, double& prob) override;
  int32_t CheckHtmlBody(int32_t id, const std::string& text, double& prob) override;
  int32_t CheckPlainBody(int32_t id, const std::string& text, double& prob) override;
  void MessageDone(int32_t id) override;
  void TrainingAreaQuery() override;

  // Reads "Settings" / "logging" and "log expire days" of the frame's
  // settings file into PluginLog.
  virtual void LoadSettings();
  // Removes every value of that message.
  virtual void ForgetMessage(int32_t id);
  // The header walk stopped at kMaxHeaderFields; HeadersDone follows.
  // Writes a line to the frame log.
  virtual void HeadersCut(int32_t id);

  // An empty value removes the key's line.
  void SetMessageValue(const std::string& name, int32_t id, const std::string& value);
  std::string GetMessageValue(const std::string& name, int32_t id, const std::string& def = std::string()) const;
  // The check behind IsSpamFunc_Scanned: text is the whole message.
  int32_t CheckScanned(int32_t id, const std::string& text, double& prob);

 private:
  // Identifiers with values, oldest first (at most kRememberedMessages).
  std::vector<int32_t> recentMessages_;
  void RememberMessage(int32_t id);
  // Index of the line of the key, or -1.
  std::ptrdiff_t FindValue(const std::string& key) const;
};

}  // namespace frame
