/*
 * Parses INI text into a list of sections, each a list of lines with a hash index of its keys, and
 * renders that structure back to text. Reload fetches the text and LoadFromText rebuilds
 * everything from it; reads then go through Find and FindLine, and edits call Touch when something
 * really changes. UpdateFile compares the rendered text with savedText_ and writes only when they
 * differ. Both indexes hold list iterators, so an element and its index entry must be removed
 * together.
 */
#include "support/IniFile.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "platform/Files.h"
#include "platform/Locale.h"
#include "support/FileSnapshot.h"
#include "support/TextUtils.h"

namespace support {

namespace {

// One line of a section. Key lines have a non-empty name; a nameless line
// keeps its text, as it stood in the file, in value.
struct Line {
  std::string name;
  std::string value;
  bool Keyed() const { return !name.empty(); }
  bool operator==(const Line&) const = default;
};

// Names compare without regard to ASCII letter case, as SameText does.
std::string IndexKey(std::string_view name) { return LowerCase(name); }

bool IsBlank(std::string_view line) {
  // Read as unsigned, bytes from 128 up count as text; as negative chars they would pass for
  // blanks.
  for (unsigned char c : line)
    if (c > 32) return false;
  return true;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// "[name]" after optional blanks; anything after the first "]" is ignored.
bool ParseHeader(std::string_view line, std::string& name) {
  size_t start = 0;
  while (start < line.size() && static_cast<unsigned char>(line[start]) <= 32) ++start;
  if (start == line.size() || line[start] != '[') return false;
  const size_t close = line.find(']', start + 1);
  if (close == std::string_view::npos) return false;
  name = Trim(line.substr(start + 1, close - start - 1));
  return true;
}

Line ParseLine(std::string_view text) {
  const size_t eq = text.find('=');
  if (eq != std::string_view::npos) {
    // Only the first "=" splits: "a=b=c" gives name "a" and value "b=c". With an empty name the
    // whole text is kept instead.
    std::string name = Trim(text.substr(0, eq));
    if (!name.empty()) return Line{std::move(name), Trim(text.substr(eq + 1))};
  }
  return Line{std::string(), std::string(text)};
}

std::string LineText(const Line& line) { return line.Keyed() ? line.name + "=" + line.value : line.value; }

void CheckSectionName(const std::string& section) {
  // A "]" would end the name early at the next load: "a]b" would come back as section "a".
  if (HasLineBreak(section) || section.find(']') != std::string::npos)
    throw std::invalid_argument("invalid settings section name '" + section + "'");
}

void CheckKeyName(const std::string& key) {
  const std::string name = Trim(key);
  // Key "a=b" with value "1" would read back as key "a" with value "b=1", and a leading "[" could
  // turn the line into a section header.
  if (name.empty() || name.front() == '[' || name.find('=') != std::string::npos || HasLineBreak(name))
    throw std::invalid_argument("invalid settings key name '" + key + "'");
}

void CheckValue(const std::string& key, const std::string& value) {
  if (HasLineBreak(value)) throw std::invalid_argument("settings value of '" + key + "' holds a line break");
}

}  // namespace

// lines owns the text and its order; keys only points into it.
struct TLibIniFile::Section {
  using LineIt = std::list<Line>::iterator;
  // The lines of one key: the first is its value; later duplicates are only
  // kept to be written back.
  struct Key {
    LineIt first;
    std::vector<LineIt> more;
  };

  std::string name;
  std::list<Line> lines;
  std::unordered_map<std::string, Key> keys;  // by lower-case name

