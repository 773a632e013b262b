#pragma once
// What the address and domain extraction needs from the filter object: the
// IP exclude list, the filter log and the host's plain-text rendering. The
// filter fills one per call; the extraction keeps nothing of it.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "scan/IpExcludeIndex.h"
#include "scan/UrlHost.h"

namespace scan {

struct ScanContext {
  // No IP exceptions (the body scan needs none).
  ScanContext() : ExcludeIps(IpExcludeIndex::Empty()) {}
  // The index is referred to, not copied: a temporary would not outlive it.
  explicit ScanContext(const IpExcludeIndex& excludeIps) : ExcludeIps(excludeIps) {}
  explicit ScanContext(const IpExcludeIndex&&) = delete;
  // Indexes the list for this context alone (a scan of its own, a test).
  explicit ScanContext(const std::vector<std::string>& excludeIps)
      : ownIndex_(std::make_shared<const IpExcludeIndex>(excludeIps)), ExcludeIps(*ownIndex_) {}

 private:
  std::shared_ptr<const IpExcludeIndex> ownIndex_;  // before ExcludeIps, which may refer to it

 public:
  // Whole or partial dotted addresses ('10', '192.168', '10.0.0.1'), in order.
  const IpExcludeIndex& ExcludeIps;

  // Also take IPv6 relay addresses (and IPv4-mapped ones as IPv4).
  bool CheckIPv6Relays = false;

  // The filter log. Texts are built only while Logging is set and a sink
  // exists, so a disabled log costs one test per line. The sink may throw
  // (a failing log file); the error reaches the caller of the extraction.
  bool Logging = false;
  std::function<void(const std::string& line)> LogLine;
  // Several lines of one decision at once, so that the sink can write them
  // in one piece; when absent they go to LogLine one at a time.
  std::function<void(const std::vector<std::string>& lines)> LogLines;

  // The host's plain-text service (text, convert flag). When absent the
  // answer is empty, as the host interface answers without a host. The text
  // is given away: the answer may take over its memory once the host has
  // answered; a call that throws before leaves it as it was.
  std::function<std::string(std::string&& text, bool convert)> GetPlainText;

  // The host the address scan reduced last and what it asks: a message
  // names the same host again and again.
  mutable std::string LastUrlHost;
  mutable AskedHost LastAskedHost{HostKind::EmptyLabel, {}};

  bool LogOn() const { return Logging && static_cast<bool>(LogLine); }
  void Log(std::string_view line) const {
    if (LogOn()) LogLine(std::string(line));
  }
  std::string PlainText(std::string&& text, bool convert) const {
    return GetPlainText ? GetPlainText(std::move(text), convert) : std::string();
  }
};

// The log lines of one decision (a word of a header value: the string
// checked and what became of it), gathered while it is made and handed to
// the log together when it is made: one write instead of one per line.
class LogGroup {
 public:
  explicit LogGroup(const ScanContext& ctx) : ctx_(ctx) {}
  LogGroup(const LogGroup&) = delete;
  LogGroup& operator=(const LogGroup&) = delete;

  // Whether lines are kept; build a line only then.
  bool On() const { return ctx_.LogOn(); }
  // A fixed line costs nothing while the log is off; a built one is built
  // only under On().
  void Add(const char* line) {
    if (On()) lines_.emplace_back(line);
  }
  void Add(std::string&& line) {
    if (On()) lines_.push_back(std::move(line));
  }
  // Hands the lines gathered to the log (the sink may throw).
  void Write() {
    if (lines_.empty()) return;
    if (ctx_.LogLines) {
      ctx_.LogLines(lines_);
    } else {
      for (const std::string& line : lines_) ctx_.LogLine(line);
    }
    lines_.clear();
  }

 private:
  const ScanContext& ctx_;
  std::vector<std::string> lines_;
};

}  // namespace scan
