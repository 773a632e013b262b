#pragma once
// The forms of the check's output: one tab-separated line or one JSON object
// per message, and the summary.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravelin {

// A JSON string literal, quotes included. Valid UTF-8 is kept; every byte
// of an invalid sequence is taken as Latin-1 (mail in an 8-bit code page).
std::string JsonString(const std::string& text);
// A number for JSON: up to 15 significant digits, "0" for NaN or infinity.
std::string JsonNumber(double value);
// Tabs and line breaks become blanks, other control characters too.
std::string OneLine(std::string text);
// "%.2f".
std::string TwoDecimals(double value);
// The same, appended to out (a line built once per message, in one buffer).
void AppendJsonString(std::string& out, std::string_view text);
void AppendJsonNumber(std::string& out, double value);
void AppendOneLine(std::string& out, std::string_view text);
void AppendTwoDecimals(std::string& out, double value);
void AppendDecimal(std::string& out, uint64_t value);

struct Summary {
  uint64_t checked = 0;
  uint64_t spamByHeader = 0;
  uint64_t spamByBody = 0;
  uint64_t unchecked = 0;  // not found spam, but a look-up or the check failed
  uint64_t errors = 0;     // paths and messages that could not be read
  // The plug-in's failures by kind (name, count), and their sums.
  std::vector<std::pair<std::string, uint64_t>> failures;
  uint64_t lookupFailures = 0;
  uint64_t fileErrors = 0;
  bool interrupted = false;  // stopped by a signal before the end
  double seconds = 0.0;
  uint64_t Clean() const { return checked - spamByHeader - spamByBody - unchecked; }
  double PerSecond() const { return seconds > 0.0 ? static_cast<double>(checked) / seconds : 0.0; }
};

std::string SummaryText(const Summary& summary);
std::string SummaryJson(const Summary& summary);

}  // namespace ravelin
