#pragma once
// An ordered list of text lines held as one buffer: the text rebuilt from the
// lines, each line ended by CR LF. Rebuilding is therefore free, and a text
// that is already in that form is taken over without copying.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace scan {

// The lines of a text by the rules of TextLines, one after the other,
// without copying: a line ends at CR LF, at CR or at LF, a break at the very
// end adds no empty line, and the text ends at its first NUL character.
class LineSplitter {
 public:
  explicit LineSplitter(std::string_view text);
  // The next line (a view into the text); false after the last one.
  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    // The next CR and the next LF are each remembered until passed, so every
    // byte is searched at most once per kind, whatever the mix of breaks.
    if (nextCr_ < pos_) nextCr_ = Find('\r', pos_);
    if (nextLf_ < pos_) nextLf_ = Find('\n', pos_);
    const size_t end = nextCr_ < nextLf_ ? nextCr_ : nextLf_;
    line = std::string_view(text_.data() + pos_, end - pos_);
    // Past the break; a CR right before an LF ends the line with it (that
    // LF is then the next one, as no LF lies between).
    pos_ = end + (end == nextCr_ && nextLf_ == end + 1 ? 2 : 1);
    return true;
  }

 private:
  // The first c at or after from, or the text's size.
  size_t Find(char c, size_t from) const {
    if (from >= text_.size()) return text_.size();
    const void* hit = std::memchr(text_.data() + from, c, text_.size() - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text_.data()) : text_.size();
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t nextCr_;
  size_t nextLf_;
};

class TextLines {
 public:
  TextLines() = default;
  explicit TextLines(std::string_view text) { Assign(text); }

  // Replaces the lines by those of text. A line ends at CR LF, at CR or at
  // LF; a break at the very end adds no empty line; the text ends at its
  // first NUL character.
  void Assign(std::string_view text);
  // The same, reusing text's buffer when it is already in rebuilt form;
  // text is given away either way (a large text is not held twice).
  void Assign(std::string&& text);
  // The same for a text known to be in rebuilt form (as Text() is, and as a
  // rebuilt text stays when characters other than CR, LF and NUL are taken
  // out or put in): only its line starts are looked for.
  void AssignRebuilt(std::string&& text);
  void Clear();
  // Text(), handed over; the lines are cleared.
  std::string TakeText();

  size_t Count() const { return starts_.size(); }
  bool Empty() const { return starts_.empty(); }
  // Line i (0-based, below Count()), without its line end. Valid until the
  // lines change.
  std::string_view operator[](size_t i) const;
  // The index of the line that holds the character at offset of Text(),
  // searching from line `from` on (offset must not lie before its start).
  size_t LineAt(size_t offset, size_t from = 0) const;
  // Where line i starts in Text().
  size_t Start(size_t i) const { return starts_[i]; }
  // Every line followed by CR LF ("" for no lines).
  const std::string& Text() const { return text_; }

 private:
  // Records the line starts of text; true when text is in rebuilt form (no
  // NUL, every break CR LF, and a break at the end unless text is empty).
  bool IndexRebuilt(std::string_view text);
  // The line starts of text in rebuilt form; false at a line without CR LF.
  bool IndexLineStarts(std::string_view text);
  void Build(std::string_view text);
  // Keeps text when its lines were indexed, else builds them from it; text
  // is given away either way.
  void Take(std::string&& text, bool indexed);

  friend class TextLinesBuilder;

  std::string text_;
  std::vector<size_t> starts_;
};

// Lines written one after another into room reserved ahead, then handed to
// a TextLines without copying.
class TextLinesBuilder {
 public:
  // Room for about expectedBytes of rebuilt text; it grows when needed.
  explicit TextLinesBuilder(size_t expectedBytes);
  // Appends one line, which holds no CR, LF or NUL (a line of another
  // text or a part of one).
  void Append(std::string_view line) {
    Flush();
    starts_.push_back(text_.size());
    text_.append(line.data(), line.size());
    text_.push_back('\r');
    text_.push_back('\n');
  }
  // The same for a line given with the CR LF that ends it where it stands:
  // lines that follow one another there are copied in one piece. Their text
  // must stay until the next Append or Finish.
  void AppendWithBreak(std::string_view lineAndBreak) {
    if (runEnd_ != lineAndBreak.data()) {
      Flush();
      runBegin_ = lineAndBreak.data();
    }
    starts_.push_back(text_.size() + static_cast<size_t>(lineAndBreak.data() - runBegin_));
    runEnd_ = lineAndBreak.data() + lineAndBreak.size();
  }
  // The lines appended; the builder is empty afterwards.
  TextLines Finish();

 private:
  void Flush() {
    if (runBegin_ == nullptr) return;
    text_.append(runBegin_, static_cast<size_t>(runEnd_ - runBegin_));
    runBegin_ = runEnd_ = nullptr;
  }

  std::string text_;
  std::vector<size_t> starts_;
  const char* runBegin_ = nullptr;  // lines given with their breaks, not yet copied
  const char* runEnd_ = nullptr;
};

}  // namespace scan
