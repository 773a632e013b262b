#include "host/common/MessageFile.h"

#include <cstring>
#include <string_view>

namespace hostcommon {

namespace {

// RFC 5322 field names: printable characters other than ":".
bool ValidFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 33 || u > 126) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A line without its LF and one CR before it.
std::string_view Content(const std::string& text, size_t start, size_t end) {
  if (end > start && text[end - 1] == '\r') --end;
  return std::string_view(text.data() + start, end - start);
}

}  // namespace

bool ParseMessage(const std::string& text, MailMessage& message, std::string& error, bool copyBody) {
  message.fields.clear();  // its room serves this message too
  message.body.clear();
  message.body.shrink_to_fit();
  message.bodyStart = 0;
  if (text.empty()) {
    error = "not a mail message (empty file)";
    return false;
  }
  // One pass over the header's lines: a line that starts with a blank or
  // tab goes on the field before it (unfolding deletes the line break, and
  // the CR before it); the header ends at the first empty line.
  const char* data = text.data();
  const size_t size = text.size();
  size_t bodyStart = size;
  bool first = true;
  std::string folded;        // a field of several lines, unfolded
  std::string_view field;    // the field being gathered: one line of text, or folded
  bool haveField = false;
  // Takes the gathered field; false when the first one is not a field.
  const auto take = [&]() {
    if (!haveField) return true;
    haveField = false;
    const size_t colon = field.find(':');
    const std::string_view name = colon == std::string_view::npos ? std::string_view() : field.substr(0, colon);
    if (!ValidFieldName(name)) {
      if (first) return false;
      return true;
    }
    first = false;
    size_t valueStart = colon + 1;
    while (valueStart < field.size() && IsBlank(field[valueStart])) ++valueStart;
    message.fields.emplace_back(std::string(name), std::string(field.substr(valueStart)));
    return true;
  };
  for (size_t lineStart = 0; lineStart < size;) {
    const void* lf = std::memchr(data + lineStart, '\n', size - lineStart);
    const size_t lineEnd = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : size;
    const size_t next = lf ? lineEnd + 1 : size;
    const std::string_view line = Content(text, lineStart, lineEnd);
    if (line.empty() && lf) {
      bodyStart = next;
      break;
    }
    if (haveField && IsBlank(text[lineStart])) {
      if (field.data() != folded.data()) folded.assign(field);
      folded.append(line);
      field = folded;
    } else {
      if (!take()) {
        error = "not a mail message (the first line is not a header field)";
        return false;
      }
      field = line;
      haveField = true;
    }
    lineStart = next;
  }
  if (!take()) {
    error = "not a mail message (the first line is not a header field)";
    return false;
  }
  message.bodyStart = bodyStart;
  if (copyBody) message.body.assign(text, bodyStart, std::string::npos);
  if (message.fields.empty()) {
    error = "not a mail message (no header fields)";
    return false;
  }
  return true;
}

}  // namespace hostcommon
