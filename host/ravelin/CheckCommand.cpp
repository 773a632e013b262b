#include "host/ravelin/CheckCommand.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host/common/HostServices.h"
#include "host/common/MessageFile.h"
#include "host/common/PluginSession.h"
#include "host/ravelin/MessageSource.h"
#include "host/ravelin/Output.h"
#include "host/ravelin/Progress.h"
#include "host/ravelin/Terminal.h"

namespace ravelin {

using hostcommon::NextMessageId;
using hostcommon::PluginSession;
using hostcommon::Verdict;

namespace {

// RAVELIN_PROGRESS_AFTER_MS shortens the second after which the bar appears
// (the tests use it to see the bar without a long run).
std::chrono::milliseconds ProgressDelay() {
  const char* value = std::getenv("RAVELIN_PROGRESS_AFTER_MS");
  if (!value || !*value) return Progress::kShowAfter;
  char* end = nullptr;
  const long ms = std::strtol(value, &end, 10);
  if (*end || ms < 0 || ms > 3600000) return Progress::kShowAfter;
  return std::chrono::milliseconds(ms);
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

class Printer {
 public:
  Printer(bool json, Progress& progress) : json_(json), progress_(progress), sameTerminal_(StandardOutputIsTerminal()) {}

  void Message(const MessageItem& item, int32_t id, const Verdict& verdict) {
    const char* by = verdict.headerSpam ? "header" : verdict.bodySpam ? "body" : nullptr;
    const std::string reason = Join(verdict.reasons, " | ");
    std::string out;
    if (json_) {
      out = "{\"file\":" + JsonString(item.file) + ",\"index\":" + (item.index ? std::to_string(item.index) : "null") +
            ",\"id\":" + std::to_string(id) + ",\"verdict\":" + (verdict.Spam() ? "\"spam\"" : "\"clean\"") +
            ",\"by\":" + (by ? JsonString(by) : "null") + ",\"probability\":" + JsonNumber(verdict.probability) +
            ",\"reason\":" + JsonString(reason) + ",\"notraining\":" + (verdict.noTraining ? "true" : "false") + "}\n";
    } else {
      out = std::string(verdict.Spam() ? "spam" : "clean") + "\t" + TwoDecimals(verdict.probability) + "\t" +
            (by ? by : "-") + "\t" + (reason.empty() ? "-" : OneLine(reason)) + "\t" + OneLine(item.Name()) + "\n";
    }
    ToStdout(out);
  }

  void Error(const MessageItem& item, const std::string& error) {
    progress_.Suspend();
    std::fflush(stdout);
    std::fputs(("ravelin: " + OneLine(item.Name()) + ": " + OneLine(error) + "\n").c_str(), stderr);
    std::fflush(stderr);
    if (json_)
      Write("{\"file\":" + JsonString(item.file) + ",\"index\":" + (item.index ? std::to_string(item.index) : "null") +
            ",\"verdict\":\"error\",\"error\":" + JsonString(error) + "}\n");
    progress_.Resume();
  }

  void Summary(const ravelin::Summary& summary) {
    ToStdout(json_ ? SummaryJson(summary) + "\n" : "\n" + SummaryText(summary));
    std::fflush(stdout);
  }

 private:
  void ToStdout(const std::string& text) {
    if (!sameTerminal_) {
      Write(text);
      return;
    }
    progress_.Suspend();
    Write(text);
    progress_.Resume();
  }
  bool json_;
  Progress& progress_;
  bool sameTerminal_;
};

}  // namespace

int RunCheck(const CheckOptions& options) {
  namespace fs = std::filesystem;
  const fs::path plugins = fs::path(options.home) / "plugins";
  std::error_code ec;
  if (!fs::is_directory(plugins, ec)) {
    std::fprintf(stderr, "ravelin: %s: no plugins folder (the plug-in is looked for in %s)\n", options.home.c_str(),
                 PluginSession::LibraryPathIn(plugins.string()).c_str());
    return 2;
  }
  PluginSession session;
  std::string error;
  if (!session.Open(plugins.string(), options.rawText, error)) {
    std::fprintf(stderr, "ravelin: %s\n", OneLine(error).c_str());
    return 2;
  }

  MessageSource source(ExpandPaths(options.paths));
  Progress progress(StandardErrorIsTerminal(), source.TotalBytes(), ProgressDelay());
  Printer printer(options.json, progress);
  ravelin::Summary summary;
  int32_t id = options.firstId;
  const auto start = std::chrono::steady_clock::now();
  MessageItem item;
  hostcommon::MailMessage message;
  while (source.Next(item)) {
    if (item.error.empty() && !hostcommon::ParseMessage(item.text, message, error)) item.error = error;
    if (!item.error.empty()) {
      printer.Error(item, item.error);
      ++summary.errors;
    } else {
      const Verdict verdict = session.Check(id, item.text, message.fields, message.body);
      ++summary.checked;
      if (verdict.headerSpam)
        ++summary.spamByHeader;
      else if (verdict.bodySpam)
        ++summary.spamByBody;
      printer.Message(item, id, verdict);
      id = NextMessageId(id);
    }
    progress.Update(source.BytesDone(), summary.checked + summary.errors);
  }
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  progress.Finish();
  session.Close();
  printer.Summary(summary);

  const hostcommon::HostState& state = hostcommon::State();
  if (state.protocolErrorCount > 0)
    std::fprintf(stderr, "ravelin: note: the plug-in sent %zu service records that break the host contract: %s\n",
                 state.protocolErrorCount, OneLine(Join(state.protocolErrors, "; ")).c_str());
  return summary.errors ? 1 : 0;
}

}  // namespace ravelin
