#include "host/ravelin/CheckCommand.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/ServerEntry.h"
#include "engine/SettingsModel.h"
#include "engine/SettingsStore.h"
#include "host/common/HostServices.h"
#include "host/common/MessageFile.h"
#include "host/common/PluginSession.h"
#include "engine/SettingsStore.h"
#include "host/ravelin/AnswerReplay.h"
#include "host/ravelin/AnswersAhead.h"
#include "host/ravelin/ConfigLint.h"
#include "host/ravelin/FailureTally.h"
#include "host/ravelin/MailReader.h"
#include "host/ravelin/MessageSource.h"
#include "host/ravelin/Output.h"
#include "host/ravelin/Progress.h"
#include "host/ravelin/RecordWriter.h"
#include "host/ravelin/StopSignals.h"
#include "host/ravelin/Terminal.h"
#include "platform/UdpClient.h"

namespace ravelin {

using hostcommon::NextMessageId;
using hostcommon::PluginSession;
using hostcommon::Verdict;

namespace {

// The separator goes before each part but the first: "a" and "b" with "; " give "a; b".
std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

// Records to standard output, everything else to standard error, with the
// progress bar kept out of the way of both.
class Printer {
 public:
  Printer(bool json, Progress& progress)
      : json_(json),
        progress_(progress),
        records_(StandardOutputIsTerminal()),
        sameTerminal_(StandardOutputIsTerminal()) {}

  // unchecked: why, when the message went unchecked (its reason then, as
  // the plug-in reports none for a message it did not find spam).
  void Message(const MessageItem& item, int32_t id, const Verdict& verdict, const std::string* unchecked) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const char* by = verdict.headerSpam ? "header" : verdict.bodySpam ? "body" : nullptr;
    const char* word = verdict.Spam() ? "spam" : unchecked ? "unchecked" : "clean";
    reason_.clear();
    for (size_t i = 0; i < verdict.reasons.size(); ++i) (reason_ += i ? " | " : "") += verdict.reasons[i];
    if (unchecked && reason_.empty()) reason_ = *unchecked;
    // Built in one buffer kept from message to message.
    std::string& out = line_;
    out.clear();
    if (json_) {
      out += "{\"file\":";
      AppendJsonString(out, item.file);
      out += ",\"index\":";
      if (item.index)
        AppendDecimal(out, item.index);
      else
        out += "null";
      out += ",\"id\":";
      out += std::to_string(id);
      ((out += ",\"verdict\":\"") += word) += '"';
      out += ",\"by\":";
      if (by)
        AppendJsonString(out, by);
      else
        out += "null";
      out += ",\"probability\":";
      AppendJsonNumber(out, verdict.probability);
      out += ",\"reason\":";
      AppendJsonString(out, reason_);
      out += ",\"notraining\":";
      out += verdict.noTraining ? "true" : "false";
      if (!verdict.cut.empty()) {
        out += ",\"cut\":";
        AppendJsonString(out, verdict.cut);
      }
      out += "}\n";
    } else {
      (out += word) += '\t';
      AppendTwoDecimals(out, verdict.probability);
      ((out += '\t') += by ? by : "-") += '\t';
      if (reason_.empty())
        out += '-';
      else
        AppendOneLine(out, reason_);
      out += '\t';
      AppendOneLine(out, item.file);
      if (item.index) {
        out += '#';
        AppendDecimal(out, item.index);
      }
      out += '\n';
    }
    Record(out);
  }

  // The error on standard error and, with record, as the message's record.
  void Error(const MessageItem& item, const std::string& error, bool record = true) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ToStderr("ravelin: " + OneLine(item.Name()) + ": " + OneLine(error) + "\n");
    // The text form has no error record; there the line on standard error is all that is written.
    // RunCheck passes record as false when Message will write the record of the same item.
    if (json_ && record)
      Record("{\"file\":" + JsonString(item.file) + ",\"index\":" + (item.index ? std::to_string(item.index) : "null") +
             ",\"verdict\":\"error\",\"error\":" + JsonString(error) + "}\n");
  }

