#include "host/common/MessageFile.h"

namespace hostcommon {

namespace {

// RFC 5322 field names: printable characters other than ":".
bool ValidFieldName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 33 || u > 126) return false;
  }
  return true;
}

}  // namespace

bool ParseMessage(const std::string& text, MailMessage& message, std::string& error, bool copyBody) {
  message = MailMessage();
  if (text.empty()) {
    error = "not a mail message (empty file)";
    return false;
  }
  // Find the empty line that ends the header.
  size_t headerEnd = text.size();
  size_t bodyStart = text.size();
  for (size_t lineStart = 0; lineStart < text.size();) {
    size_t lineEnd = text.find('\n', lineStart);
    const size_t next = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
    if (lineEnd == std::string::npos) lineEnd = text.size();
    size_t contentEnd = lineEnd;
    if (contentEnd > lineStart && text[contentEnd - 1] == '\r') --contentEnd;
    if (contentEnd == lineStart && lineEnd != text.size()) {
      headerEnd = lineStart;
      bodyStart = next;
      break;
    }
    lineStart = next;
  }
  message.bodyStart = bodyStart;
  if (copyBody) message.body = text.substr(bodyStart);

  // Unfold: a line break followed by a blank or tab is deleted.
  std::string header;
  header.reserve(headerEnd);
  for (size_t i = 0; i < headerEnd; ++i) {
    const char c = text[i];
    if (c == '\r' && i + 2 < headerEnd && text[i + 1] == '\n' && (text[i + 2] == ' ' || text[i + 2] == '\t')) {
      ++i;  // skip CR LF
      continue;
    }
    if (c == '\n' && i + 1 < headerEnd && (text[i + 1] == ' ' || text[i + 1] == '\t')) continue;
    header += c;
  }

  bool first = true;
  for (size_t lineStart = 0; lineStart < header.size();) {
    size_t lineEnd = header.find('\n', lineStart);
    const size_t next = lineEnd == std::string::npos ? header.size() : lineEnd + 1;
    if (lineEnd == std::string::npos) lineEnd = header.size();
    std::string line = header.substr(lineStart, lineEnd - lineStart);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lineStart = next;
    const size_t colon = line.find(':');
    const std::string name = colon == std::string::npos ? std::string() : line.substr(0, colon);
    if (!ValidFieldName(name)) {
      if (first) {
        error = "not a mail message (the first line is not a header field)";
        return false;
      }
      continue;
    }
    first = false;
    size_t valueStart = colon + 1;
    while (valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == '\t')) ++valueStart;
    message.fields.emplace_back(name, line.substr(valueStart));
  }
  if (message.fields.empty()) {
    error = "not a mail message (no header fields)";
    return false;
  }
  return true;
}

}  // namespace hostcommon
