#pragma once
// What the address and domain extraction needs from the filter object: the
// IP exclude list, the filter log and the host's plain-text rendering. The
// filter fills one per call; the extraction keeps nothing of it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace scan {

struct ScanContext {
  explicit ScanContext(const std::vector<std::string>& excludeIps) : ExcludeIps(excludeIps) {}
  // The list is referred to, not copied: a temporary would not outlive it.
  explicit ScanContext(const std::vector<std::string>&&) = delete;

  // Whole or partial dotted addresses ('10', '192.168', '10.0.0.1'), in order.
  const std::vector<std::string>& ExcludeIps;

  // The filter log. Texts are built only while Logging is set and a sink
  // exists, so a disabled log costs one test per line. The sink may throw
  // (a failing log file); the error reaches the caller of the extraction.
  bool Logging = false;
  std::function<void(const std::string& line)> LogLine;

  // The host's plain-text service (text, convert flag). When absent the
  // answer is empty, as the host interface answers without a host.
  std::function<std::string(const std::string& text, bool convert)> GetPlainText;

  bool LogOn() const { return Logging && static_cast<bool>(LogLine); }
  void Log(std::string_view line) const {
    if (LogOn()) LogLine(std::string(line));
  }
  std::string PlainText(const std::string& text, bool convert) const {
    return GetPlainText ? GetPlainText(text, convert) : std::string();
  }
};

}  // namespace scan
