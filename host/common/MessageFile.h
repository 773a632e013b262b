#pragma once
// Reading a message file (RFC 5322) into header fields and body, the way
// the hosts hand a message to the plug-in.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hostcommon {

// A message larger than this is refused (mail servers refuse far smaller
// ones), so that one odd file cannot exhaust the memory.
constexpr size_t kMaxMessageBytes = size_t{64} << 20;

struct MailMessage {
  std::vector<std::pair<std::string, std::string>> fields;  // name, value
  std::string body;                                         // the text after the empty line, as in the file
  size_t bodyStart = 0;                                     // where it starts in the text
};

// The header ends at the first empty line (LF or CR LF files). Fields are
// unfolded by deleting each line break that a blank or tab follows (the
// whitespace stays); the name is the text before the first ":", the value the
// text after it without leading blanks and tabs. A later header line without
// a valid name is skipped. False, with an error text, when the text is not
// mail: empty, or its first line is not a header field.
// copyBody false leaves body empty (bodyStart tells where it is), so that a
// large message is not held twice.
bool ParseMessage(std::string_view text, MailMessage& message, std::string& error, bool copyBody = true);

}  // namespace hostcommon
