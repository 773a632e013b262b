#include "engine/SettingsStore.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "support/FaultCounters.h"
#include "support/FileSnapshot.h"
#include "support/IniFile.h"
#include "support/IniUpdate.h"
#include "support/TextUtils.h"

namespace engine {

namespace {

constexpr const char* kMain = "Main";
constexpr const char* kIpSection = "MailDNS";
constexpr const char* kDomainSection = "DomainDNS";

// Settings are read on every message while other threads may read them:
// a field is written only when its value changes.
template <class T, class V>
void Assign(T& field, const V& value) {
  if (!(field == value)) field = value;
}

std::string JoinListText(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& entry : entries) {
    text += entry;
    text += "\r\n";
  }
  return text;
}

// Whether text is JoinListText(entries), without building it.
bool IsListText(std::string_view text, const std::vector<std::string>& entries) {
  size_t size = 0;
  for (const std::string& entry : entries) size += entry.size() + 2;
  if (size != text.size()) return false;
  const char* at = text.data();
  for (const std::string& entry : entries) {
    const size_t n = entry.size();
    if (std::memcmp(at, entry.data(), n) != 0 || at[n] != '\r' || at[n + 1] != '\n') return false;
    at += n + 2;
  }
  return true;
}

// A missing file is an empty list; so is one that cannot be read, which is
// then remembered so that saving does not wipe it. The lines of a file that
// has not changed since the last read are not split again.
void ReadListFile(std::vector<std::string>& list, SettingsStore::ListFile& file) {
  const support::FileSnapshot& snapshot = file.file.Read();
  if (snapshot.readable) {
    file.unreadable = false;
    if (snapshot.version != file.version) {
      const std::vector<std::string_view> lines = support::SplitLines(*snapshot.text);
      file.entries.assign(lines.begin(), lines.end());
      file.version = snapshot.version;
    }
    Assign(list, file.entries);
    return;
  }
  file.unreadable = snapshot.exists;
  file.version = 0;
  file.entries.clear();
  if (file.unreadable) support::CountFault(support::Fault::SettingsRead, "cannot read " + file.file.Path());
  Assign(list, std::vector<std::string>());
}

// A list file that does not exist yet gets the release's default list, when
// the folder holds one. Where that cannot be written the list stays missing
// (read as empty) and the next load tries again.
void TakeDefaultList(const std::string& defaultPath, SettingsStore::ListFile& file) {
  std::string text;
  if (!platform::ReadWholeFile(defaultPath, text)) return;
  try {
    platform::WriteFileAtomic(file.writePath, text);
  } catch (const std::exception&) {
    support::CountFault(support::Fault::SettingsWrite, "cannot write " + file.writePath + " from " + defaultPath);
  }
}

// Writes the list when the file's content would change. A missing file and
// an empty list agree; an unreadable file is kept while the list is empty.
void SaveListFile(const std::vector<std::string>& list, SettingsStore::ListFile& file) {
  if (list.empty() && file.unreadable) return;
  const support::FileSnapshot& current = file.file.Read();
  if (current.readable) {
    if (IsListText(*current.text, list)) return;
  } else if (list.empty()) {
    return;
  }
  platform::WriteFileAtomic(file.writePath, JoinListText(list));
}

// Every line of the section, in file order, gives the text after its first
// "="; the keys do not matter.
std::vector<std::string> ReadServerSection(const support::TLibIniFile& ini, const std::string& section) {
  std::vector<std::string> entries;
  for (const std::string& line : ini.ReadSectionLines(section)) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) entries.push_back(line.substr(equals + 1));
  }
  return entries;
}

// Section name + position from 0 as the key, the entry as it stands.
void WriteServerSection(support::TLibIniFile& ini, const std::string& section, const std::vector<std::string>& list) {
  if (list.empty()) {
    ini.EraseSection(section);
    return;
  }
  std::vector<std::string> lines;
  lines.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) lines.push_back(section + std::to_string(i) + "=" + list[i]);
  ini.WriteSectionLines(section, lines);
}

