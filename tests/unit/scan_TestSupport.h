#pragma once
// Helpers of the scan tests: a context whose filter log is captured, and a
// readable form of texts with control characters for failure messages.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/ScanContext.h"

namespace scantest {

class Capture {
 public:
  explicit Capture(std::vector<std::string> excludeIps = {}) : excludeIps_(std::move(excludeIps)), ctx(excludeIps_) {
    ctx.Logging = true;
    ctx.LogLine = [this](const std::string& line) { log.push_back(line); };
    ctx.GetPlainText = [](const std::string& text, bool) { return text; };
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

 private:
  std::vector<std::string> excludeIps_;  // before ctx, which refers to it

 public:
  scan::ScanContext ctx;
  std::vector<std::string> log;
};

// The text with CR, LF, tab, NUL and other control bytes written as escapes.
inline std::string Shown(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else if (u < 32 || u >= 127) { out += "\\x"; out += kHex[u >> 4]; out += kHex[u & 15]; }
    else out += c;
  }
  return out;
}

inline std::string Shown(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += "  [" + Shown(line) + "]\n";
  return out;
}

}  // namespace scantest
