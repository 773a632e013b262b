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

// A field text kept from the message before has its room reused, unless
// that room is large: then it goes back.
constexpr size_t kKeptFieldBytes = 4096;

void Put(std::string& to, std::string_view text) {
  if (to.capacity() > kKeptFieldBytes && text.size() <= kKeptFieldBytes)
    to = std::string(text);
  else
    to.assign(text);
}

// A line without its LF and one CR before it.
std::string_view Content(std::string_view text, size_t start, size_t end) {
  if (end > start && text[end - 1] == '\r') --end;
  return std::string_view(text.data() + start, end - start);
}

}  // namespace

bool ParseMessage(std::string_view text, MailMessage& message, std::string& error, bool copyBody) {
  // The fields of the message before are written over (their room serves
  // this one) and those beyond this message's go.
  auto& fields = message.fields;
  size_t count = 0;
  message.body.clear();
  message.body.shrink_to_fit();
  message.bodyStart = 0;
  const auto fail = [&](const char* reason) {
    fields.resize(count);
    error = reason;
    return false;
  };
  if (text.empty()) return fail("not a mail message (empty file)");
  // One pass over the header's lines: a line that starts with a blank or
  // tab goes on the field before it (unfolding deletes the line break, and
  // the CR before it); the header ends at the first empty line.
  const char* data = text.data();
  const size_t size = text.size();
  size_t bodyStart = size;
  bool first = true;
  std::string folded;      // a field of several lines, unfolded
  std::string_view field;  // the field being gathered: one line of text, or folded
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
    if (count == fields.size()) fields.emplace_back();
    Put(fields[count].first, name);
    Put(fields[count].second, field.substr(valueStart));
    ++count;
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
      if (!take()) return fail("not a mail message (the first line is not a header field)");
      field = line;
      haveField = true;
    }
    lineStart = next;
  }
  if (!take()) return fail("not a mail message (the first line is not a header field)");
  message.bodyStart = bodyStart;
  if (copyBody) message.body.assign(text.substr(bodyStart));
  if (count == 0) return fail("not a mail message (no header fields)");
  fields.resize(count);
  return true;
}

}  // namespace hostcommon