void ReadMainSection(const support::TLibIniFile& ini, FilterSettings& settings) {
  for (const SettingDef& setting : MainSettings()) {
    switch (setting.kind) {
      case SettingKind::Switch:
        setting.set(settings, ini.ReadBool(kMain, setting.key, setting.defaultValue != 0));
        break;
      case SettingKind::Number: {
        // Held to the dialog's bounds: a hand-edited file or an update must
        // not hand the host a probability of -0.01 or wait for ever.
        setting.set(settings, BoundedValue(setting, ini.ReadInteger(kMain, setting.key, setting.defaultValue)));
        break;
      }
      case SettingKind::Text: Assign(settings.*setting.text, ini.ReadString(kMain, setting.key, "")); break;
    }
  }
}

}  // namespace

// loaded, when given: the values as the last load read them, and disk those
// the file holds now. A key whose value is unchanged here since that load
// while the file holds another one (written by another process since) is
// left as the file has it.
void SettingsStore::WriteMainSection(support::TLibIniFile& ini, const FilterSettings& settings,
                                     const IniImage* loaded, const IniImage* disk) {
  size_t number = 0, text = 0;
  for (const SettingDef& setting : MainSettings()) {
    if (loaded) {
      bool keep = false;
      if (setting.kind == SettingKind::Text) {
        keep = text < loaded->texts.size() && text < disk->texts.size() &&
               loaded->texts[text] == settings.*setting.text && disk->texts[text] != loaded->texts[text];
        ++text;
      } else {
        keep = number < loaded->numbers.size() && number < disk->numbers.size() &&
               loaded->numbers[number] == setting.get(settings) && disk->numbers[number] != loaded->numbers[number];
        ++number;
      }
      if (keep) continue;
    }
    switch (setting.kind) {
      case SettingKind::Switch: ini.WriteBool(kMain, setting.key, setting.get(settings) != 0); break;
      case SettingKind::Number:
        ini.WriteInteger(kMain, setting.key, static_cast<int32_t>(setting.get(settings)));
        break;
      case SettingKind::Text: ini.WriteString(kMain, setting.key, settings.*setting.text); break;
    }
  }
}

SettingsStore::SettingsStore(std::string folder) { SetFolder(folder); }

void SettingsStore::SetFolder(const std::string& folder) {
  // Called before every load and save: the paths are made once per folder.
  if (folder == folder_ && !iniPath_.empty()) return;
  folder_ = folder;
  iniPath_ = File(kSettingsFileName);
  statsPath_ = File(kStatsFileName);
  lockPath_ = File(kLockFileName);
  include_.SetPaths(File(kIncludeFileName), File(kIncludeFileName));
  exclude_.SetPaths(File(kExcludeFileReadName), File(kExcludeFileName));
  excludeIps_.SetPaths(File(kExcludeIpsFileName), File(kExcludeIpsFileName));
}

support::WatchedFile& SettingsStore::IniSource() {
  // The loaded settings look at the same file: in one step their look
  // stands for this one.
  if (loadedIni_ && loadedIni_->FileName() == iniPath_) return loadedIni_->Source();
  if (ini_.Path() != iniPath_) ini_.SetPath(iniPath_);
  return ini_;
}

void SettingsStore::ListFile::SetPaths(std::string readPath, std::string writtenPath) {
  file.SetPath(std::move(readPath));
  writePath = std::move(writtenPath);
}

std::string SettingsStore::File(const std::string& name) const { return folder_ + platform::kPathSeparator + name; }

void SettingsStore::ApplyPendingUpdate() {
  try {
    support::TLibIniFile ini(File(kSettingsFileName));
    support::TAutoIniUpdate update(ini);
    update.ApplyPendingUpdates();
    ini.UpdateFile();
  } catch (const std::exception&) {
  }
}

SettingsStore::IniImage SettingsStore::IniImage::Of(const FilterSettings& settings, uint64_t version) {
  IniImage image;
  image.version = version;
  for (const SettingDef& setting : MainSettings()) {
    if (setting.kind == SettingKind::Text)
      image.texts.push_back(settings.*setting.text);
    else
      image.numbers.push_back(setting.get(settings));
  }
  image.ipServers = settings.IpServers;
  image.domainServers = settings.DomainServers;
  return image;
}

bool SettingsStore::IniImage::Matches(const FilterSettings& settings, uint64_t fileVersion) const {
  if (version == 0 || version != fileVersion) return false;
  size_t number = 0, text = 0;
  for (const SettingDef& setting : MainSettings()) {
    if (setting.kind == SettingKind::Text) {
      if (text >= texts.size() || texts[text++] != settings.*setting.text) return false;
    } else if (number >= numbers.size() || numbers[number++] != setting.get(settings)) {
      return false;
    }
  }
  return ipServers == settings.IpServers && domainServers == settings.DomainServers;
}