  // Also from the watcher's thread.
  void Warning(const std::string& text) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ToStderr("ravelin: warning: " + OneLine(text) + "\n");
  }

  void Summary(const ravelin::Summary& summary, bool show) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The JSON summary is itself a record and so goes out before the flush; the text summary
    // follows on standard error once the records are out.
    if (show && json_) Record(SummaryJson(summary) + "\n");
    records_.Flush();
    if (show && !json_) ToStderr("\n" + SummaryText(summary));
  }

  void Flush() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    records_.Flush();
  }

 private:
  // Expects lock_ to be held, as does ToStderr. The bar has to step aside only when records go to
  // a terminal; a file or a pipe skips that cost.
  void Record(const std::string& text) {
    if (!sameTerminal_) {
      records_.Lines(text);
      return;
    }
    progress_.Suspend();
    records_.Lines(text);
    progress_.Resume();
  }
  void ToStderr(const std::string& text) {
    progress_.Suspend();
    // Waiting records go out first, so that an error does not overtake the records of earlier
    // messages where both streams end in one place.
    records_.Flush();
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    progress_.Resume();
  }
  std::recursive_mutex lock_;
  std::string line_, reason_;  // of Message
  bool json_;
  Progress& progress_;
  RecordWriter records_;
  bool sameTerminal_;
};

// While the plug-in works on a message: a failure is warned as soon as the
// plug-in counts it (a DNS server that never answers would otherwise be
// said only after a message had waited for every time-out), and on a
// terminal a look-up that has waited for more than a second shows on the
// bar.
class Watcher {
 public:
  template <class Warn>
  Watcher(const PluginSession& session, FailureTally& failures, Warn warn, Progress& progress) {
    // The thread holds references to session, failures and progress, and a copy of warn, which may
    // itself refer to outside objects. All of these must outlive the Watcher.
    thread_ = std::thread([this, &session, &failures, warn, &progress] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!stop_) {
        // The mutex is free only during this wait. The pause lasts at most about 200 ms, and an
        // early wake-up merely brings the next reading forward.
        wake_.wait_for(lock, std::chrono::milliseconds(200));
        if (stop_) break;
        // RunCheck reads the same tally after each message, so these calls can come from both
        // threads.
        failures.Read(session, warn);
        hostcommon::PluginCounters counters;
        if (session.ReadCounters(counters) && counters.wait.waiting)
          progress.ShowWait(std::string(counters.wait.what), counters.wait.waitedMs);
        else
          progress.ShowWait(std::string(), 0);
      }
    });
  }
  ~Watcher() {
    {
      // stop_ changes under the mutex, so the notification cannot fall between the thread's test
      // of stop_ and its wait. A reading under way is finished first.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// The named folders that gave no message at all.
std::vector<std::string> EmptyFolders(const std::vector<std::string>& paths, const std::vector<uint64_t>& messages) {
  std::vector<std::string> empty;
  for (size_t r = 0; r < paths.size(); ++r) {
    std::error_code ec;
    // messages runs parallel to paths and must be at least as long. With ec, a path that cannot be
    // examined counts as no folder instead of throwing.
    if (messages[r] == 0 && paths[r] != kStandardInputName && std::filesystem::is_directory(paths[r], ec))
      empty.push_back(paths[r]);
  }
  return empty;
}


// For --jobs: the home's settings as the plug-in will read them and the
// replay it is to ask, serving already; false (nothing set up) when the
// home names no DNS server that can be found, or its settings cannot be
// read: the run then checks one message at a time, as with --jobs 1.
bool StartReplay(const std::string& plugins, HomeSettings& home, std::unique_ptr<AnswerReplay>& replay) {
  try {
    engine::SettingsStore store(plugins);
    engine::FilterSettings settings;
    store.Load(settings);
    home = HomeSettingsOf(settings);
    if (home.dns.host.empty()) return false;
    const platform::UdpEndpoint upstream{platform::ResolveIPv4(home.dns.host), static_cast<uint16_t>(home.dns.port)};
    replay = std::make_unique<AnswerReplay>();
    replay->Start(upstream);
    return true;
  } catch (...) {
    replay.reset();
    return false;
  }
}

// The disabled entries of both server lists.
std::vector<std::string> DisabledServers(const engine::FilterSettings& settings) {
  std::vector<std::string> names;
  for (const std::vector<std::string>* list : {&settings.IpServers, &settings.DomainServers})
    for (const std::string& text : *list)
      if (engine::ServerEntry entry(text); entry.Disabled()) names.push_back(entry.Name());
  return names;
}

// Stands in for the mail filter's re-enable timer, which runs the plug-in's
// re-enable step every DisableTime minutes while AutoDisableServers is on:
// when servers are disabled and the settings file has not changed for
// DisableTime (so they were disabled at least that long ago), the plug-in's
// own step tests them and enables those that answer, writing its files as
// in the mail filter. Standard error says which came back.
void RunDueReenableStep(PluginSession& session, const std::string& plugins) {
  engine::FilterSettings before, after;
  std::error_code ec;
  try {
    engine::SettingsStore store(plugins);
    store.Load(before);
  } catch (...) {
    return;  // the lint says what is wrong with the file
  }
  const std::vector<std::string> disabled = DisabledServers(before);
  if (!before.AutoDisableServers || disabled.empty()) return;
  const auto changed = std::filesystem::last_write_time(std::filesystem::path(plugins) / engine::kSettingsFileName, ec);
  if (ec || std::filesystem::file_time_type::clock::now() - changed < std::chrono::minutes(before.DisableTime)) return;
  if (!session.RunReenableStep()) return;
  try {
    engine::SettingsStore store(plugins);
    store.Load(after);
  } catch (...) {
    return;
  }
  const std::vector<std::string> still = DisabledServers(after);
  for (const std::string& name : disabled) {
    const bool back = std::find(still.begin(), still.end(), name) == still.end();
    std::fprintf(stderr, "ravelin: %s: %s\n", OneLine(name).c_str(),
                 back ? "enabled again: disabled for DisableTime, it answered the server test"
                      : "still disabled: no answer to the server test");
  }
}

}  // namespace

int DefaultCheckJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, kMaxCheckJobs));
}

