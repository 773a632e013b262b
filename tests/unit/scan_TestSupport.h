#pragma once
// Helpers of the scan tests: a context whose filter log is captured, and a
// readable form of texts with control characters for failure messages.
#include <initializer_list>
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

// The filter log lines of the relay-address scan.
inline constexpr const char* kExcludeCheck = "Checking for excluded mail server IPs...";
inline constexpr const char* kAdded = "IP added for checking";
inline constexpr const char* kNotValid = "Not a valid IP address";
inline constexpr const char* kExcluded = "IP found in excluded IP list, not added for checking";

inline std::string Checking(const std::string& word) { return "Checking string: " + word; }
// The three lines of an address that is appended.
inline std::vector<std::string> AddedLines(const std::string& word) { return {Checking(word), kExcludeCheck, kAdded}; }

inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> groups) {
  std::vector<std::string> all;
  for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
  return all;
}

// The text with CR, LF, tab, NUL and other control bytes written as escapes.
inline std::string Shown(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\\')
      out += "\\\\";
    else if (u < 32 || u >= 127) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else
      out += c;
  }
  return out;
}

inline std::string Shown(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += "  [" + Shown(line) + "]\n";
  return out;
}

}  // namespace scantest
