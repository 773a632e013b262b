#include "host/common/MessageFile.h"

#include <cstring>
#include <string_view>

namespace hostcommon {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The bytes of a field name: printable characters other than ":" (RFC
// 5322), in a table, since every header line is read up to its ":".
struct NameBytes {
  bool name[256] = {};
  constexpr NameBytes() {
    for (int c = 33; c <= 126; ++c) name[c] = c != ':';
  }
};
constexpr NameBytes kNameBytes;

// Where a field line's name ends (at its ":"), or npos when the line has
// no valid name before a ":". (A name never continues on a folded line:
// those start with a blank, which no name holds.)
size_t NameEnd(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && kNameBytes.name[static_cast<unsigned char>(line[i])]) ++i;
  return i > 0 && i < line.size() && line[i] == ':' ? i : std::string_view::npos;
}

std::string_view WithoutLeadingBlanks(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  return text.substr(start);
}

// A field text kept from the message before has its room reused, unless
// that room is large: then it goes back.
constexpr size_t kKeptFieldBytes = 4096;

void Put(std::string& to, std::string_view text) {
  if (to.capacity() > kKeptFieldBytes && text.size() <= kKeptFieldBytes) {
    to = std::string(text);
    return;
  }
  // Cleared and appended: within its room a plain copy.
  to.clear();
  to.append(text.data(), text.size());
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
  // the CR before it, and keeps the whitespace); the header ends at the
  // first empty line. The value starts after the blanks that follow the
  // ":", on a later line when the first holds none but blanks.
  const char* data = text.data();
  const size_t size = text.size();
  size_t bodyStart = size;
  bool first = true;       // no field line seen yet
  bool appending = false;  // folded lines go on the last field kept
  for (size_t lineStart = 0; lineStart < size;) {
    const void* lf = std::memchr(data + lineStart, '\n', size - lineStart);
    const size_t lineEnd = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : size;
    const size_t next = lf ? lineEnd + 1 : size;
    const std::string_view line = Content(text, lineStart, lineEnd);
    lineStart = next;
    if (line.empty() && lf) {
      bodyStart = next;
      break;
    }
    if (!first && IsBlank(line.empty() ? '\0' : line[0])) {
      if (appending) {
        std::string& value = fields[count - 1].second;
        value.append(value.empty() ? WithoutLeadingBlanks(line) : line);
      }
      continue;
    }
    const size_t colon = NameEnd(line);
    if (colon == std::string_view::npos) {
      // A later line without a valid name is skipped with its folded lines.
      if (first) return fail("not a mail message (the first line is not a header field)");
      appending = false;
      continue;
    }
    first = false;
    if (count == fields.size()) fields.emplace_back();
    Put(fields[count].first, line.substr(0, colon));
    Put(fields[count].second, WithoutLeadingBlanks(line.substr(colon + 1)));
    ++count;
    appending = true;
  }
  message.bodyStart = bodyStart;
  if (copyBody) message.body.assign(text.substr(bodyStart));
  if (count == 0) return fail("not a mail message (no header fields)");
  fields.resize(count);
  return true;
}

}  // namespace hostcommon