  void Add(Line line) {
    lines.push_back(std::move(line));
    // List iterators stay valid while other lines come and go, which is what lets keys store them.
    const LineIt added = std::prev(lines.end());
    if (!added->Keyed()) return;
    // An existing entry is left alone, so the first line stays the key's value: after "a=1" and
    // "A=2", first is "a=1" and more holds "A=2".
    auto [it, fresh] = keys.try_emplace(IndexKey(added->name), Key{added, {}});
    if (!fresh) it->second.more.push_back(added);
  }
  void Replace(std::vector<Line> replacement) {
    lines.clear();
    keys.clear();
    for (auto& line : replacement) Add(std::move(line));
  }
  const Key* FindKey(const std::string& key) const {
    auto it = keys.find(IndexKey(Trim(key)));
    return it == keys.end() ? nullptr : &it->second;
  }
  Key* FindKey(const std::string& key) {
    auto it = keys.find(IndexKey(Trim(key)));
    return it == keys.end() ? nullptr : &it->second;
  }
  const Line* FindLine(const std::string& key) const {
    const Key* found = FindKey(key);
    return found == nullptr ? nullptr : &*found->first;
  }
};

TLibIniFile::TLibIniFile(std::string fileName) : source_(std::move(fileName)) { Reload(); }

TLibIniFile::~TLibIniFile() {
  try {
    UpdateFile();
  } catch (...) {
    // A destructor has no one to report to; the caller that cares calls
    // UpdateFile itself.
  }
}

void TLibIniFile::Reload() {
  // The file functions find the name's spelling on disk themselves.
  // A file unchanged since its last read is not read again.
  const FileSnapshot& snapshot = source_.Read();
  if (snapshot.readable) {
    // Versions of files that were read start at 1, so the 0 that Touch leaves in parsedVersion_
    // never matches and an edited object is parsed again.
    if (snapshot.version == parsedVersion_ && !modified_) {
      readFailed_ = false;
      return;
    }
    LoadFromText(*snapshot.text);
    readFailed_ = false;
    // Must follow LoadFromText, which sets both versions to 0.
    sourceVersion_ = parsedVersion_ = snapshot.version;
  } else {
    // An object left empty by the last load stays as it is.
    if (modified_ || !savedText_.empty() || !sections_.empty() || !preamble_.empty()) LoadFromText(std::string_view());
    sourceVersion_ = parsedVersion_ = 0;
    // A file that is there but unreadable blocks later writes; a missing one does not, so it can
    // still be created.
    readFailed_ = snapshot.exists;
  }
}

// Empties the content only; savedText_ and the flags are left to the caller.
void TLibIniFile::Clear() {
  preamble_.clear();
  sectionIndex_.clear();
  sections_.clear();
}

void TLibIniFile::LoadFromText(std::string_view text) {
  Clear();
  // Byte-order marks go from the start, also after blank lines (which are
  // dropped anyway), so that no written file can start with one.
  for (;;) {
    if (text.starts_with("\xEF\xBB\xBF")) {
      text.remove_prefix(3);
      continue;
    }
    const size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos || !IsBlank(text.substr(0, end))) break;
    // Removes one character, so CR LF leaves a lone LF, which the next turn drops as another blank
    // line.
    text.remove_prefix(end + 1);
  }
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end;
    // CR LF counts as one break: in "a\r\nb" the line ends at 1 and the next starts at 3.
    if (pos < text.size()) pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;

    if (IsBlank(line)) continue;
    std::string name;
    if (ParseHeader(line, name)) {
      // A repeated section continues the first one of that name.
      std::string key = IndexKey(name);
      auto it = sectionIndex_.find(key);
      if (it == sectionIndex_.end()) {
        sections_.emplace_back();
        sections_.back().name = std::move(name);
        it = sectionIndex_.emplace(std::move(key), std::prev(sections_.end())).first;
      }
      // Stays valid while sections are added, because list elements do not move.
      current = &*it->second;
    } else if (current == nullptr) {
      preamble_.emplace_back(line);
    } else {
      current->Add(ParseLine(line));
    }
  }
  // The saved state is the rendered form, not the raw text, so a file with bare LF ends or extra
  // blank lines does not count as changed just by being loaded.
  savedText_ = ToText();
  modified_ = false;
  sourceVersion_ = parsedVersion_ = 0;
}

std::string TLibIniFile::ToText() const {
  size_t size = 0;
  for (const auto& p : preamble_) size += p.size() + 2;
  for (const auto& s : sections_) {
    // The 6 covers the empty line before the section, both brackets and the line end; the 3 below
    // covers "=" and a line end.
    size += s.name.size() + 6;
    for (const auto& l : s.lines) size += l.name.size() + l.value.size() + 3;
  }
  std::string out;
  out.reserve(size);
  for (const auto& p : preamble_) {
    out += p;
    out += "\r\n";
  }
  for (const auto& s : sections_) {
    // The separating empty line is left out when the section opens the text.
    if (!out.empty()) out += "\r\n";
    out += '[';
    out += s.name;
    out += "]\r\n";
    for (const auto& l : s.lines) {
      if (l.Keyed()) {
        out += l.name;
        out += '=';
      }
      out += l.value;
      out += "\r\n";
    }
  }
  return out;
}

TLibIniFile::Section* TLibIniFile::Find(const std::string& section) const {
  if (sectionIndex_.empty()) return nullptr;  // a missing file, read after every message
  auto it = sectionIndex_.find(IndexKey(Trim(section)));
  return it == sectionIndex_.end() ? nullptr : &*it->second;
}

TLibIniFile::Section& TLibIniFile::FindOrAdd(const std::string& section) {
  if (Section* found = Find(section)) return *found;
  // Checked before the list grows, so a refused name changes nothing.
  CheckSectionName(section);
  sections_.emplace_back();
  Section& added = sections_.back();
  added.name = Trim(section);
  sectionIndex_.emplace(IndexKey(added.name), std::prev(sections_.end()));
  // A new section is a change in itself, even if no line follows.
  Touch();
  return added;
}

std::vector<std::string> TLibIniFile::SectionNames() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const auto& s : sections_) names.push_back(s.name);
  return names;
}

bool TLibIniFile::SectionExists(const std::string& section) const { return Find(section) != nullptr; }

std::vector<std::string> TLibIniFile::ReadSectionLines(const std::string& section) const {
  std::vector<std::string> result;
  if (const Section* s = Find(section)) {
    result.reserve(s->lines.size());
    for (const auto& l : s->lines) result.push_back(LineText(l));
  }
  return result;
}

