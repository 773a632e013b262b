// The settings file, the server sections, the three list files and the
// choice of the DNS server.
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Sconce.h"
#include "frame/LibraryStart.h"
#include "platform/Files.h"
#include "support/FaultCounters.h"
#include "support/IniFile.h"
#include "support/TextUtils.h"

namespace engine {

namespace {

constexpr const char* kMain = "Main";
constexpr const char* kIpSection = "MailDNS";
constexpr const char* kDomainSection = "DomainDNS";
constexpr const char* kIncludeFile = "Sconce-include.txt";
// Read and written under two spellings; file names ignore letter case.
constexpr const char* kExcludeFileRead = "sconce-exclude.txt";
constexpr const char* kExcludeFileWrite = "Sconce-exclude.txt";
constexpr const char* kExcludeIpsFile = "Sconce-IP-exclude.txt";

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

// A missing file is an empty list; so is one that cannot be read, which is
// then remembered so that saving does not wipe it.
void ReadListFile(const std::string& path, std::vector<std::string>& list, bool& unreadable) {
  std::string text;
  if (platform::ReadWholeFile(path, text)) {
    unreadable = false;
    const std::vector<std::string_view> lines = support::SplitLines(text);
    Assign(list, std::vector<std::string>(lines.begin(), lines.end()));
    return;
  }
  unreadable = platform::FileExists(path);
  if (unreadable) support::CountFault(support::Fault::SettingsRead, "cannot read " + path);
  Assign(list, std::vector<std::string>());
}

// Writes the list when the file's content would change. A missing file and
// an empty list agree; an unreadable file is kept while the list is empty.
void SaveListFile(const std::string& path, const std::vector<std::string>& list, bool unreadable) {
  if (list.empty() && unreadable) return;
  const std::string text = JoinListText(list);
  std::string current;
  if (platform::ReadWholeFile(path, current)) {
    if (current == text) return;
  } else if (list.empty()) {
    return;
  }
  platform::WriteFileAtomic(path, text);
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

bool IsPort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

}  // namespace

void TRavelin::LoadSettings() {
  TSpamPlugin::LoadSettings();
  if (Busy) return;
  Assign(DataFolder, FindDataFolder(frame::LibraryPath()));
  std::lock_guard<std::recursive_mutex> guard(Lock);

  const support::TLibIniFile ini(DataFile("Sconce.ini"));
  if (ini.ReadFailed()) {
    support::CountFault(support::Fault::SettingsRead, "cannot read " + ini.FileName());
    throw std::runtime_error("Cannot read the settings file " + ini.FileName());
  }
  Assign(UseMailDNS, ini.ReadBool(kMain, "UseMailDNS", true));
  Assign(UseDomainDNS, ini.ReadBool(kMain, "UseDomainDNS", true));
  const bool logging = ini.ReadBool(kMain, "Logging", false);
  if (Logging != logging) Logging = logging;
  Assign(SaveStats, ini.ReadBool(kMain, "SaveStats", false));
  Assign(AutoPerf, ini.ReadBool(kMain, "AutoPerf", false));
  Assign(AutoDisableServers, ini.ReadBool(kMain, "AutoDisableServers", false));
  Assign(DisableTime, ini.ReadInteger(kMain, "DisableTime", 60));
  Assign(TimeoutInterval, ini.ReadInteger(kMain, "TimeoutInterval", 5000));
  Assign(PrimaryDNS, ini.ReadString(kMain, "PrimaryDNS", ""));
  Assign(SpamProb, ini.ReadInteger(kMain, "SpamProb", 100));
  Assign(EnableIncludeExclude, ini.ReadBool(kMain, "EnableIncludeExclude", false));
  Assign(SendMessagesTo, ini.ReadBool(kMain, "SendMessagesTo", false));
  Assign(CacheBlacklistQueries, ini.ReadBool(kMain, "CacheBlacklistQueries", false));
  Assign(CacheInterval, ini.ReadInteger(kMain, "CacheInterval", 24));
  Assign(ParallelLookups, ini.ReadBool(kMain, "ParallelLookups", false));
  // A negative bound means nothing: the safe default, not "no limit".
  const int32_t maxItems = ini.ReadInteger(kMain, "MaxLookupItems", kDefaultMaxLookupItems);
  Assign(MaxLookupItems, maxItems < 0 ? kDefaultMaxLookupItems : maxItems);

  // Once switched on, the purge runs until the object is released.
  if (PurgeTimer && CacheBlacklistQueries) PurgeTimer->SetEnabled(true);
  if (ReenableTimer) {
    ReenableTimer->SetEnabled(AutoDisableServers);
    ReenableTimer->SetInterval(static_cast<int64_t>(DisableTime) * 60000);
  }

  Assign(IpServers, ReadServerSection(ini, kIpSection));
  Assign(DomainServers, ReadServerSection(ini, kDomainSection));

  ReadListFile(DataFile(kIncludeFile), IncludeDomains, includeUnreadable_);
  ReadListFile(DataFile(kExcludeFileRead), ExcludeDomains, excludeUnreadable_);
  ReadListFile(DataFile(kExcludeIpsFile), ExcludeIps, excludeIpsUnreadable_);

  LoadStatistics();
}

void TRavelin::SaveSettings() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  const support::FaultScope failures(support::Fault::SettingsWrite, "cannot write Sconce.ini or a list file in " + DataFolder);
  support::TLibIniFile ini(DataFile("Sconce.ini"));
  ini.WriteBool(kMain, "UseMailDNS", UseMailDNS);
  ini.WriteBool(kMain, "UseDomainDNS", UseDomainDNS);
  ini.WriteBool(kMain, "Logging", Logging);
  ini.WriteBool(kMain, "SaveStats", SaveStats);
  ini.WriteBool(kMain, "AutoPerf", AutoPerf);
  ini.WriteBool(kMain, "AutoDisableServers", AutoDisableServers);
  ini.WriteInteger(kMain, "DisableTime", DisableTime);
  ini.WriteInteger(kMain, "TimeoutInterval", TimeoutInterval);
  ini.WriteString(kMain, "PrimaryDNS", PrimaryDNS);
  ini.WriteInteger(kMain, "SpamProb", SpamProb);
  ini.WriteBool(kMain, "EnableIncludeExclude", EnableIncludeExclude);
  ini.WriteBool(kMain, "SendMessagesTo", SendMessagesTo);
  ini.WriteBool(kMain, "CacheBlacklistQueries", CacheBlacklistQueries);
  ini.WriteInteger(kMain, "CacheInterval", CacheInterval);
  ini.WriteBool(kMain, "ParallelLookups", ParallelLookups);
  ini.WriteInteger(kMain, "MaxLookupItems", MaxLookupItems);
  WriteServerSection(ini, kIpSection, IpServers);
  WriteServerSection(ini, kDomainSection, DomainServers);

  SaveListFile(DataFile(kIncludeFile), IncludeDomains, includeUnreadable_);
  SaveListFile(DataFile(kExcludeFileWrite), ExcludeDomains, excludeUnreadable_);
  SaveListFile(DataFile(kExcludeIpsFile), ExcludeIps, excludeIpsUnreadable_);

  ini.UpdateFile();
}

TRavelin::DnsServer TRavelin::ChooseDnsServer() const {
  const std::string trimmed = support::Trim(PrimaryDNS);
  if (trimmed.empty()) return {SystemDNS, 53};
  const size_t colon = trimmed.find(':');
  int port = 0;
  if (colon != std::string::npos && colon > 0 && trimmed.find(':', colon + 1) == std::string::npos &&
      IsPort(trimmed.substr(colon + 1), port))
    return {support::Trim(trimmed.substr(0, colon)), port};
  return {PrimaryDNS, 53};
}

}  // namespace engine
