#include "support/IniUpdate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "support/TextUtils.h"

namespace support {

namespace {

const char kStampSection[] = "settings";
const char kStampKey[] = "last update";

enum class Mode { AddMissing, Overwrite, Delete };

// The key of a "name=value" line as TLibIniFile reads it; empty for a
// nameless line.
std::string KeyOf(const std::string& line) {
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : Trim(std::string_view(line).substr(0, eq));
}

std::string ValueOf(const std::string& line) {
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

// Position of the separator before the file name; '/' separates on every
// platform, '\\' only where it is the system's separator.
size_t LastSeparator(const std::string& path) {
  const char separators[] = {platform::kPathSeparator, '/', '\0'};
  return path.find_last_of(separators);
}

std::string FolderOf(const std::string& path) {
  const size_t sep = LastSeparator(path);
  if (sep == std::string::npos) return std::string();
  return path.substr(0, sep == 0 ? 1 : sep);  // keep a root folder's separator
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == platform::kPathSeparator || folder.back() == '/') return folder + name;
  return folder + platform::kPathSeparator + name;
}

// "last update" is kept to the second, so times are compared in whole
// seconds: an update file written in the same second as its application
// must not count as newer at the next start.
int64_t WholeSeconds(double dateTime) { return static_cast<int64_t>(std::floor(dateTime * 86400.0 + 1e-6)); }

void MergeSection(TLibIniFile& settings, const std::string& name, const std::vector<std::string>& update, Mode mode) {
  std::vector<std::string> merged = update;
  std::unordered_map<std::string, size_t> updateKeys;  // lower-case key -> its first line in merged
  for (size_t i = 0; i < merged.size(); ++i) {
    std::string key = KeyOf(merged[i]);
    if (!key.empty()) updateKeys.try_emplace(LowerCase(key), i);
  }
  std::unordered_set<std::string> kept;  // keys whose current value was taken over already
  for (const auto& line : settings.ReadSectionLines(name)) {
    std::string key = KeyOf(line);
    if (key.empty()) continue;  // nameless lines are not kept
    std::string lower = LowerCase(key);
    auto it = updateKeys.find(lower);
    if (it == updateKeys.end()) {
      merged.push_back(line);
    } else if (mode == Mode::AddMissing && kept.insert(std::move(lower)).second) {
      // Only the first line of a key is its value; later duplicates are shadowed.
      merged[it->second] = KeyOf(merged[it->second]) + "=" + ValueOf(line);
    }
  }
  settings.WriteSectionLines(name, merged);
}

}  // namespace

void ApplyUpdateFile(TLibIniFile& settings, const std::string& path) {
  if (!platform::FileExists(path)) throw std::runtime_error("settings update file " + path + " not found");
  const TLibIniFile update(path);
  if (update.ReadFailed()) throw std::runtime_error("settings update file " + path + " cannot be read");

  for (const auto& section : update.SectionNames()) {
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
    const std::vector<std::string> lines = update.ReadSectionLines(section);
    if (mode != Mode::Delete) {
      MergeSection(settings, name, lines, mode);
    } else if (lines.empty()) {
      settings.EraseSection(name);
    } else {
      // A nameless line names no key, but it still keeps the section.
      for (const auto& line : lines) {
        const std::string key = KeyOf(line);
        if (!key.empty()) settings.DeleteKey(name, key);
      }
    }
  }
}

bool TAutoIniUpdate::ApplyPendingUpdates() {
  const std::string& path = settingsFile_.FileName();
  const size_t sep = LastSeparator(path);
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return ApplyUpdateFiles(name + ".inu");
}

bool TAutoIniUpdate::ApplyUpdateFiles(const std::string& pattern) {
  const std::string folder = FolderOf(settingsFile_.FileName());
  double newestApplied = 0;
  for (const auto& name : platform::FindFiles(folder.empty() ? "." : folder, pattern)) {
    const std::string path = JoinPath(folder, name);
    const double last = settingsFile_.ReadDateTime(kStampSection, kStampKey, 0);
    const double fileTime = platform::FileLastWriteTime(path);
    if (WholeSeconds(fileTime) > WholeSeconds(last)) {
      updated_ = true;
      ApplyUpdateFile(settingsFile_, path);
      settingsFile_.UpdateFile();
      newestApplied = std::max(newestApplied, fileTime);
    }
  }
  if (!updated_) return false;
  // An update file dated in the future (a clock ahead, an archive unpacked
  // from another time zone) must not be applied again at every start, so
  // the stamp is never earlier than the files it covers.
  settingsFile_.WriteDateTime(kStampSection, kStampKey, std::max(platform::NowLocal(), newestApplied));
  settingsFile_.UpdateFile();
  return true;
}

}  // namespace support
