/*
 * Builds the pieces of the check's records, and the summary as text or as JSON. The Append
 * functions write at the end of the caller's string, so a record can grow in one buffer; the
 * functions that return a string wrap them or do the same work on a copy. Text for JSON passes
 * through a table of plain characters, then a UTF-8 check, then the escapes. Doubles for JSON and
 * for two decimals share one std::to_chars helper. The only shared state is constant tables.
 */
#include "host/ravelin/Output.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace ravelin {

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0.
size_t Utf8Length(std::string_view text, size_t i) {
  // Plain char may be signed, and a byte such as 0xE9 would then be negative and miss every range
  // below.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  size_t length = 0;
  uint32_t minimum = 0, value = 0;
  // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 only values past U+10FFFF,
  // so they give 0, as does a continuation byte in first place.
  if (c >= 0xC2 && c <= 0xDF)
    length = 2, minimum = 0x80, value = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF)
    length = 3, minimum = 0x800, value = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4)
    length = 4, minimum = 0x10000, value = c & 0x07;
  else
    return 0;
  // Checked before the loop reads on, so a sequence cut off by the end of the text counts as
  // invalid.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 gives 0, below 0x800) and surrogates (ED A0 80 gives 0xD800),
  // which the lead byte alone does not rule out.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

void AppendEscape(std::string& out, unsigned value) {
  static const char kHex[] = "0123456789abcdef";
  const char escape[6] = {'\\', 'u', '0', '0', kHex[(value >> 4) & 0xF], kHex[value & 0xF]};
  out.append(escape, sizeof escape);
}

// Characters a JSON string holds as they are: printable ASCII but the
// quote and the backslash (a table: file names run long).
struct PlainTable {
  bool plain[256] = {};
  // Filled at compile time. 0x7F and all bytes above it stay false, so they leave the fast path
  // and are looked at singly.
  constexpr PlainTable() {
    for (int c = 0x20; c < 0x7F; ++c) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainTable kPlain;

bool Plain(unsigned char c) { return kPlain.plain[c]; }

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    // Runs of plain characters go in one piece.
    size_t run = i;
    while (run < text.size() && Plain(static_cast<unsigned char>(text[run]))) ++run;
    if (run > i) {
      out.append(text.data() + i, run - i);
      i = run;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (const size_t length = Utf8Length(text, i)) {
        out.append(text, i, length);
        i += length;
      } else {
        AppendEscape(out, c);  // Latin-1
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // The control characters without a short form here, 0x7F among them.
      default: AppendEscape(out, c);
    }
    ++i;
  }
  out += '"';
}

std::string JsonString(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendJsonString(out, text);
  return out;
}

namespace {

// The text printf would write with "%.<precision>g" or "%.<precision>f" in
// the C locale, which the process keeps, made without printf's machinery
// (room for the longest "%.2f" of a double).
void AppendFormatted(std::string& out, std::chars_format format, int precision, double value) {
  // The longest "%.2f" has a sign, 309 digits, the point and two decimals: 313 characters.
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
  if (r.ec == std::errc()) out.append(buffer, static_cast<size_t>(r.ptr - buffer));
}

}  // namespace

void AppendJsonNumber(std::string& out, double value) {
  // JSON has no literal for NaN or infinity. With 15 digits the sum 0.1 + 0.2 is written as 0.3,
  // without its binary remainder.
  if (std::isfinite(value))
    AppendFormatted(out, std::chars_format::general, 15, value);
  else
    out += '0';
}

std::string JsonNumber(double value) {
  std::string out;
  AppendJsonNumber(out, value);
  return out;
}

void AppendOneLine(std::string& out, std::string_view text) {
  // Only the new part is cleaned: the tabs that already separate fields in out must survive.
  const size_t start = out.size();
  out.append(text);
  for (size_t i = start; i < out.size(); ++i)
    if (static_cast<unsigned char>(out[i]) < 32 || out[i] == 0x7F) out[i] = ' ';
}

std::string OneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 0x7F) c = ' ';
  return text;
}

void AppendTwoDecimals(std::string& out, double value) { AppendFormatted(out, std::chars_format::fixed, 2, value); }

std::string TwoDecimals(double value) {
  std::string out;
  AppendTwoDecimals(out, value);
  return out;
}

void AppendDecimal(std::string& out, uint64_t value) {
  char buffer[24];
  // The largest uint64_t has 20 digits, so the conversion cannot run out of room and its error
  // code is not looked at.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, static_cast<size_t>(end - buffer));
}

std::string SummaryText(const Summary& s) {
  char rate[64];
  std::snprintf(rate, sizeof rate, "%.1f", s.PerSecond());
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%.2f s", s.seconds);
  std::string out;
  const auto line = [&](const char* label, const std::string& value) {
    std::string padded = label;
    // Values line up in column 19. A label of more than 18 characters would be cut here, not
    // pushed out.
    padded.resize(18, ' ');
    out += padded + value + "\n";
  };
  if (s.interrupted) out += "interrupted: the messages after these were not checked\n";
  line("messages checked", std::to_string(s.checked));
  line("spam by header", std::to_string(s.spamByHeader));
  line("spam by body", std::to_string(s.spamByBody));
  line("clean", std::to_string(s.Clean()));
  line("unchecked", std::to_string(s.unchecked));
  line("errors", std::to_string(s.errors));
  line("look-up failures", std::to_string(s.lookupFailures));
  line("file errors", std::to_string(s.fileErrors));
  line("time taken", seconds);
  line("messages/second", rate);
  return out;
}

std::string SummaryJson(const Summary& s) {
  std::string failures;
  // The comma goes before each entry but the first, which is known by failures still being empty.
  for (const auto& [name, count] : s.failures)
    failures += (failures.empty() ? "" : ",") + JsonString(name) + ":" + std::to_string(count);
  // Seconds are rounded to three decimals and the rate to one before they are formatted: 1.23456
  // becomes 1235 / 1000, written as 1.235.
  return "{\"summary\":{\"checked\":" + std::to_string(s.checked) +
         ",\"spam_header\":" + std::to_string(s.spamByHeader) + ",\"spam_body\":" + std::to_string(s.spamByBody) +
         ",\"clean\":" + std::to_string(s.Clean()) + ",\"unchecked\":" + std::to_string(s.unchecked) +
         ",\"errors\":" + std::to_string(s.errors) + ",\"lookup_failures\":" + std::to_string(s.lookupFailures) +
         ",\"file_errors\":" + std::to_string(s.fileErrors) + ",\"failures\":{" + failures + "}" +
         ",\"interrupted\":" + (s.interrupted ? "true" : "false") +
         ",\"seconds\":" + JsonNumber(std::round(s.seconds * 1000.0) / 1000.0) +
         ",\"messages_per_second\":" + JsonNumber(std::round(s.PerSecond() * 10.0) / 10.0) + "}}";
}

}  // namespace ravelin
