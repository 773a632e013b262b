#pragma once
// The host's SERV_GETPLAINTEXT rendering. Natively a real MIME library
// (GMime) takes the message apart and a real HTML parser (gumbo) renders
// HTML; the Windows host has the raw mode only.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace hostcommon {

// Takes rendered text piece by piece: the plain-text request's buffer, so
// that a large text is written there and not built beside it first, or a
// text. Remembers how the text so far ends, for the break between parts.
class TextSink {
 public:
  virtual ~TextSink() = default;
  void Append(std::string_view piece) {
    if (piece.empty()) return;
    Put(piece);
    size_ += piece.size();
    tail_[0] = piece.size() >= 2 ? piece[piece.size() - 2] : tail_[1];
    tail_[1] = piece.back();
  }
  // Nothing so far, or the text so far ends with CR LF.
  bool AtLineStart() const { return size_ == 0 || (size_ >= 2 && tail_[0] == '\r' && tail_[1] == '\n'); }

 protected:
  virtual void Put(std::string_view piece) = 0;

 private:
  size_t size_ = 0;
  char tail_[2] = {0, 0};
};

class StringSink : public TextSink {
 public:
  std::string text;

 protected:
  void Put(std::string_view piece) override { text.append(piece); }
};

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
void RenderMessageText(std::string_view message, bool convert, TextSink& out, std::string* cut = nullptr);
inline std::string RenderMessageText(std::string_view message, bool convert, std::string* cut = nullptr) {
  StringSink out;
  RenderMessageText(message, convert, out, cut);
  return std::move(out.text);
}

// The text of one body without a header: with convert, HTML is rendered as
// plain text; otherwise the text as it is.
std::string RenderBodyText(const std::string& body, bool convert);

}  // namespace hostcommon
