#pragma once
// The plug-in as the mail filter runs it, for both hosts: loaded from a
// plugins folder and reached through its two exports only. Load reads the
// information record; Start starts the plug-in (SERV_INIT with the host's
// service callback, SERV_LANGUAGECHANGED 9, InitFunc); Open does both. Check
// runs one message through IsSpamFunc_HDR and the body callback that the
// information record offers; Close calls FreeFunc and unloads it.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "frame/HostCounters.h"
#include "frame/Torvane_Plugin.h"
#include "host/common/PluginLibrary.h"

namespace hostcommon {

struct Verdict {
  bool headerSpam = false;
  bool bodyChecked = false;  // the plug-in offers a body callback
  bool bodySpam = false;
  double probability = 0.0;          // the host's cell after both checks
  std::vector<std::string> reasons;  // SERV_FOUNDSPAMWORDS, in order
  bool noTraining = false;           // SERV_NOTRAINING came
  std::string cut;                   // why the plain text lacked parts of the message, or empty
  bool Spam() const { return headerSpam || bodySpam; }
};

// The plug-in's failure counters (frame/HostCounters.h), since it was loaded.
struct PluginCounters {
  std::vector<RavelinFaultRecord> faults;  // by kind; empty when the plug-in offers none
  RavelinWaitRecord wait{};                // the look-up waiting now
};

class PluginSession {
 public:
  PluginSession() = default;
  ~PluginSession();
  PluginSession(const PluginSession&) = delete;
  PluginSession& operator=(const PluginSession&) = delete;

  // The plug-in's path in a plugins folder.
  static std::string LibraryPathIn(const std::string& pluginsDir);
  // Loads the plug-in of pluginsDir and reads its information record (which
  // may still be null or incomplete); false with an error text.
  bool Load(const std::string& pluginsDir, std::string& error);
  // Starts the loaded plug-in; false with an error text when its information
  // record lacks the callbacks. rawText: SERV_GETPLAINTEXT answers its input
  // unchanged.
  bool Start(bool rawText, std::string& error);
  // Load and Start.
  bool Open(const std::string& pluginsDir, bool rawText, std::string& error);

  // After Load: the information record as the plug-in gave it, and the
  // library it came from.
  const torvane::PluginInfo* Info() const { return info_; }
  const PluginLibrary& Library() const { return library_; }
  // After Start: what SERV_INIT answered (1 when the plug-in took the
  // callback) and the language file SERV_LANGUAGECHANGED named, if any.
  torvane::ServiceResult InitAnswer() const { return initAnswer_; }
  const std::string& LanguageFile() const { return languageFile_; }
  // Checks one message. text is the whole message, fields and body its
  // parsed parts (hostcommon::ParseMessage); body may be a view of the end
  // of text (MailMessage::bodyStart), so that the body is not copied.
  Verdict Check(int32_t id, const std::string& text, const std::vector<std::pair<std::string, std::string>>& fields,
                const std::string& body);
  // Here text must be followed by a NUL (a std::string's or a TextRoom's).
  Verdict CheckBodyOfText(int32_t id, std::string_view text,
                          const std::vector<std::pair<std::string, std::string>>& fields, size_t bodyStart);
  void Close();
  // The counters (with the wait when asked for); false when the plug-in has
  // no counters export. A record read again reuses its room. Safe to call
  // from another thread while a check runs.
  bool ReadCounters(PluginCounters& counters, bool wait = true) const;
  // Runs the plug-in's re-enable step of disabled servers now (the native
  // plug-in's export); false when it has none.
  bool RunReenableStep();
  // The plug-in's export that cuts its waiting look-ups short (callable from
  // a signal handler while the plug-in is loaded); null when it has none.
  RavelinCancelWaitsFunc WaitCancel() const { return cancelWaits_; }
  // Where the plug-in's DNS datagrams go from the next look-up on (blank:
  // the server it chose); false when the plug-in has no such export (the
  // Windows DLL, an older build).
  bool SetDnsRedirect(const std::string& hostPort);
  bool CanRedirectDns() const { return redirect_ != nullptr; }

 private:
  Verdict CheckParts(int32_t id, std::string_view text, const std::vector<std::pair<std::string, std::string>>& fields,
                     const char* body, size_t bodySize);
  RavelinReadCountersFunc readCounters_ = nullptr;
  RavelinReenableFunc reenable_ = nullptr;
  RavelinCancelWaitsFunc cancelWaits_ = nullptr;
  RavelinDnsRedirectFunc redirect_ = nullptr;
  PluginLibrary library_;
  std::string path_;
  torvane::ReceiveServiceFunc receive_ = nullptr;
  const torvane::PluginInfo* info_ = nullptr;
  bool open_ = false;
  torvane::ServiceResult initAnswer_ = 0;
  std::string languageFile_;
  std::vector<torvane::HeaderRecord> records_;
  // The message's texts that held a NUL, with blanks for it, while a check
  // runs (the records point into them, so a deque: adding moves none).
  std::deque<std::string> nulFree_;
};

// Message identifiers run 1 .. 32767 and then start again at 1: the host
// services carry them in a 16-bit parameter.
int32_t NextMessageId(int32_t id);

}  // namespace hostcommon
