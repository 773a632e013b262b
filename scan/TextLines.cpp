#include "scan/TextLines.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <utility>

namespace scan {
namespace {

std::string_view CutAtNul(std::string_view text) {
  const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
  if (nul == nullptr) return text;
  return text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
}

// The number of CR and NUL bytes in text, eight bytes at a time: a byte of
// x is zero exactly when its high bit stays clear in ((x & 7f..) + 7f..) | x.
size_t CountCrAndNul(std::string_view text) {
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
  constexpr uint64_t kCr = 0x0d0d0d0d0d0d0d0dull;
  const auto zeroBytes = [](uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); };
  size_t count = 0;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    const uint64_t hits = zeroBytes(word ^ kCr) | zeroBytes(word);
    if (hits) count += static_cast<size_t>(std::bitset<64>(hits).count());
  }
  for (; i < text.size(); ++i) count += text[i] == '\r' || text[i] == '\0' ? 1 : 0;
  return count;
}

}  // namespace

LineSplitter::LineSplitter(std::string_view text)
    : text_(CutAtNul(text)), nextCr_(Find('\r', 0)), nextLf_(Find('\n', 0)) {}

bool LineSplitter::Next(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  const size_t end = NextBreak(pos_);
  line = text_.substr(pos_, end - pos_);
  pos_ = end;
  if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
  if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  return true;
}

size_t LineSplitter::NextBreak(size_t from) {
  if (nextCr_ < from) nextCr_ = Find('\r', from);
  if (nextLf_ < from) nextLf_ = Find('\n', from);
  return nextCr_ < nextLf_ ? nextCr_ : nextLf_;
}

size_t LineSplitter::Find(char c, size_t from) const {
  if (from >= text_.size()) return text_.size();
  const void* hit = std::memchr(text_.data() + from, c, text_.size() - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text_.data()) : text_.size();
}

void TextLines::Assign(std::string_view text) {
  if (IndexRebuilt(text)) {
    text_.assign(text.data(), text.size());
    return;
  }
  Build(text);
}

void TextLines::Assign(std::string&& text) {
  const bool indexed = IndexRebuilt(text);
  Take(std::move(text), indexed);
}

void TextLines::AssignRebuilt(std::string&& text) {
  // Not in that form after all: then it is split by the rules.
  const bool indexed = IndexLineStarts(text);
  Take(std::move(text), indexed);
}

void TextLines::Take(std::string&& text, bool indexed) {
  if (indexed) {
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

void TextLines::AppendLine(std::string_view line) {
  starts_.push_back(text_.size());
  text_.append(line);
  text_.append("\r\n", 2);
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

size_t TextLines::LineAt(size_t offset, size_t from) const {
  // The last line starting at or before offset.
  const auto next = std::upper_bound(starts_.begin() + static_cast<std::ptrdiff_t>(from), starts_.end(), offset);
  return static_cast<size_t>(next - starts_.begin()) - 1;
}

bool TextLines::IndexRebuilt(std::string_view text) {
  // In rebuilt form every LF ends a line, right after its CR, and no other
  // CR or NUL occurs: one search for LF per line and a count of the others
  // over the whole text tell.
  return IndexLineStarts(text) && CountCrAndNul(text) == starts_.size();
}

bool TextLines::IndexLineStarts(std::string_view text) {
  starts_.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    starts_.push_back(pos);
    const void* lf = std::memchr(text.data() + pos, '\n', text.size() - pos);
    if (lf == nullptr) return false;
    const size_t end = static_cast<size_t>(static_cast<const char*>(lf) - text.data());
    if (end == pos || text[end - 1] != '\r') return false;
    pos = end + 1;
  }
  return true;
}

void TextLines::Build(std::string_view text) {
  std::string rebuilt;
  std::vector<size_t> starts;
  rebuilt.reserve(text.size() + text.size() / 16 + 2);
  LineSplitter lines(text);
  std::string_view line;
  while (lines.Next(line)) {
    starts.push_back(rebuilt.size());
    rebuilt.append(line);
    rebuilt.append("\r\n", 2);
  }
  text_ = std::move(rebuilt);
  starts_ = std::move(starts);
}

}  // namespace scan
