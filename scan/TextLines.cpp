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

// Finds the line breaks of a text (already cut at its NUL) from left to
// right. The next CR and the next LF are each remembered until passed, so
// every byte is searched at most once per kind, whatever the mix of breaks.
class BreakFinder {
 public:
  explicit BreakFinder(std::string_view text) : text_(text), nextCr_(Find('\r', 0)), nextLf_(Find('\n', 0)) {}

  // Position of the first CR or LF at or after from, or the text's size.
  size_t Next(size_t from) {
    if (nextCr_ < from) nextCr_ = Find('\r', from);
    if (nextLf_ < from) nextLf_ = Find('\n', from);
    return nextCr_ < nextLf_ ? nextCr_ : nextLf_;
  }

 private:
  size_t Find(char c, size_t from) const {
    // Short lines are common: look at a few bytes before calling memchr.
    const size_t quick = from + 16 < text_.size() ? from + 16 : text_.size();
    for (; from < quick; ++from)
      if (text_[from] == c) return from;
    if (from >= text_.size()) return text_.size();
    const void* hit = std::memchr(text_.data() + from, c, text_.size() - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text_.data()) : text_.size();
  }

  std::string_view text_;
  size_t nextCr_;
  size_t nextLf_;
};

}  // namespace

void TextLines::Assign(std::string_view text) {
  text = CutAtNul(text);
  if (IndexRebuilt(text)) {
    text_.assign(text.data(), text.size());
    return;
  }
  Build(text);
}

void TextLines::Assign(std::string&& text) {
  text.resize(CutAtNul(text).size());
  if (IndexRebuilt(text)) {
    text_ = std::move(text);
    return;
  }
  Build(text);
  // The caller gave the text away: free it now, not when the caller's
  // variable ends, or a large text is held beside its rebuilt form.
  std::string().swap(text);
}

void TextLines::Clear() {
  text_.clear();
  starts_.clear();
}

std::string TextLines::TakeText() {
  std::string text = std::move(text_);
  Clear();
  return text;
}

std::string_view TextLines::operator[](size_t i) const {
  const size_t begin = starts_[i];
  const size_t next = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
  return std::string_view(text_).substr(begin, next - 2 - begin);
}

bool TextLines::IndexRebuilt(std::string_view text) {
  starts_.clear();
  BreakFinder breaks(text);
  size_t pos = 0;
  while (pos < text.size()) {
    starts_.push_back(pos);
    const size_t end = breaks.Next(pos);
    if (end + 1 >= text.size() || text[end] != '\r' || text[end + 1] != '\n') return false;
    pos = end + 2;
  }
  return true;
}

void TextLines::Build(std::string_view text) {
  std::string rebuilt;
  std::vector<size_t> starts;
  rebuilt.reserve(text.size() + text.size() / 16 + 2);
  BreakFinder breaks(text);
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = breaks.Next(pos);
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
