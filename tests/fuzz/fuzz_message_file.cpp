// Arbitrary bytes as a message file and as an mbox file, read the way the
// hosts read them, plus the host's MIME decoders. What must always hold: no
// crash; a parsed message has fields with valid names and values without
// line breaks, and its body is the end of the text; the mbox reader
// consumes every byte, numbers its messages 1, 2, ..., gives each either a
// text within the size limit or an error, never both; the decoders never
// lengthen their input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/common/MessageFile.h"
#include "host/common/MimeDecode.h"
#include "host/ravelin/MessageSource.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckParsed(const std::string& text) {
  hostcommon::MailMessage message;
  std::string error;
  if (!hostcommon::ParseMessage(text, message, error)) {
    Check(!error.empty());
    return;
  }
  Check(!message.fields.empty());
  for (const auto& [name, value] : message.fields) {
    Check(!name.empty());
    for (char c : name) Check(c > 32 && c < 127 && c != ':');
    Check(value.find('\n') == std::string::npos);
  }
  Check(message.body.size() <= text.size());
  Check(text.compare(text.size() - message.body.size(), std::string::npos, message.body) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckParsed(text);

  std::FILE* file = std::tmpfile();
  if (file == nullptr) return 0;
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
    std::fclose(file);
    return 0;
  }
  std::rewind(file);
  ravelin::MboxReader reader("fuzz.mbox", file);
  ravelin::MessageItem item;
  uint64_t expected = 1;
  while (reader.Next(item)) {
    Check(item.index == expected++);
    Check(expected <= size + 2);
    Check(item.error.empty() != item.text.Empty());
    Check(item.text.Size() <= ravelin::kMaxMessageBytes);
    if (item.error.empty()) CheckParsed(std::string(item.text.View()));
  }
  Check(reader.Offset() == size);
  Check(!reader.Next(item));
  (void)ravelin::IsMboxFromLine(text);

  Check(hostcommon::DecodeBase64(text).size() <= text.size());
  Check(hostcommon::DecodeEncodedWords(text).size() <= text.size());
  return 0;
}