std::vector<std::string> TLibIniFile::ReadSectionKeys(const std::string& section) const {
  std::vector<std::string> result;
  if (const Section* s = Find(section)) {
    // The line's address is compared with the first one in the index, so "a=1" and "A=2" list only
    // "a". The lookup with at() finds an entry because Add indexes each keyed line.
    for (const auto& l : s->lines) {
      // Only the first line of a key is listed.
      if (l.Keyed() && &*s->keys.at(IndexKey(l.name)).first == &l) result.push_back(l.name);
    }
  }
  return result;
}

void TLibIniFile::WriteSectionLines(const std::string& section, const std::vector<std::string>& lines) {
  CheckSectionName(section);
  // All lines are checked and parsed before the section is looked up or created, so an exception
  // leaves the object as it was.
  std::vector<Line> parsed;
  parsed.reserve(lines.size());
  for (const auto& text : lines) {
    std::string header;
    if (HasLineBreak(text) || ParseHeader(text, header))
      throw std::invalid_argument("invalid line for settings section '" + section + "': '" + text + "'");
    if (!IsBlank(text)) parsed.push_back(ParseLine(text));
  }
  Section& s = FindOrAdd(section);
  // The comparison is exact, so a key respelt in another letter case counts as a change.
  if (std::equal(s.lines.begin(), s.lines.end(), parsed.begin(), parsed.end())) return;
  s.Replace(std::move(parsed));
  Touch();
}

void TLibIniFile::EraseSection(const std::string& section) {
  auto it = sectionIndex_.find(IndexKey(Trim(section)));
  if (it == sectionIndex_.end()) return;
  // The list element goes first, because its iterator is read from the index entry erased next.
  sections_.erase(it->second);
  sectionIndex_.erase(it);
  Touch();
}

void TLibIniFile::DeleteKey(const std::string& section, const std::string& key) {
  Section* s = Find(section);
  if (s == nullptr) return;
  auto it = s->keys.find(IndexKey(Trim(key)));
  if (it == s->keys.end()) return;
  // The lines go before the index entry, which holds the iterators needed to find them.
  s->lines.erase(it->second.first);
  for (auto line : it->second.more) s->lines.erase(line);
  s->keys.erase(it);
  Touch();
}

bool TLibIniFile::ValueExists(const std::string& section, const std::string& key) const {
  const Section* s = Find(section);
  return s != nullptr && s->FindLine(key) != nullptr;
}

std::string TLibIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  const Section* s = Find(section);
  const Line* l = s == nullptr ? nullptr : s->FindLine(key);
  // A key that is present with an empty value gives the empty text, not def.
  return l == nullptr ? def : l->value;
}

void TLibIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  // Both checks come before FindOrAdd, so a refused key or value does not leave a new empty
  // section behind.
  CheckKeyName(key);
  CheckValue(key, value);
  Section& s = FindOrAdd(section);
  std::string trimmed = Trim(value);
  Section::Key* found = s.FindKey(key);
  if (found == nullptr) {
    s.Add(Line{Trim(key), std::move(trimmed)});
    Touch();
  } else if (found->first->value != trimmed) {
    // Only the value is replaced; the key keeps its spelling in the file. Writing " 5 " over "5"
    // does not get here, since the trimmed texts are equal.
    found->first->value = std::move(trimmed);
    Touch();
  }
}

int32_t TLibIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t def) const {
  const Section* s = Find(section);
  const Line* l = s == nullptr ? nullptr : s->FindLine(key);
  if (l == nullptr) return def;
  return ToInteger(l->value).value_or(def);
}

void TLibIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

bool TLibIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  // def travels as 1 or 0, so it comes back unchanged when there is no usable integer.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TLibIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

double TLibIniFile::ReadDateTime(const std::string& section, const std::string& key, double def) const {
  const Section* s = Find(section);
  const Line* l = s == nullptr ? nullptr : s->FindLine(key);
  double value = 0;
  if (l == nullptr || !platform::ParseStoredDateTime(l->value, value)) return def;
  return value;
}

void TLibIniFile::WriteDateTime(const std::string& section, const std::string& key, double value) {
  WriteString(section, key, platform::FormatStoredDateTime(value));
}

// The flag is tested first to spare rendering; the texts then settle it, so a value changed and
// set back reads as unmodified.
bool TLibIniFile::Modified() const { return modified_ && ToText() != savedText_; }

bool TLibIniFile::UpdateFile() {
  if (!modified_) return false;
  std::string text = ToText();
  // Edits that cancelled out need no write. parsedVersion_ stays 0, though, so the next Reload of
  // a readable file still parses it.
  if (text == savedText_) {
    modified_ = false;
    return false;
  }
  // Tested only once there is something to write, so an unchanged object of an unreadable file
  // ends without an error.
  if (readFailed_)
    throw std::runtime_error("settings file " + FileName() + " could not be read, so it is not overwritten");
  platform::WriteFileAtomic(platform::ResolveFileName(FileName()), text);
  // The saved state moves on only after the write succeeded; if it threw, modified_ is still set
  // and a later call tries again.
  savedText_ = std::move(text);
  modified_ = false;
  return true;
}

}  // namespace support
