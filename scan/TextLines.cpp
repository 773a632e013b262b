#include "scan/TextLines.h"

#include <cstring>
#include <utility>

namespace scan {
namespace {

std::string_view CutAtNul(std::string_view text) {
  const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
  if (nul == nullptr) return text;
  return text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
}

// Position of the next CR or LF at or after from, or text.size(). The text
// holds no NUL any more.
size_t NextBreak(std::string_view text, size_t from) {
  const char* p = text.data();
  const size_t n = text.size();
  while (from < n) {
    const unsigned char c = static_cast<unsigned char>(p[from]);
    if (c <= '\r' && (c == '\r' || c == '\n')) return from;
    ++from;
  }
  return n;
}

}  // namespace

void TextLines::Assign(std::string_view text) { Build(CutAtNul(text)); }

void TextLines::Assign(std::string&& text) {
  text.resize(CutAtNul(text).size());
  if (IndexRebuilt(text)) {
    text_ = std::move(text);
    return;
  }
  Build(text);
}

void TextLines::Clear() {
  text_.clear();
  starts_.clear();
}

std::string_view TextLines::operator[](size_t i) const {
  const size_t begin = starts_[i];
  const size_t next = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
  return std::string_view(text_).substr(begin, next - 2 - begin);
}

bool TextLines::IndexRebuilt(std::string_view text) {
  starts_.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    starts_.push_back(pos);
    const size_t end = NextBreak(text, pos);
    if (end + 1 >= text.size() || text[end] != '\r' || text[end + 1] != '\n') return false;
    pos = end + 2;
  }
  return true;
}

void TextLines::Build(std::string_view text) {
  std::string rebuilt;
  std::vector<size_t> starts;
  // One line end is added at most, and a lone CR or LF grows by one.
  rebuilt.reserve(text.size() + 2);
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = NextBreak(text, pos);
    starts.push_back(rebuilt.size());
    rebuilt.append(text, pos, end - pos);
    rebuilt.append("\r\n", 2);
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  text_ = std::move(rebuilt);
  starts_ = std::move(starts);
}

}  // namespace scan
