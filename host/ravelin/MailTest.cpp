#include "host/ravelin/MailTest.h"

#include <cstring>
#include <string_view>

#include "platform/Ascii.h"

namespace ravelin {

namespace {

// Header lines looked at for a known field: far more than any mail system
// puts before From or Received, few enough that a large non-mail file is
// refused at once.
constexpr size_t kLinesLooked = 100;

// Fields that mail carries: the ones RFC 5322 asks for (From, Date), the
// ones transport adds (Received, Return-Path, Delivered-To) and those every
// mail program writes.
constexpr const char* kMailFields[] = {
    "Received",
    "From",
    "Date",
    "Message-ID",
    "Return-Path",
    "To",
    "Subject",
    "Sender",
    "Reply-To",
    "Cc",
    "MIME-Version",
    "Delivered-To",
    "X-Original-To",
    "In-Reply-To",
    "References",
    "DKIM-Signature",
    "Authentication-Results",
};

bool SameName(std::string_view a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (platform::LowerAscii(a[i]) != platform::LowerAscii(b[i])) return false;
  return true;
}

// The field name of a header line ("" when the line is not a field): one
// or more printable ASCII characters other than ":", optional blanks, ":".
std::string_view FieldName(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] >= 33 && line[i] <= 126 && line[i] != ':') ++i;
  const size_t end = i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (end == 0 || i >= line.size() || line[i] != ':') return {};
  return line.substr(0, end);
}

bool IsMailField(std::string_view name) {
  for (const char* field : kMailFields)
    if (SameName(name, field)) return true;
  return false;
}

}  // namespace

bool LooksLikeMail(std::string_view text, std::string& reason) {
  if (text.empty()) {
    reason = "empty file";
    return false;
  }
  size_t start = 0;
  for (size_t n = 0; n < kLinesLooked && start < text.size(); ++n) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (line.empty()) break;                          // the end of the header
    if (line[0] == ' ' || line[0] == '\t') continue;  // a folded line goes on a field
    const std::string_view name = FieldName(line);
    if (n == 0 && name.empty()) {
      reason = "the first line is not a header field";
      return false;
    }
    if (!name.empty() && IsMailField(name)) return true;
  }
  reason = "no field that mail carries (From, Date, Received, ...) in its header";
  return false;
}

}  // namespace ravelin