int RunCheck(const CheckOptions& options) {
  namespace fs = std::filesystem;
  const fs::path plugins = fs::path(options.home) / "plugins";
  std::error_code ec;
  if (!fs::is_directory(plugins, ec)) {
    std::fprintf(stderr, "ravelin: %s: no plugins folder (the plug-in is looked for in %s)\n", options.home.c_str(),
                 PluginSession::LibraryPathIn(plugins.string()).c_str());
    return kExitUsage;
  }

  PluginSession session;
  std::string error;
  if (!session.Open(plugins.string(), options.rawText, error)) {
    std::fprintf(stderr, "ravelin: %s\n", OneLine(error).c_str());
    return kExitUsage;
  }
  // Fetching ahead, the plug-in's datagrams go to the replay, message by
  // message (the home's settings stay as they are); a plug-in that cannot
  // be told so checks one message at a time.
  HomeSettings home;
  std::unique_ptr<AnswerReplay> replay;
  const int jobs = options.jobs > 0 ? options.jobs : DefaultCheckJobs();
  if (jobs > 1 && session.CanRedirectDns()) StartReplay(plugins.string(), home, replay);

  // The host's re-enable timer never comes in a short run: its step runs
  // now when it is due, before the settings are judged.
  RunDueReenableStep(session, plugins.string());

  // The settings next: a home that can give no answer stops here, before a
  // message is read; anything else odd is a warning.
  bool configError = false, noLookups = false;
  for (const LintFinding& finding : LintHome(plugins.string())) {
    std::fprintf(stderr, "ravelin: %s%s\n", finding.error ? "" : "warning: ", OneLine(FormatFinding(finding)).c_str());
    configError = configError || finding.error;
    noLookups = noLookups || (finding.error && finding.noLookups);
  }
  if (configError) {
    std::fprintf(stderr, "ravelin: nothing checked: %s (\"ravelin config lint --home %s\")\n",
                 noLookups ? "no message would be looked up" : "the settings would not be read as written",
                 options.home.c_str());
    return kExitConfig;
  }

  CatchStopSignals();
  // Cleared before the plug-in is unloaded, however the run ends.
  std::optional<PluginWaitsCutOnStop> cutOnStop(std::in_place, session.WaitCancel());

  // The files' sizes only for the progress bar, which only a terminal shows.
  const bool terminal = StandardErrorIsTerminal();
  MailReader source(options.paths, options.recursive, terminal);
  Progress progress(terminal, source.TotalBytes(), Progress::ShowAfterSetting());
  Printer printer(options.json, progress);
  if (!source.LeftOut().empty()) printer.Warning(LeftOutText(source.LeftOut()));
  FailureTally failures;
  const auto warn = [&](const std::string& text) { printer.Warning(text); };
  failures.Read(session, warn);  // what the plug-in's start met
  failures.TakeDoubt();
  failures.TakeCut();
  if (failures.Unavailable())
    printer.Warning("the plug-in reports no failure counts (an older build?): a failed look-up reads as clean");

  ravelin::Summary summary;
  std::vector<uint64_t> messagesPerPath(options.paths.size(), 0);
  bool anySpam = false;
  int32_t id = options.firstId;
  const auto start = std::chrono::steady_clock::now();
  {
    const Watcher watcher(session, failures, warn, progress);
    const auto read = [&source](MessageItem& item, hostcommon::MailMessage& message) {
      return source.Next(item, message);
    };
    // The answers of the next messages fetched meanwhile, or none.
    std::unique_ptr<AnswersAhead> ahead;
    if (replay) ahead = std::make_unique<AnswersAhead>(read, home, *replay, jobs);
    MessageItem item;
    hostcommon::MailMessage message;
    bool replayed = false, redirected = false;
    while (!StopSignal() && (ahead ? ahead->Next(item, message, replayed) : read(item, message))) {
      // A message whose answers cannot be replayed as they came is checked
      // against the real server, as one at a time would check it.
      if (ahead && replayed != redirected) {
        session.SetDnsRedirect(replayed ? replay->Address() : "");
        redirected = replayed;
      }
      if (!item.error.empty()) {
        printer.Error(item, item.error);
        ++summary.errors;
      } else {
        Verdict verdict = session.CheckBodyOfText(id, item.text.View(), message.fields, message.bodyStart);
        failures.Read(session, warn);
        std::string doubt;
        const bool doubtful = failures.TakeDoubt(&doubt);
        // The host's cut (parts it could not hand over) or the plug-in's
        // (a cap that stopped its check), said as the message's error.
        std::string cutNote;
        if (!verdict.cut.empty()) cutNote = verdict.cut + ": the parts below were not checked";
        if (std::string pluginCut = failures.TakeCut(); !pluginCut.empty() && verdict.cut.empty()) {
          verdict.cut = pluginCut;
          cutNote = std::move(pluginCut);
        }
        ++summary.checked;
        if (item.root < messagesPerPath.size()) ++messagesPerPath[item.root];
        if (verdict.headerSpam)
          ++summary.spamByHeader;
        else if (verdict.bodySpam)
          ++summary.spamByBody;
        else if (doubtful || !verdict.cut.empty())
          ++summary.unchecked;
        anySpam = anySpam || verdict.Spam();
        // Parts the host could not hand over went unchecked: an error of
        // the message, which is then not "clean".
        if (!verdict.cut.empty()) {
          printer.Error(item, cutNote, false);
          ++summary.errors;
        }
        const std::string& why = cutNote.empty() ? doubt : cutNote;
        printer.Message(item, id, verdict, (doubtful || !verdict.cut.empty()) && !verdict.Spam() ? &why : nullptr);
        id = NextMessageId(id);
      }
      // The message's memory goes back before the next one is read, but
      // for the room of an ordinary one's text and fields, which serves the
      // next.
      if (item.text.Size() > kKeptTextBytes) message = hostcommon::MailMessage();
      item.Clear();
      progress.Update(source.BytesDone(), summary.checked + summary.errors);
    }
  }
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  summary.interrupted = StopSignal() != 0;
  progress.Finish();
  failures.Read(session, warn);  // what the last message's end left
  cutOnStop.reset();
  session.Close();
  if (!summary.interrupted)
    for (const std::string& folder : EmptyFolders(options.paths, messagesPerPath))
      printer.Warning(folder + ": no message in this folder" +
                      (options.recursive ? "" : " (-r reads its sub-folders)"));

  for (const FailureKind& kind : failures.Kinds()) summary.failures.emplace_back(kind.name, kind.count);
  summary.lookupFailures = failures.LookupFailures();
  summary.fileErrors = failures.FileFailures();
  printer.Summary(summary, options.summary);

  const hostcommon::HostState& state = hostcommon::State();
  if (state.protocolErrorCount > 0)
    std::fprintf(stderr, "ravelin: note: the plug-in sent %zu service records that break the host contract: %s\n",
                 state.protocolErrorCount, OneLine(Join(state.protocolErrors, "; ")).c_str());

  if (summary.interrupted) return StopStatus(StopSignal());
  if (options.exitCode && anySpam) return kExitSpam;
  if (failures.Total() > 0) return kExitUnavailable;
  if (summary.errors > 0) return options.exitCode ? kExitInputFailedC : kExitInputFailed;
  return kExitChecked;
}

}  // namespace ravelin
