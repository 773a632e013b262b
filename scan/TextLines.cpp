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
  TextLinesBuilder rebuilt(text.size() + text.size() / 16 + 2);
  LineSplitter lines(text);
  for (std::string_view line; lines.Next(line);) rebuilt.Append(line);
  *this = rebuilt.Finish();
}

TextLinesBuilder::TextLinesBuilder(size_t expectedBytes) {
  text_.reserve(expectedBytes);
  // Mail lines are rarely shorter than this on average: the starts then
  // grow a few times at most.
  constexpr size_t kShortLine = 32;
  starts_.reserve(expectedBytes / kShortLine + 1);
}

TextLines TextLinesBuilder::Finish() {
  Flush();
  TextLines lines;
  lines.text_ = std::move(text_);
  lines.starts_ = std::move(starts_);
  text_.clear();
  starts_.clear();
  return lines;
}

}  // namespace scan
