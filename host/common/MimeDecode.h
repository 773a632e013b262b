#pragma once
// The decoders behind the host's SERV_MIMEDECODE service. Charsets are not
// converted: decoded bytes are handed back as they are.
#include <string>

namespace hostcommon {

// Base64: characters outside the alphabet (line breaks, blanks) are skipped;
// decoding stops at the first "=".
std::string DecodeBase64(const std::string& text);

// RFC 2047 encoded words ("=?charset?B?...?=" and "=?charset?Q?...?=") in a
// header value; whitespace between two adjacent encoded words is dropped.
// Anything that is not a well-formed encoded word stays as it is.
std::string DecodeEncodedWords(const std::string& text);

}  // namespace hostcommon
