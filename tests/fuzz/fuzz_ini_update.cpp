// Arbitrary bytes as a settings file and a settings update file (split at
// the first NUL byte; without one the whole input is the update). The result
// the update must give is worked out on a reading of both texts of this
// file's own, plain vectors read by the file format's rules written out
// again, so that a fault in the settings object's reading shows as well as
// one in the update: what ApplyUpdateFile leaves must be, byte for byte as
// written, what that reading expects. Also: no crash and no error for any
// content; the result reads back to itself; and applying the same update
// again leaves every section's lines as they were.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/IniFile.h"
#include "support/IniUpdate.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The settings file as plain data, read and updated by the rules alone.
namespace model {

bool Blank(std::string_view text) {
  for (unsigned char c : text)
    if (c > ' ') return false;
  return true;
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return std::string(text);
}

// Names are told apart without regard to ASCII letter case.
std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return folded;
}

// A key line ("key = value", both trimmed) or a nameless line (no key
// before a "=", kept as it stood).
struct Line {
  std::string key;
  std::string value;
  std::string Text() const { return key.empty() ? value : key + "=" + value; }
};

struct Section {
  std::string name;
  std::vector<Line> lines;
};

struct File {
  std::vector<std::string> preamble;  // lines before the first section
  std::vector<Section> sections;

  Section* Find(std::string_view name) {
    for (Section& s : sections)
      if (Folded(s.name) == Folded(Trimmed(name))) return &s;
    return nullptr;
  }
};

// Lines end at CR LF, CR or LF; blank lines count for nothing; byte-order
// marks go from the start of the first line that is not blank.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') {
      line += text[i];
      continue;
    }
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  for (std::string& first : lines) {
    while (first.starts_with("\xEF\xBB\xBF")) first.erase(0, 3);
    if (!Blank(first)) break;
  }
  return lines;
}

// "[name]" after blanks, the name trimmed; what follows the first "]" is
// ignored.
bool Header(const std::string& line, std::string& name) {
  size_t open = 0;
  while (open < line.size() && static_cast<unsigned char>(line[open]) <= ' ') ++open;
  if (open == line.size() || line[open] != '[') return false;
  const size_t close = line.find(']', open);
  if (close == std::string::npos) return false;
  name = Trimmed(std::string_view(line).substr(open + 1, close - open - 1));
  return true;
}

Line LineOf(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq != std::string::npos && !Trimmed(text.substr(0, eq)).empty())
    return Line{Trimmed(text.substr(0, eq)), Trimmed(text.substr(eq + 1))};
  return Line{"", text};
}

// A section named again continues the first of that name.
File Read(std::string_view text) {
  File file;
  Section* current = nullptr;
  for (const std::string& line : SplitLines(text)) {
    if (Blank(line)) continue;
    std::string name;
    if (Header(line, name)) {
      current = file.Find(name);
      if (current == nullptr) current = &file.sections.emplace_back(Section{name, {}});
    } else if (current == nullptr) {
      file.preamble.push_back(line);
    } else {
      current->lines.push_back(LineOf(line));
    }
  }
  return file;
}

std::string Written(const File& file) {
  std::string text;
  for (const std::string& line : file.preamble) text += line + "\r\n";
  for (const Section& s : file.sections) {
    if (!text.empty()) text += "\r\n";
    text += "[" + s.name + "]\r\n";
    for (const Line& line : s.lines) text += line.Text() + "\r\n";
  }
  return text;
}

// Each update section in turn: "[X]" adds the keys X lacks, "[update.X]"
// sets them, "[delete.X]" deletes its keys from X, or X itself when it
// names none. X's keys that the update does not name stay after the
// update's lines; X's nameless lines go.
void Apply(File& settings, const File& update) {
  for (const Section& u : update.sections) {
    std::string name = u.name;
    bool overwrite = false, remove = false;
    if (name.starts_with("update.")) {
      name.erase(0, 7);
      overwrite = true;
    }
    if (name.starts_with("delete.")) {
      name.erase(0, 7);
      remove = true;
    }
    Section* target = settings.Find(name);
    if (remove) {
      if (target == nullptr) continue;
      if (u.lines.empty()) {
        std::erase_if(settings.sections, [&](const Section& s) { return &s == target; });
        continue;
      }
      for (const Line& line : u.lines)
        if (!line.key.empty())
          std::erase_if(target->lines, [&](const Line& l) { return !l.key.empty() && Folded(l.key) == Folded(line.key); });
      continue;
    }
    std::vector<Line> merged = u.lines;
    if (target != nullptr) {
      std::map<std::string, bool> named;  // the update's keys: whether X's value was taken over
      for (const Line& line : u.lines)
        if (!line.key.empty()) named.emplace(Folded(line.key), false);
      for (const Line& old : target->lines) {
        if (old.key.empty()) continue;
        auto it = named.find(Folded(old.key));
        if (it == named.end()) {
          merged.push_back(old);
        } else if (!overwrite && !it->second) {
          it->second = true;
          for (Line& line : merged)
            if (!line.key.empty() && Folded(line.key) == it->first) {
              line.value = old.value;  // the update's first line of the key, in its spelling
              break;
            }
        }
      }
      target->lines = merged;
    } else {
      settings.sections.push_back(Section{Trimmed(name), merged});
    }
  }
}

}  // namespace model

// The update file lives in a scratch folder of this process (RAM-backed
// where there is one: the fuzzer writes it for every input).
struct ScratchFolder {
  std::filesystem::path folder;
  ScratchFolder() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    folder = base / ("ravelin-fuzz-update-" + std::to_string(reinterpret_cast<uintptr_t>(this) & 0xffffff));
    std::filesystem::create_directories(folder, ec);
  }
  // The folder goes with the process.
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

const std::string& UpdatePath() {
  static const ScratchFolder scratch;
  static const std::string path = (scratch.folder / "Sconce.inu").string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view settingsText = split == std::string_view::npos ? std::string_view() : input.substr(0, split);
  const std::string_view updateText = split == std::string_view::npos ? input : input.substr(split + 1);
  {
    std::ofstream out(UpdatePath(), std::ios::binary | std::ios::trunc);
    out.write(updateText.data(), static_cast<std::streamsize>(updateText.size()));
  }

  support::TLibIniFile settings("");
  settings.LoadFromText(settingsText);
  Check(settings.ToText() == model::Written(model::Read(settingsText)));

  support::ApplyUpdateFile(settings, UpdatePath());
  model::File expected = model::Read(settingsText);
  model::Apply(expected, model::Read(updateText));
  const std::string text = settings.ToText();
  Check(text == model::Written(expected));

  support::TLibIniFile reread("");
  reread.LoadFromText(text);
  Check(reread.ToText() == text);

  // Applied again, every section holds the same lines (a section deleted
  // and added again by the update moves to the end, so the order of the
  // sections may change).
  const std::vector<std::string> names = settings.SectionNames();
  support::ApplyUpdateFile(settings, UpdatePath());
  std::vector<std::string> namesAgain = settings.SectionNames();
  Check(names.size() == namesAgain.size());
  for (const std::string& section : names)
    Check(settings.ReadSectionLines(section) == reread.ReadSectionLines(section));
  return 0;
}
