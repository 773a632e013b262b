// `ravelin config` works with the filter's own object: the plug-in's library
// start runs inside this program as if the library lay in DIR/plugins, so
// TRavelin finds its DataFolder there, reads the files with LoadSettings and
// writes them with SaveSettings. Each change follows the configuration
// dialog's rules: the dialog is filled from the stored settings, the one
// control is changed, and OK copies everything back (SaveSettings,
// LoadSettings, SaveStatistics when SaveStats is on).
#include "host/ravelin/ConfigCommand.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/Sconce.h"
#include "frame/LibraryStart.h"
#include "frame/PluginBase.h"
#include "host/common/PluginLibrary.h"
#include "support/IniFile.h"
#include "support/LogFiles.h"
#include "support/TextUtils.h"

namespace ravelin {

namespace {

using engine::TRavelin;

// ---- Settings of section "Main" -------------------------------------------

enum class Kind { Switch, Number, Text };

struct Setting {
  const char* key;
  Kind kind;
  int32_t low, high;  // the dialog's bounds of a number
  const char* unit;
  std::function<int64_t(const TRavelin&)> get;  // switch (0/1) or number
  std::function<void(TRavelin&, int64_t)> set;
};

#define RAVELIN_SWITCH(field)                                    \
  Setting {                                                      \
    #field, Kind::Switch, 0, 1, "", [](const TRavelin& f) -> int64_t { return f.field ? 1 : 0; }, \
        [](TRavelin& f, int64_t v) { f.field = v != 0; }         \
  }
#define RAVELIN_NUMBER(field, low, high, unit)                   \
  Setting {                                                      \
    #field, Kind::Number, low, high, unit, [](const TRavelin& f) -> int64_t { return f.field; }, \
        [](TRavelin& f, int64_t v) { f.field = static_cast<int32_t>(v); } \
  }

// In the order in which SaveSettings writes them.
const std::vector<Setting>& Settings() {
  static const std::vector<Setting> settings = {
      RAVELIN_SWITCH(UseMailDNS),
      RAVELIN_SWITCH(UseDomainDNS),
      RAVELIN_SWITCH(Logging),
      RAVELIN_SWITCH(SaveStats),
      RAVELIN_SWITCH(AutoPerf),
      RAVELIN_SWITCH(AutoDisableServers),
      RAVELIN_NUMBER(DisableTime, 5, 1440, "minutes"),
      RAVELIN_NUMBER(TimeoutInterval, 1000, 90000, "milliseconds"),
      Setting{"PrimaryDNS", Kind::Text, 0, 0, "", nullptr, nullptr},
      RAVELIN_NUMBER(SpamProb, 1, 100, "percent"),
      RAVELIN_SWITCH(EnableIncludeExclude),
      RAVELIN_SWITCH(SendMessagesTo),
      RAVELIN_SWITCH(CacheBlacklistQueries),
      RAVELIN_NUMBER(CacheInterval, 1, 999, "hours"),
      RAVELIN_SWITCH(ParallelLookups),
      RAVELIN_NUMBER(MaxLookupItems, 0, 2147483647, "items per stage"),
  };
  return settings;
}

#undef RAVELIN_SWITCH
#undef RAVELIN_NUMBER

const Setting* FindSetting(const std::string& key) {
  for (const Setting& setting : Settings())
    if (support::SameText(setting.key, key)) return &setting;
  return nullptr;
}

std::optional<bool> ParseSwitch(const std::string& text) {
  const std::string value = support::LowerCase(support::Trim(text));
  for (const char* on : {"1", "on", "yes", "true"})
    if (value == on) return true;
  for (const char* off : {"0", "off", "no", "false"})
    if (value == off) return false;
  return std::nullopt;
}

// A whole decimal number, an optional sign and nothing else.
std::optional<int64_t> ParseNumber(const std::string& text) {
  const std::string value = support::Trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  if (i == value.size() || value.size() - i > 10) return std::nullopt;
  int64_t number = 0;
  for (; i < value.size(); ++i) {
    if (value[i] < '0' || value[i] > '9') return std::nullopt;
    number = number * 10 + (value[i] - '0');
  }
  return negative ? -number : number;
}

int64_t Clamp(int64_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }

// ---- Lists ----------------------------------------------------------------

enum class ListKind { Servers, Domains, Addresses };

struct List {
  const char* name;
  ListKind kind;
  const char* what;
  const char* where;
  std::vector<std::string> TRavelin::* entries;
};

const std::vector<List>& Lists() {
  static const std::vector<List> lists = {
      {"MailDNS", ListKind::Servers, "IP address blacklists", "Sconce.ini [MailDNS]", &TRavelin::IpServers},
      {"DomainDNS", ListKind::Servers, "URL blacklists", "Sconce.ini [DomainDNS]", &TRavelin::DomainServers},
      {"include", ListKind::Domains, "domains that make a message spam", "Sconce-include.txt",
       &TRavelin::IncludeDomains},
      {"exclude", ListKind::Domains, "domains that make a message clean", "Sconce-exclude.txt",
       &TRavelin::ExcludeDomains},
      {"ip-exclude", ListKind::Addresses, "relay addresses never looked up", "Sconce-IP-exclude.txt",
       &TRavelin::ExcludeIps},
  };
  return lists;
}

const List* FindList(const std::string& name) {
  for (const List& list : Lists())
    if (support::SameText(list.name, name)) return &list;
  return nullptr;
}

std::string ListNames() {
  std::string names;
  for (const List& list : Lists()) names += (names.empty() ? "" : ", ") + std::string(list.name);
  return names;
}

std::string KeyNames() {
  std::string names;
  for (const Setting& setting : Settings()) names += (names.empty() ? "" : ", ") + std::string(setting.key);
  return names;
}

// The dialog's texts for an entry that is listed already.
std::string AlreadyListed(ListKind kind, const std::string& entry) {
  const char* noun = kind == ListKind::Servers ? "Server" : kind == ListKind::Domains ? "Domain" : "Address";
  return std::string(noun) + " \"" + entry + "\" already in list.";
}

// ---- The run --------------------------------------------------------------

int Fail(const std::string& text) {
  std::fprintf(stderr, "ravelin: %s\n", text.c_str());
  return 1;
}

std::string ErrorText(const std::exception& e) { return e.what() ? e.what() : "unknown error"; }

// The dialog's filling and OK: what every change writes besides itself.
// Stored numbers outside the dialog's bounds are shown (and so written) at
// the nearest bound; statistics come with tuning (AutoPerf is filled before
// SaveStats, whose click clears it).
void FillAsTheDialogDoes(TRavelin& filter) {
  if (!filter.SaveStats) filter.AutoPerf = false;
  for (const Setting& setting : Settings())
    if (setting.kind == Kind::Number) setting.set(filter, Clamp(setting.get(filter), setting.low, setting.high));
}

void PressOk(TRavelin& filter) {
  filter.PrimaryDNS = support::Trim(filter.PrimaryDNS);
  filter.SaveSettings();
  filter.LoadSettings();
  if (filter.SaveStats) filter.SaveStatistics();
}

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

void Show(const TRavelin& filter, const std::string& plugins) {
  std::string out = "Settings in " + plugins + " (Sconce.ini, section Main)\n";
  for (const Setting& setting : Settings()) {
    std::string value, note;
    if (setting.kind == Kind::Text) {
      value = filter.PrimaryDNS;
      if (support::Trim(value).empty())
        note = "the system's DNS server" + (filter.SystemDNS.empty() ? std::string(", none found")
                                                                     : ", " + filter.SystemDNS);
    } else {
      value = std::to_string(setting.get(filter));
      note = setting.unit;
      if (setting.kind == Kind::Number) {
        const int64_t v = setting.get(filter);
        if (v < setting.low || v > setting.high)
          note += std::string(note.empty() ? "" : ", ") + "outside " + std::to_string(setting.low) + "-" +
                  std::to_string(setting.high) + ": the dialog shows and writes " +
                  std::to_string(Clamp(v, setting.low, setting.high));
      }
      if (std::string(setting.key) == "SendMessagesTo") note = filter.SendMessagesTo ? "training area" : "recycle bin";
      if (std::string(setting.key) == "MaxLookupItems" && filter.MaxLookupItems == 0) note = "no limit";
      if (std::string(setting.key) == "AutoPerf" && filter.AutoPerf && !filter.SaveStats)
        note = "without SaveStats: the dialog shows and writes 0";
    }
    out += "  " + Padded(setting.key, 23) + (note.empty() ? value : Padded(value, 12) + note) + "\n";
  }
  for (const List& list : Lists()) {
    const std::vector<std::string>& entries = filter.*list.entries;
    out += "\n" + std::string(list.name) + ": " + list.what + " (" + list.where + "), " + std::to_string(entries.size()) +
           (entries.size() == 1 ? " entry\n" : " entries\n");
    for (const std::string& entry : entries) out += "  " + entry + "\n";
  }
  if (!filter.IpStats.empty() || !filter.DomainStats.empty()) {
    out += "\nStatistics (Sconce.stats): spam found per server\n";
    for (const auto* stats : {&filter.IpStats, &filter.DomainStats})
      for (const std::string& line : *stats) {
        const size_t equals = line.find('=');
        out += "  " + Padded(std::to_string(engine::CountOf(line)), 10) + " " + line.substr(0, equals) + "\n";
      }
  }
  if (frame::FrameSettings) {
    const int32_t level = frame::FrameSettings->ReadInteger("Settings", "logging", 1);
    const int32_t expire = frame::FrameSettings->ReadInteger("Settings", "log expire days", 1);
    out += "\nFrame log Sconce.log (Sconce.ini, section Settings): logging=" + std::to_string(level) + " (" +
           support::TLibLogFile::LevelName(level) + "), log expire days=" + std::to_string(expire) + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

int Set(TRavelin& filter, const std::string& key, const std::string& text) {
  const Setting* setting = FindSetting(key);
  if (!setting) return Fail("config: unknown setting " + key + " (settings: " + KeyNames() + ")");
  std::optional<int64_t> number;
  if (setting->kind == Kind::Switch) {
    const std::optional<bool> on = ParseSwitch(text);
    if (!on) return Fail("config: " + std::string(setting->key) + " is a switch: give 1 or 0, not \"" + text + "\"");
    number = *on ? 1 : 0;
  } else if (setting->kind == Kind::Number) {
    number = ParseNumber(text);
    if (!number || *number < setting->low || *number > setting->high)
      return Fail("config: " + std::string(setting->key) + " must be a whole number from " +
                  std::to_string(setting->low) + " to " + std::to_string(setting->high) + " (" + setting->unit +
                  "), not \"" + text + "\"");
  }

  FillAsTheDialogDoes(filter);
  std::string note;
  if (setting->kind == Kind::Text) {
    filter.PrimaryDNS = text;
  } else {
    setting->set(filter, *number);
    // The two statistics boxes' click rules.
    const std::string name = setting->key;
    if (name == "AutoPerf" && filter.AutoPerf && !filter.SaveStats) {
      filter.SaveStats = true;
      note = "SaveStats = 1 (tuning needs the statistics)";
    }
    if (name == "SaveStats" && !filter.SaveStats && filter.AutoPerf) {
      filter.AutoPerf = false;
      note = "AutoPerf = 0 (tuning needs the statistics)";
    }
  }
  PressOk(filter);
  const std::string value = setting->kind == Kind::Text ? filter.PrimaryDNS : std::to_string(setting->get(filter));
  std::printf("%s = %s\n", setting->key, value.c_str());
  if (!note.empty()) std::printf("%s\n", note.c_str());
  return 0;
}

int Add(TRavelin& filter, const List& list, std::string entry) {
  if (support::Trim(entry).empty()) return Fail("config: add " + std::string(list.name) + ": the entry is blank");
  if (list.kind == ListKind::Addresses) {
    entry = support::Trim(entry);
    for (char c : entry)
      if ((c < '0' || c > '9') && c != '.')
        return Fail("config: add " + std::string(list.name) + ": Not a valid IP address: \"" + entry + "\"");
  }
  std::vector<std::string>& entries = filter.*list.entries;
  for (const std::string& listed : entries)
    if (support::SameText(listed, entry)) return Fail("config: add " + std::string(list.name) + ": " + AlreadyListed(list.kind, entry));
  FillAsTheDialogDoes(filter);
  entries.push_back(entry);
  PressOk(filter);
  std::printf("added \"%s\" to %s\n", entry.c_str(), list.name);
  return 0;
}

int Remove(TRavelin& filter, const List& list, const std::string& entry) {
  std::vector<std::string>& entries = filter.*list.entries;
  // The entry as listed; else in other letter case; else (a server list) the
  // server by its name without the disabled mark.
  auto found = entries.end();
  for (auto it = entries.begin(); it != entries.end() && found == entries.end(); ++it)
    if (*it == entry) found = it;
  for (auto it = entries.begin(); it != entries.end() && found == entries.end(); ++it)
    if (support::SameText(*it, entry)) found = it;
  if (list.kind == ListKind::Servers)
    for (auto it = entries.begin(); it != entries.end() && found == entries.end(); ++it)
      if (support::SameText(engine::ServerName(*it), support::Trim(entry))) found = it;
  if (found == entries.end())
    return Fail("config: remove " + std::string(list.name) + ": \"" + entry + "\" is not in the list");
  const std::string removed = *found;
  FillAsTheDialogDoes(filter);
  entries.erase(found);
  PressOk(filter);
  std::printf("removed \"%s\" from %s\n", removed.c_str(), list.name);
  return 0;
}

}  // namespace

int RunConfig(const ConfigOptions& options) {
  namespace fs = std::filesystem;
  const fs::path plugins = fs::path(options.home) / "plugins";
  std::error_code ec;
  if (!fs::is_directory(plugins, ec)) {
    std::fprintf(stderr, "ravelin: %s: no plugins folder (the settings are kept in %s)\n", options.home.c_str(),
                 plugins.string().c_str());
    return 2;
  }
  // Validate the names before the plug-in's start touches any file.
  const List* list = nullptr;
  if (options.action == ConfigAction::Set && !FindSetting(options.name))
    return Fail("config: unknown setting " + options.name + " (settings: " + KeyNames() + ")");
  if (options.action == ConfigAction::Add || options.action == ConfigAction::Remove) {
    list = FindList(options.name);
    if (!list) return Fail("config: unknown list " + options.name + " (lists: " + ListNames() + ")");
  }

  frame::SetLibraryPathForTesting((plugins / hostcommon::PluginLibrary::FileName()).string());
  frame::EnsureLibraryStarted();
  auto* filter = dynamic_cast<TRavelin*>(frame::SpamPlugin);
  if (!filter) return Fail("config: the filter object could not be created");

  int status = 0;
  try {
    // Read again here: a settings file that cannot be read must stop any
    // change before it could overwrite the file.
    filter->LoadSettings();
  } catch (const std::exception& e) {
    status = Fail("config: cannot read the settings in " + plugins.string() + ": " + ErrorText(e));
  }
  if (status == 0) {
    try {
      switch (options.action) {
        case ConfigAction::Show: Show(*filter, plugins.string()); break;
        case ConfigAction::Set: status = Set(*filter, options.name, options.value); break;
        case ConfigAction::Add: status = Add(*filter, *list, options.value); break;
        case ConfigAction::Remove: status = Remove(*filter, *list, options.value); break;
      }
    } catch (const std::exception& e) {
      status = Fail("config: cannot write the settings in " + plugins.string() + ": " + ErrorText(e));
    }
  }
  try {
    filter->Done();
  } catch (...) {
  }
  return status;
}

}  // namespace ravelin
