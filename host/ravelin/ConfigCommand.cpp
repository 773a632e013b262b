// `ravelin config` works on the files of DIR/plugins with the filter's own
// settings store and settings table, without starting the plug-in: it reads
// them as the filter's LoadSettings does and writes them as SaveSettings
// does. Each change follows the configuration dialog's rules: the dialog is
// filled from the stored settings, the one control is changed, and OK
// copies everything back (save, load again, the statistics when SaveStats
// is on).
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

#include "engine/AnswerRule.h"
#include "engine/SettingsModel.h"
#include "engine/Sconce.h"
#include "engine/DnsServer.h"
#include "engine/ServerEntry.h"
#include "engine/SettingsStore.h"
#include "frame/FrameSettings.h"
#include "host/ravelin/ConfigLint.h"
#include "platform/Ascii.h"
#include "support/ErrorText.h"
#include "support/IniFile.h"
#include "support/LogFiles.h"
#include "support/TextUtils.h"

namespace ravelin {

namespace {

using engine::FilterSettings;
using engine::SettingsStore;

using engine::FindList;
using engine::FindSetting;
using engine::ListDef;
using engine::ListKind;
using engine::SettingDef;
using engine::SettingKind;

// Case and outer blanks do not matter, so " On " gives true. Other text, the empty string and "2"
// included, gives nullopt, which Set turns into a refusal instead of a default.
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
  // The bound does not fit in 32 bits, hence the int64_t: 3000000000 still reads as a number here
  // and is left to the setting's own low and high in Set.
  constexpr int64_t kTenDigits = 9999999999;
  int64_t number = 0;
  if (!platform::ParseSignedDecimal(support::Trim(text), 10, -kTenDigits, kTenDigits, number)) return std::nullopt;
  return number;
}

// The names for an error message, joined with ", "; the separator goes in only once names holds
// something, so none leads or trails.
std::string ListNames() {
  std::string names;
  for (const ListDef& list : engine::EditableLists()) names += (names.empty() ? "" : ", ") + std::string(list.name);
  return names;
}

std::string KeyNames() {
  std::string names;
  for (const SettingDef& setting : engine::MainSettings())
    names += (names.empty() ? "" : ", ") + std::string(setting.key);
  return names;
}

// ---- The run --------------------------------------------------------------

int Fail(const std::string& text) {
  // Returning the status lets a caller refuse in one statement, "return Fail(...)". The text is
  // passed as an argument of "%s", so a "%" in a user's entry is printed as it stands.
  std::fprintf(stderr, "ravelin: %s\n", text.c_str());
  return 1;
}

using support::ErrorText;

// What the filter's LoadSettings reads: the settings and lists, then the
// statistics (seeded when SaveStats is on).
void Load(SettingsStore& store, FilterSettings& filter) {
  store.Load(filter);
  store.LoadStatistics(filter);
}

// Widens only: text already as long as width or longer comes back whole, never cut, and pushes the
// rest of its row to the right.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// Builds the whole report in out and prints it in one go at the end, so an exception on the way
// leaves no half report on standard output. The store and the filter are const: showing changes
// neither.
void Show(const SettingsStore& store, const FilterSettings& filter, const std::string& plugins) {
  std::string out = "Settings in " + plugins + " (Sconce.ini, section Main)\n";
  for (const SettingDef& setting : engine::MainSettings()) {
    std::string value, note;
    if (setting.kind == SettingKind::Text) {
      value = filter.*setting.text;
      // The test goes by the setting's kind, not its key, so each Text setting that is blank gets
      // the note about the system's DNS server.
      if (support::Trim(value).empty()) {
        const std::string system = engine::SystemDnsServer();
        note = "the system's DNS server" + (system.empty() ? std::string(", none found") : ", " + system);
      }
    } else {
      value = std::to_string(setting.get(filter));
      // The unit is the note to start with; the tests below may replace it, and the last one that
      // applies wins. MaxLookupItems = 0, for example, shows "no limit" in place of its unit.
      note = setting.unit;
      // Numbers read within their bounds; only tuning without statistics
      // shows otherwise in the dialog.
      const int64_t shown = engine::DialogValue(setting, filter);
      if (std::string(setting.key) == "SendMessagesTo") note = filter.SendMessagesTo ? "training area" : "recycle bin";
      if (std::string(setting.key) == "MaxLookupItems" && filter.MaxLookupItems == 0) note = "no limit";
      if (setting.kind == SettingKind::Switch && shown != setting.get(filter))
        note = "without SaveStats: the dialog shows and writes " + std::to_string(shown);
    }
    // Without a note the value is not padded, so the row has no trailing blanks.
    out += "  " + Padded(setting.key, 23) + (note.empty() ? value : Padded(value, 12) + note) + "\n";
  }
  for (const ListDef& list : engine::EditableLists()) {
    const std::vector<std::string>& entries = filter.*list.entries;
    out += "\n" + std::string(list.name) + ": " + list.what + " (" + list.where + "), " +
           std::to_string(entries.size()) + (entries.size() == 1 ? " entry\n" : " entries\n");
    for (const std::string& entry : entries) out += "  " + entry + "\n";
  }
  if (!filter.IpStats.empty() || !filter.DomainStats.empty()) {
    out += "\nStatistics (Sconce.stats): spam found per server\n";
    // Walks pointers to the two lists, so neither is copied, and prints the IP servers' counts
    // ahead of the domain servers'.
    for (const auto* stats : {&filter.IpStats, &filter.DomainStats})
      for (const std::string& line : *stats) {
        // A line reads "key=count". If it had no "=", equals would be npos and substr would take
        // the whole line as the key.
        const size_t equals = line.find('=');
        out += "  " + Padded(std::to_string(engine::CountOf(line)), 10) + " " +
               engine::EntryOfStatsKey(line.substr(0, equals)) + "\n";
      }
  }
  {
    // The frame's own keys in the same file (the library lies in plugins).
    const support::TLibIniFile ini(store.File(engine::kSettingsFileName));
    const int32_t level = frame::ReadFrameKey(ini, frame::kLogLevelKey);
    out += "\nFrame log Sconce.log (Sconce.ini, section " + std::string(frame::kFrameSection) +
           "): " + frame::kLogLevelKey.key + "=" + std::to_string(level) + " (" +
           support::TLibLogFile::LevelName(level) + "), " + frame::kLogExpireDaysKey.key + "=" +
           std::to_string(frame::ReadFrameKey(ini, frame::kLogExpireDaysKey)) + "\n";
  }
  // Written by length, not as a C string, so a NUL byte inside a setting or an entry would not end
  // the output early.
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// Checks the value completely before it touches the filter: each refusal returns ahead of
// FillAsTheDialog and the save, so settings and files stay as they were. After that come the
// dialog's fill, the one change, the statistics rules that may follow from it, and the save.
int Set(SettingsStore& store, FilterSettings& filter, const std::string& key, const std::string& text) {
  const SettingDef* setting = FindSetting(key);
  if (!setting) return Fail("config: unknown setting " + key + " (settings: " + KeyNames() + ")");
  std::optional<int64_t> number;
  if (setting->kind == SettingKind::Switch) {
    const std::optional<bool> on = ParseSwitch(text);
    if (!on) return Fail("config: " + std::string(setting->key) + " is a switch: give 1 or 0, not \"" + text + "\"");
    // A switch becomes 0 or 1, so that switches and numbers share the range-free setter call
    // further down.
    number = *on ? 1 : 0;
  } else if (setting->kind == SettingKind::Number) {
    number = ParseNumber(text);
    // Both bounds are allowed values. A number outside them is refused here, not moved to the
    // nearest bound, so the user learns that the value was not taken.
    if (!number || *number < setting->low || *number > setting->high)
      return Fail("config: " + std::string(setting->key) + " must be a whole number from " +
                  std::to_string(setting->low) + " to " + std::to_string(setting->high) + " (" + setting->unit +
                  "), not \"" + text + "\"");
  }

  // Has to come before the change: the new value must land on top of what the dialog would show,
  // as when a user edits a filled dialog.
  engine::FillAsTheDialog(filter);
  std::string note;
  if (setting->kind == SettingKind::Text) {
    // Text goes in exactly as given, outer blanks included.
    filter.*setting->text = text;
  } else {
    // number holds a value here, because the switch and the number branch above either fill it or
    // return.
    setting->set(filter, *number);
    // The two statistics boxes' click rules.
    const std::string name = setting->key;
    // Worked out from the values after the change. Turning AutoPerf on while SaveStats is off, for
    // instance, switches SaveStats on as well, and the note tells the user of this second change.
    const bool saveStats = engine::SaveStatsAfterAutoPerfClick(filter.AutoPerf, filter.SaveStats);
    if (name == "AutoPerf" && saveStats != filter.SaveStats) {
      filter.SaveStats = saveStats;
      note = "SaveStats = 1 (tuning needs the statistics)";
    }
    // The opposite direction: turning SaveStats off while AutoPerf is on switches AutoPerf off.
    // Each rule asks for its own key, so at most one of them acts in a run and note is never
    // overwritten.
    const bool autoPerf = engine::AutoPerfAfterSaveStatsClick(filter.SaveStats, filter.AutoPerf);
    if (name == "SaveStats" && autoPerf != filter.AutoPerf) {
      filter.AutoPerf = autoPerf;
      note = "AutoPerf = 0 (tuning needs the statistics)";
    }
  }
  store.SaveAsDialogOk(filter);
  // Read from the filter after the save instead of echoing the argument, so the line printed shows
  // what the settings hold now.
  const std::string value =
      setting->kind == SettingKind::Text ? filter.*setting->text : std::to_string(setting->get(filter));
  std::printf("%s = %s\n", setting->key, value.c_str());
  if (!note.empty()) std::printf("%s\n", note.c_str());
  return 0;
}

// Takes entry by value because an address is trimmed before use. Entries of the other kinds keep
// their blanks as typed. Blank, invalid and duplicate entries are refused in this order, before
// the filter is changed.
int Add(SettingsStore& store, FilterSettings& filter, const ListDef& list, std::string entry) {
  if (support::Trim(entry).empty()) return Fail("config: add " + std::string(list.name) + ": the entry is blank");
  if (list.kind == ListKind::Addresses) {
    entry = support::Trim(entry);
    if (!engine::IsIpExceptionText(entry))
      return Fail("config: add " + std::string(list.name) + ": Not a valid IP address: \"" + entry + "\"");
  }
  if (list.kind == ListKind::Servers) {
    // Comparing the member pointers tells whether this is the IP server list, whose entries are
    // judged by a rule of their own. The linter calls EntryProblem in the same way, so what is
    // refused here is what it warns about in a file edited by hand.
    const std::string problem = engine::EntryProblem(entry, list.entries == &FilterSettings::IpServers, true);
    if (!problem.empty())
      return Fail("config: add " + std::string(list.name) + ": \"" + entry + "\" is no blacklist entry: " + problem);
  }
  std::vector<std::string>& entries = filter.*list.entries;
  if (engine::ListHolds(entries, entry)) {
    std::string text = engine::AlreadyListedFormat(list.kind);
    // The placeholder is filled by hand, so the entry is never used as a format. Each format must
    // hold "%s": otherwise find gives npos and replace throws std::out_of_range.
    text.replace(text.find("%s"), 2, entry);
    return Fail("config: add " + std::string(list.name) + ": " + text);
  }
  engine::FillAsTheDialog(filter);
  // entries refers to the list inside filter, so the new entry goes to the end of the very list
  // that is saved next.
  entries.push_back(entry);
  store.SaveAsDialogOk(filter);
  std::printf("added \"%s\" to %s\n", entry.c_str(), list.name);
  return 0;
}

int Remove(SettingsStore& store, FilterSettings& filter, const ListDef& list, const std::string& entry) {
  std::vector<std::string>& entries = filter.*list.entries;
  // The entry as listed; else in other letter case; else (a server list) the
  // server by its name without the disabled mark.
  auto found = entries.end();
  // Each of the three passes stops at its first match and is skipped when an earlier pass found
  // one. With "BL.example" and "bl.example" both listed, removing "bl.example" therefore takes the
  // second, the exact match, and one entry goes per call.
  for (auto it = entries.begin(); it != entries.end() && found == entries.end(); ++it)
    if (*it == entry) found = it;
  for (auto it = entries.begin(); it != entries.end() && found == entries.end(); ++it)
    if (support::SameText(*it, entry)) found = it;
  if (list.kind == ListKind::Servers)
    for (auto it = entries.begin(); it != entries.end() && found == entries.end(); ++it)
      if (support::SameText(engine::ServerName(*it), support::Trim(entry))) found = it;
  if (found == entries.end())
    return Fail("config: remove " + std::string(list.name) + ": \"" + entry + "\" is not in the list");
  // Copied before the erase, which destroys the element that found points to; the message still
  // needs its text.
  const std::string removed = *found;
  engine::FillAsTheDialog(filter);
  entries.erase(found);
  store.SaveAsDialogOk(filter);
  std::printf("removed \"%s\" from %s\n", removed.c_str(), list.name);
  return 0;
}

// Enables (as "Test Server" does when the server answers: the entry
// becomes the bare name) or disables (the mark appended) every entry of the
// two server lists whose name is SERVER, in place, so the lists keep their
// order.
int SetServerEnabled(SettingsStore& store, FilterSettings& filter, const std::string& server, bool enable) {
  // The loop below declares its own server, which hides the parameter, so the trimmed name is what
  // entries are compared with.
  const std::string name = support::Trim(server);
  std::vector<std::string> changed, already;
  engine::FillAsTheDialog(filter);
  for (auto [list, entries] :
       {std::pair{"MailDNS", &filter.IpServers}, std::pair{"DomainDNS", &filter.DomainServers}}) {
    for (std::string& entry : *entries) {
      engine::ServerEntry server(entry);
      if (!support::SameText(server.Name(), name)) continue;
      // Equal means there is something to do: disabled and asked to enable (true, true), or
      // enabled and asked to disable (false, false). Otherwise the entry is already as wanted and
      // is merely reported.
      if (server.Disabled() == enable) {
        if (enable)
          server.Enable();
        else
          server.Disable();
        // entry is a reference into the filter's list, so this rewrites it at its position.
        entry = server.Text();
        changed.push_back(list);
      } else {
        already.push_back(list);
      }
    }
  }
  // A server found but already in the wanted state is no failure; only a name that matches no
  // entry of either list is refused.
  if (changed.empty() && already.empty())
    return Fail("config: " + std::string(enable ? "enable" : "disable") + ": \"" + name +
                "\" is in neither server list (MailDNS, DomainDNS)");
  // One save covers both lists, and none happens when every match was already as wanted.
  if (!changed.empty()) store.SaveAsDialogOk(filter);
  for (const std::string& list : changed)
    std::printf("%s %s in %s\n", enable ? "enabled" : "disabled", name.c_str(), list.c_str());
  for (const std::string& list : already)
    std::printf("%s is %s in %s already\n", name.c_str(), enable ? "enabled" : "disabled", list.c_str());
  return 0;
}

// Every server's count back to 0 in Sconce.stats.
int ResetStatistics(SettingsStore& store, FilterSettings& filter) {
  // The counts must be emptied before the save, which writes what filter holds. The number printed
  // afterwards is that of the configured servers, not of the counts removed.
  filter.IpStats.clear();
  filter.DomainStats.clear();
  store.SaveStatistics(filter, SettingsStore::StatsWrite::Replace);
  std::printf("statistics reset: %zu servers at 0\n", filter.IpServers.size() + filter.DomainServers.size());
  return 0;
}

// Reads only: the findings, and a status the check would agree with.
int Lint(const std::string& plugins) {
  bool error = false;
  const std::vector<LintFinding> findings = LintHome(plugins);
  for (const LintFinding& finding : findings) {
    std::printf("%s\n", FormatFinding(finding).c_str());
    // Once set it stays set, so a warning after an error cannot lower the status.
    error = error || finding.error;
  }
  if (findings.empty()) std::printf("no findings: the check can use these settings as they stand\n");
  // An error outweighs warnings: two warnings give 1, a warning and an error give 78, the value of
  // the check's kExitConfig.
  return error ? 78 : findings.empty() ? 0 : 1;
}

}  // namespace

// Goes from the cheapest test to the first write: the folder, the lint, the names, then loading,
// then the action. A refusal at any step skips the later ones, and the status of the step that
// ended the run is returned.
int RunConfig(const ConfigOptions& options) {
  namespace fs = std::filesystem;
  const fs::path plugins = fs::path(options.home) / "plugins";
  std::error_code ec;
  // With an error_code the test does not throw: a missing or inaccessible folder simply gives
  // false.
  if (!fs::is_directory(plugins, ec)) {
    std::fprintf(stderr, "ravelin: %s: no plugins folder (the settings are kept in %s)\n", options.home.c_str(),
                 plugins.string().c_str());
    return 2;
  }
  // Answered before a SettingsStore exists and before ApplyPendingUpdate, which keeps the lint a
  // pure reader.
  if (options.action == ConfigAction::Lint) return Lint(plugins.string());
  // Validate the names before any file is touched.
  const ListDef* list = nullptr;
  if (options.action == ConfigAction::Set && !FindSetting(options.name))
    return Fail("config: unknown setting " + options.name + " (settings: " + KeyNames() + ")");
  if (options.action == ConfigAction::Add || options.action == ConfigAction::Remove) {
    // list stays null for the other actions. Add and Remove dereference it below and may do so
    // because an unknown name returns here.
    list = FindList(options.name);
    if (!list) return Fail("config: unknown list " + options.name + " (lists: " + ListNames() + ")");
  }

  SettingsStore store(plugins.string());
  store.ApplyPendingUpdate();  // as at the plug-in's start
  FilterSettings filter;
  // Loading and acting have separate try blocks, so that the message can tell a failed read from a
  // failed write, and a failed read keeps the action from running.
  int status = 0;
  try {
    // A settings file that cannot be read must stop any change before it
    // could overwrite the file.
    Load(store, filter);
  } catch (const std::exception& e) {
    status = Fail("config: cannot read the settings in " + plugins.string() + ": " + ErrorText(e));
  }
  if (status == 0) {
    try {
      switch (options.action) {
        case ConfigAction::Show: Show(store, filter, plugins.string()); break;
        case ConfigAction::Set: status = Set(store, filter, options.name, options.value); break;
        case ConfigAction::Add: status = Add(store, filter, *list, options.value); break;
        case ConfigAction::Remove: status = Remove(store, filter, *list, options.value); break;
        case ConfigAction::Enable: status = SetServerEnabled(store, filter, options.name, true); break;
        case ConfigAction::Disable: status = SetServerEnabled(store, filter, options.name, false); break;
        case ConfigAction::StatsReset: status = ResetStatistics(store, filter); break;
        case ConfigAction::Lint: break;  // answered before the settings are loaded
      }
    } catch (const std::exception& e) {
      status = Fail("config: cannot write the settings in " + plugins.string() + ": " + ErrorText(e));
    }
  }
  return status;
}

}  // namespace ravelin
