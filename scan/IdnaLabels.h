#pragma once
// International domain names in the form DNS asks them: UTS 46 processing
// (the IDNA mapping table, non-transitional, NFC) and Punycode (RFC 3492).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace scan {

// The name, in UTF-8, as A-labels in lower case ("Bücher.example" gives
// "xn--bcher-kva.example"). Empty when it does not convert: bytes that are
// not UTF-8, a disallowed code point, a label that breaks the validity
// criteria (a leading combining mark, a misplaced joiner, mixed directions,
// a Punycode label that does not decode or not to NFC), or a label longer
// than 63 characters as an A-label.
std::optional<std::string> ToALabels(std::string_view utf8);

// The length of the UTF-8 sequence at text[pos] when it is a code point that
// can stand in a host name (valid, deviation, ignored, or mapped to letters,
// digits, "-", "." or other such code points); 0 for anything else (bytes
// that are not UTF-8, a disallowed code point, one that maps to ASCII
// punctuation such as a fullwidth comma or bracket).
size_t HostSequenceAt(std::string_view text, size_t pos);

// Punycode (RFC 3492) of one label, without the "xn--" prefix: encoded in
// lower case, decoded from either case. Empty on overflow or bad input.
std::optional<std::string> PunycodeEncode(std::u32string_view label);
std::optional<std::u32string> PunycodeDecode(std::string_view encoded);

// The Unicode version of the mapping table compiled in.
const char* IdnaTableVersion();

}  // namespace scan
