// Arbitrary bytes as a settings file and a settings update file (split at
// the first NUL byte; without one the whole input is the update). What must
// always hold: no crash and no error for any content; each section that one
// update section alone touches ends as its mode says (overwrite: the
// update's values; add-missing: old values kept, missing keys added;
// delete: keys or section gone); untouched sections keep their lines; the
// result reads back to itself; and applying the same update again leaves
// every section's lines as they were.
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
#include "support/TextUtils.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string Lower(std::string text) { return support::LowerCase(text); }

std::string KeyOf(const std::string& line) {
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : support::Trim(std::string_view(line).substr(0, eq));
}

enum class Mode { AddMissing, Overwrite, Delete };

struct Target {
  std::string section;  // in the update file
  Mode mode;
  int touches = 0;
};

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

  support::TLibIniFile before("");
  before.LoadFromText(settingsText);
  support::TLibIniFile settings("");
  settings.LoadFromText(settingsText);
  const support::TLibIniFile update(UpdatePath());
  Check(!update.ReadFailed());

  std::map<std::string, Target> targets;  // by lower-case section name
  for (const std::string& section : update.SectionNames()) {
    std::string name = section;
    Mode mode = Mode::AddMissing;
    if (name.starts_with("update.")) {
      name.erase(0, 7);
      mode = Mode::Overwrite;
    }
    if (name.starts_with("delete.")) {
      name.erase(0, 7);
      mode = Mode::Delete;
    }
    // The settings object trims section names as it reads them.
    Target& t = targets[Lower(support::Trim(name))];
    t.section = section;
    t.mode = mode;
    ++t.touches;
  }

  support::ApplyUpdateFile(settings, UpdatePath());

  for (const auto& [lowerName, t] : targets) {
    if (t.touches != 1) continue;
    const std::vector<std::string> lines = update.ReadSectionLines(t.section);
    std::string name = t.section;
    if (name.starts_with("update.")) name.erase(0, 7);
    if (name.starts_with("delete.")) name.erase(0, 7);
    if (t.mode == Mode::Delete) {
      if (lines.empty()) Check(!settings.SectionExists(name));
      for (const std::string& line : lines) {
        const std::string key = KeyOf(line);
        if (!key.empty()) Check(!settings.ValueExists(name, key));
      }
      continue;
    }
    for (const std::string& line : lines) {
      const std::string key = KeyOf(line);
      if (key.empty()) continue;
      Check(settings.ValueExists(name, key));
      const std::string now = settings.ReadString(name, key, "");
      if (t.mode == Mode::AddMissing && before.ValueExists(name, key))
        Check(now == before.ReadString(name, key, ""));
      else
        Check(now == update.ReadString(t.section, key, ""));
    }
  }
  for (const std::string& section : before.SectionNames())
    if (targets.find(Lower(support::Trim(section))) == targets.end())
      Check(settings.ReadSectionLines(section) == before.ReadSectionLines(section));

  const std::string text = settings.ToText();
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
