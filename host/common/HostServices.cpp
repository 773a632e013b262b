/*
 * Answers the requests a plug-in sends while it checks a message, and notes breaches of the
 * contract on the way. A call enters through HostServiceCallback, which tests the record's frame,
 * and Handle then picks the answer by the record's code. Settings, the current message and the
 * plug-in's reports live in the one object State returns, so BeginMessage has to run before the
 * plug-in sees a message. Text answers leave through CopyToBuffer or BufferSink, which both cut to
 * the plug-in's buffer and leave no NUL inside the text.
 */
#include "host/common/HostServices.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/common/MimeDecode.h"
#include "host/common/MimeText.h"

using torvane::ServiceRecord;
using torvane::ServiceResult;

namespace hostcommon {

namespace {

// Bounds the texts held when a plug-in repeats a breach for message after message;
// protocolErrorCount still counts those beyond it.
constexpr size_t kKeptProtocolErrors = 20;

std::string SourceOf(const char* source) { return source ? std::string(source) : std::string(); }

// Checks a text-service block against the contract: first word 0, buffer
// size factor x source length, null buffer exactly for size 0, buffer
// cleared before the call. The source's length, measured once here.
size_t CheckBlock(const char* service, int32_t zero, const char* source, const char* buffer, int32_t size,
                  size_t factor) {
  HostState& state = State();
  if (zero != 0) state.ProtocolError(std::string(service) + ": first word is not 0");
  if (!source) {
    state.ProtocolError(std::string(service) + ": source text is null");
    return 0;
  }
  const size_t length = std::strlen(source);
  // With factor 4, a source of "abc" calls for 12 bytes and an empty one for 0, which the check
  // below pairs with a null buffer.
  const size_t expected = length * factor;
  if (size < 0 || static_cast<size_t>(size) != expected)
    state.ProtocolError(std::string(service) + ": buffer size " + std::to_string(size) + ", expected " +
                        std::to_string(expected));
  if ((buffer == nullptr) != (size == 0)) state.ProtocolError(std::string(service) + ": buffer and size disagree");
  // All zero: the first byte, and every byte equal to the one before it
  // (one comparison of the whole buffer, not a loop per byte).
  if (buffer && size > 0 && (buffer[0] != 0 || std::memcmp(buffer, buffer + 1, static_cast<size_t>(size) - 1) != 0))
    state.ProtocolError(std::string(service) + ": buffer not cleared before the call");
  return length;
}

}  // namespace

// Walks both texts at once without making normalised copies. "a CR LF b CR LF" and "a LF b" have
// their ends at 4 and 3; both read as a, line break, b and reach their ends together, so they
// match.
bool SameLines(std::string_view a, std::string_view b) {
  const auto contentEnd = [](std::string_view s) {
    const size_t last = s.find_last_not_of("\r\n");
    // A text of nothing but line breaks has its end at 0 and so equals an empty one.
    return last == std::string::npos ? 0 : last + 1;
  };
  const size_t aEnd = contentEnd(a), bEnd = contentEnd(b);
  size_t i = 0, j = 0;
  // The next character up to end, a line break of any form read as '\n'.
  const auto next = [](std::string_view s, size_t& k, size_t end) -> int {
    const char c = s[k++];
    if (c == '\r') {
      if (k < end && s[k] == '\n') ++k;
      return '\n';
    }
    return static_cast<unsigned char>(c);
  };
  while (i < aEnd && j < bEnd)
    if (next(a, i, aEnd) != next(b, j, bEnd)) return false;
  return i == aEnd && j == bEnd;
}

void WritePlainTextAnswer(std::string_view source, bool convert, TextSink& out) {
  HostState& state = State();
  if (state.rawText || !MimeRenderingAvailable()) {
    out.Append(source);
  } else if (!state.currentMessage.empty() && SameLines(source, state.currentBody)) {
    // The body alone lacks the header, which names its content type and transfer encoding, so the
    // whole message is rendered instead. This is also the branch that can fill state.cut.
    RenderMessageText(state.currentMessage, convert, out, &state.cut);
  } else {
    out.Append(RenderBodyText(std::string(source), convert));
  }
}

std::string PlainTextAnswer(std::string_view source, bool convert) {
  StringSink out;
  WritePlainTextAnswer(source, convert, out);
  return std::move(out.text);
}

namespace {

// Writes an answer into a text service's buffer as it comes, cut to the
// buffer's size less one and always ended by a NUL, as CopyToBuffer does.
class BufferSink : public TextSink {
 public:
  // A null buffer or a size of 0 or less gives room 0, so Put returns before it touches the
  // buffer. One byte is held back for the NUL, and writing it here leaves a valid empty string
  // when no piece follows.
  BufferSink(char* buffer, int32_t size) : buffer_(buffer), room_(buffer && size > 0 ? size - 1 : 0) {
    if (buffer_ && size > 0) buffer_[0] = '\0';
  }