void SettingsStore::Load(FilterSettings& settings) {
  const std::string& path = iniPath_;
  if (!loadedIni_ || loadedIni_->FileName() != path) {
    loadedIni_ = std::make_unique<support::TLibIniFile>(path);
    loaded_ = IniImage();
  } else {
    loadedIni_->Reload();
  }
  const support::TLibIniFile& ini = *loadedIni_;
  if (ini.ReadFailed()) {
    support::CountFault(support::Fault::SettingsRead, "cannot read " + ini.FileName());
    throw std::runtime_error("Cannot read the settings file " + ini.FileName());
  }
  if (!loaded_.Matches(settings, ini.SourceVersion())) {
    ReadMainSection(ini, settings);
    Assign(settings.IpServers, ReadServerSection(ini, kIpSection));
    Assign(settings.DomainServers, ReadServerSection(ini, kDomainSection));
    loaded_ = IniImage::Of(settings, ini.SourceVersion());
  }

  ReadListFile(settings.IncludeDomains, include_);
  ReadListFile(settings.ExcludeDomains, exclude_);
  if (!excludeIps_.file.Read().exists) TakeDefaultList(File(kDefaultExcludeIpsFileName), excludeIps_);
  ReadListFile(settings.ExcludeIps, excludeIps_);
}

void SettingsStore::SaveAsDialogOk(FilterSettings& settings, const std::function<void()>& reload) {
  for (const SettingDef& setting : MainSettings())
    if (setting.kind == SettingKind::Text) settings.*setting.text = support::Trim(settings.*setting.text);
  Save(settings);
  if (reload) {
    reload();
  } else {
    Load(settings);
    LoadStatistics(settings);
  }
  if (settings.SaveStats) SaveStatistics(settings);
}

void SettingsStore::Save(const FilterSettings& settings) {
  try {
    const std::string& path = iniPath_;
    const bool iniCurrent = saved_.Matches(settings, IniSource().Read().version);
    std::unique_ptr<support::TLibIniFile> ini;
    // Another process may write the file meanwhile (a delivery at the same
    // time): the writes take turns, and what it wrote since this object's
    // load stays where this one changed nothing.
    std::unique_ptr<platform::FileLock> lock;
    if (!iniCurrent) {
      lock = std::make_unique<platform::FileLock>(lockPath_, kLockWaitMs);
      ini = std::make_unique<support::TLibIniFile>(path);
      // A value unchanged here since the load that the file now holds
      // otherwise was changed by another writer: it stays.
      IniImage disk;
      const bool merge = loaded_.version != 0 && !ini->ReadFailed();
      if (merge) {
        FilterSettings onDisk;
        ReadMainSection(*ini, onDisk);
        onDisk.IpServers = ReadServerSection(*ini, kIpSection);
        onDisk.DomainServers = ReadServerSection(*ini, kDomainSection);
        disk = IniImage::Of(onDisk, 0);
      }
      const auto keep = [&](const auto& here, const auto& loaded, const auto& now) {
        return merge && here == loaded && now != loaded;
      };
      WriteMainSection(*ini, settings, merge ? &loaded_ : nullptr, &disk);
      if (!keep(settings.IpServers, loaded_.ipServers, disk.ipServers))
        WriteServerSection(*ini, kIpSection, settings.IpServers);
      if (!keep(settings.DomainServers, loaded_.domainServers, disk.domainServers))
        WriteServerSection(*ini, kDomainSection, settings.DomainServers);
    }

    SaveListFile(settings.IncludeDomains, include_);
    SaveListFile(settings.ExcludeDomains, exclude_);
    SaveListFile(settings.ExcludeIps, excludeIps_);

    if (ini) {
      saved_ = IniImage();
      if (!ini->UpdateFile()) saved_ = IniImage::Of(settings, ini->SourceVersion());
    }
  } catch (...) {
    support::CountFault(support::Fault::SettingsWrite, "cannot write Sconce.ini or a list file in " + folder_);
    throw;
  }
}

}  // namespace engine
