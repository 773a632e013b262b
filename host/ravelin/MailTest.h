#pragma once
// Whether a file is mail at all, before it goes to the plug-in. The first
// line alone says little (a JSON file's first line "{"id":..." is a valid
// field name followed by ":"), so a message must also carry, within its
// first header lines, one of the fields every mail system writes: From,
// Date, Received, Message-ID, Return-Path, ...
#include <string>
#include <string_view>

namespace ravelin {

// True when text reads as a mail message: its first line is an RFC 5322
// field name (printable ASCII without ":", blanks allowed before the ":")
// followed by ":", and one of its first header lines is a field that
// messages carry. Otherwise false with the reason ("the first line is not a
// header field", ...).
bool LooksLikeMail(std::string_view text, std::string& reason);

}  // namespace ravelin