 protected:
  void Put(std::string_view piece) override {
    // used_ never passes room_, so the subtraction cannot wrap. With size 6 the room is 5: the
    // pieces "abc" and "def" leave "abcde", and later ones are dropped.
    const size_t n = std::min(piece.size(), room_ - used_);
    if (n == 0) return;
    std::memcpy(buffer_ + used_, piece.data(), n);
    BlankNuls(buffer_ + used_, n);
    used_ += n;
    buffer_[used_] = '\0';
  }

 private:
  char* buffer_;
  size_t room_;
  size_t used_ = 0;
};

ServiceResult Handle(ServiceRecord& record) {
  HostState& state = State();
  switch (record.code) {
    case torvane::SERV_TRANSLATESTRING: {
      auto* block = reinterpret_cast<torvane::TranslateStringBlock*>(record.lParam);
      if (!block) break;
      CheckBlock("SERV_TRANSLATESTRING", block->zero, block->source, block->buffer, block->bufferSize, 4);
      const std::string source = SourceOf(block->source);
      const auto found = state.translations.find(source);
      // A string without a translation goes back as it came.
      CopyToBuffer(block->buffer, block->bufferSize, found == state.translations.end() ? source : found->second);
      return 0;
    }
    case torvane::SERV_FOUNDSPAMWORDS: {
      const char* text = reinterpret_cast<const char*>(record.lParam);
      if (!text) {
        state.ProtocolError("SERV_FOUNDSPAMWORDS: no text");
        break;
      }
      if (record.wParam != state.currentId)
        state.ProtocolError("SERV_FOUNDSPAMWORDS: message id " + std::to_string(record.wParam) + ", expected " +
                            std::to_string(state.currentId));
      if (std::strpbrk(text, "\t\r\n")) state.ProtocolError("SERV_FOUNDSPAMWORDS: text holds a tab or line break");
      state.reasons.push_back(text);
      return 0;
    }
    case torvane::SERV_GETTORVANEVER: return static_cast<ServiceResult>(torvane::MakeVersion(3, 0, 0));
    case torvane::SERV_GETPLAINTEXT: {
      auto* block = reinterpret_cast<torvane::GetPlainTextBlock*>(record.lParam);
      if (!block) break;
      const size_t length =
          CheckBlock("SERV_GETPLAINTEXT", block->zero, block->source, block->buffer, block->bufferSize, 2);
      if (block->convert != 0 && block->convert != -1)
        state.ProtocolError("SERV_GETPLAINTEXT: convert flag is neither 0 nor -1");
      // The answer is written into the buffer as it is made, without a copy
      // between (a large body would otherwise be held once more).
      const std::string_view source = block->source ? std::string_view(block->source, length) : std::string_view();
      // If rendering throws midway, the buffer keeps the pieces written so far, since Put ends the
      // text with a NUL after each one.
      BufferSink out(block->buffer, block->bufferSize);
      WritePlainTextAnswer(source, block->convert != 0, out);
      return 0;
    }
    case torvane::SERV_MIMEDECODE: {
      auto* block = reinterpret_cast<torvane::MimeDecodeBlock*>(record.lParam);
      if (!block) break;
      CheckBlock("SERV_MIMEDECODE", block->zero, block->source, block->buffer, block->bufferSize, 4);
      if (block->zero2 != 0) state.ProtocolError("SERV_MIMEDECODE: bytes 18-19 are not 0");
      const std::string source = SourceOf(block->source);
      // Starts as the source, so that an unknown kind is reported but still hands back the text
      // undecoded.
      std::string decoded = source;
      if (block->kind == torvane::kMimeHeaderValue)
        decoded = DecodeEncodedWords(source);
      else if (block->kind == torvane::kMimeBase64Body)
        decoded = DecodeBase64(source);
      else
        state.ProtocolError("SERV_MIMEDECODE: unknown kind " + std::to_string(block->kind));
      CopyToBuffer(block->buffer, block->bufferSize, decoded);
      return 0;
    }
    case torvane::SERV_NOTRAINING:
      if (record.wParam != state.currentId)
        state.ProtocolError("SERV_NOTRAINING: message id " + std::to_string(record.wParam) + ", expected " +
                            std::to_string(state.currentId));
      state.noTraining = true;
      return 0;
    case torvane::SERV_TRANSLATEWINDOW:
    default: break;
  }
  return 0;
}

}  // namespace

// Resets what belongs to one message. The protocol errors and their count stay, so they add up
// from message to message.
void HostState::BeginMessage(int32_t id, std::string_view message, std::string_view body) {
  currentId = id;
  currentMessage = message;
  currentBody = body;
  reasons.clear();
  noTraining = false;
  cut.clear();
}

// Drops the views only: currentId, reasons, noTraining and cut stay readable until the next
// BeginMessage. With currentMessage empty, a later plain text request is answered from its source
// alone.
void HostState::EndMessage() {
  currentMessage = {};
  currentBody = {};
}

void HostState::ProtocolError(const std::string& text) {
  ++protocolErrorCount;
  if (protocolErrors.size() < kKeptProtocolErrors) protocolErrors.push_back(text);
}

HostState& State() {
  static HostState state;
  return state;
}

void CopyToBuffer(char* buffer, int32_t size, std::string_view text) {
  if (!buffer || size <= 0) return;
  // One byte is kept for the NUL: size 4 and the text "hello" give "hel".
  const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  BlankNuls(buffer, n);
  buffer[n] = '\0';
}

void BlankNuls(char* text, size_t size) {
  // Each search resumes at the NUL just blanked, so the text is passed over once, and the length
  // left (size less the offset) stays at least 1.
  for (char* nul = static_cast<char*>(std::memchr(text, 0, size)); nul;
       nul = static_cast<char*>(std::memchr(nul, 0, size - static_cast<size_t>(nul - text))))
    *nul = ' ';
}

bool HoldsNul(std::string_view text) { return std::memchr(text.data(), 0, text.size()) != nullptr; }

ServiceResult TORVANE_CC HostServiceCallback(ServiceRecord* record) {
  HostState& state = State();
  if (!record) {
    state.ProtocolError("service record is null");
    return 0;
  }
  if (record->cbSize != static_cast<int32_t>(sizeof(ServiceRecord)))
    state.ProtocolError("cbSize " + std::to_string(record->cbSize) + ", expected " +
                        std::to_string(sizeof(ServiceRecord)));
  if (!record->name || std::strcmp(record->name, "Torvane") != 0) state.ProtocolError("name is not \"Torvane\"");
  if (record->zero != 0) state.ProtocolError("bytes 14-15 are not 0");
  // The caller is the plug-in, whose frames may not be built to unwind a C++ exception of the
  // host. A std::exception therefore ends here as a protocol error and the answer 0.
  try {
    return Handle(*record);
  } catch (const std::exception& e) {
    state.ProtocolError(std::string("host failed: ") + e.what());
    return 0;
  }
}

bool LoadTranslations(const std::string& path, std::map<std::string, std::string>& table, std::string& error) {
  // Binary mode leaves CR LF as it is on every platform, so the CR is taken off by hand below.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read translations file " + path;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    // Only the first "=" splits, so "a=b=c" maps a to "b=c". A key met again takes the later
    // value, also over one the caller's table already held.
    table[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return true;
}

}  // namespace hostcommon
