#pragma once
// The host's SERV_GETPLAINTEXT rendering. Natively a real MIME library
// (GMime) takes the message apart and a real HTML parser (gumbo) renders
// HTML; the Windows host has the raw mode only.
#include <string>
#include <string_view>

namespace hostcommon {

// False when only the raw mode exists (Windows).
bool MimeRenderingAvailable();
void StartMimeLibrary();
void StopMimeLibrary();

// How deep multiparts and attached messages may nest; the MIME library
// stops parsing below this and the parts there are not rendered.
constexpr int kMaxMimeNesting = 1024;

// The decoded text of every text part of message (a whole message with its
// header); with convert, text/html parts are rendered as plain text. The
// parts are joined by CR LF. When parts were left out because they nest
// deeper than kMaxMimeNesting, cut (when given) is "MIME nesting deeper than
// 1024"; otherwise it is left alone.
std::string RenderMessageText(std::string_view message, bool convert, std::string* cut = nullptr);

// The text of one body without a header: with convert, HTML is rendered as
// plain text; otherwise the text as it is.
std::string RenderBodyText(const std::string& body, bool convert);

}  // namespace hostcommon
