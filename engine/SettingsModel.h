#pragma once
// The filter's settings as one model: the values its files hold
// (FilterSettings), the table of the keys of section "Main" with each key's
// kind, field, default and bounds, and the rules the configuration dialog
// applies to them. The settings file code, the dialog, `ravelin config` and
// its help text all loop over the table, so a new setting is one more field
// and one more line of MainSettings().
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// What the filter's files hold, under the names of their settings keys:
// section "Main" and the server sections of Sconce.ini, the three list files
// and the statistics lines of Sconce.stats.
struct FilterSettings {
  std::vector<std::string> IpServers;      // IP address blacklist zones, query order
  std::vector<std::string> DomainServers;  // URL/domain blacklist zones
  std::vector<std::string> IpStats;        // "name=0000000042" lines of the IP servers
  std::vector<std::string> DomainStats;    // the same of the domain servers
  std::vector<std::string> IncludeDomains;
  std::vector<std::string> ExcludeDomains;
  std::vector<std::string> ExcludeIps;
  bool UseMailDNS = false;
  bool UseDomainDNS = false;
  std::atomic<bool> Logging{false};  // read by the log on every thread
  bool SaveStats = false;
  bool AutoPerf = false;
  bool AutoDisableServers = false;
  bool EnableIncludeExclude = false;
  int32_t DisableTime = 0;      // minutes
  int32_t TimeoutInterval = 0;  // milliseconds per reply
  int32_t SpamProb = 0;         // percent
  std::string PrimaryDNS;       // chosen in the settings; blank: the system's DNS server
  bool SendMessagesTo = false;  // false: recycle bin, true: training area
  bool CacheBlacklistQueries = false;
  int32_t CacheInterval = 0;     // hours
  bool ParallelLookups = false;  // send a stage's queries together
  int32_t MaxLookupItems = 0;    // distinct items looked up per stage of a message; 0: no limit
  bool CheckIPv6Relays = false;  // also look up the IPv6 relay addresses of Received fields
};

enum class SettingKind { Switch, Number, Text };

// A key of section "Main". Switches are written "1" / "0" and read as
// integers (anything but 0 is on); numbers are 32-bit integers within
// [low, high], the bounds of the dialog and of `ravelin config`.
struct SettingDef {
  const char* key;
  SettingKind kind;
  int32_t defaultValue;  // switches 0 or 1; unused for text (empty)
  int32_t low, high;     // numbers only
  // A number read below low (0 means "no limit" for MaxLookupItems, which
  // is no nearer bound for a negative value) reads as the default.
  bool belowReadsDefault;
  const char* unit;                       // numbers: what the value counts, for help texts
  const char* note;                       // help texts: what the value means, or ""
  const char* control;                    // the dialog's control (check box, radio button, number, field), or null
  const char* offControl;                 // a switch shown as two radio buttons: the one checked when off
  int64_t (*get)(const FilterSettings&);  // switches 0 / 1, numbers
  void (*set)(FilterSettings&, int64_t);  // written only when it changes
  std::string FilterSettings::*text;      // text settings
};

// The keys of "Main" in the order in which the settings file is written.
const std::vector<SettingDef>& MainSettings();
// The key's entry (letter case ignored), or null.
const SettingDef* FindSetting(const std::string& key);

// A number as a value read from a file or an update takes it: within the
// bounds as it stands, otherwise the nearest bound (or the default, see
// belowReadsDefault).
int32_t BoundedValue(const SettingDef& setting, int64_t value);

// ---- The dialog's rules ---------------------------------------------------

// The value the dialog shows for a stored switch or number (and so writes back on
// OK): numbers brought to the nearest bound; tuning needs the statistics,
// so AutoPerf on with SaveStats off shows as off.
int64_t DialogValue(const SettingDef& setting, const FilterSettings& settings);
// Every switch and number set as the dialog shows it: what the dialog's OK
// writes back for the settings the user left alone.
void FillAsTheDialog(FilterSettings& settings);
// The setting a control of the dialog edits, or null.
const SettingDef* FindSettingOfControl(const std::string& control);
// The check boxes' click rules: AutoPerf turned on turns SaveStats on;
// SaveStats turned off turns AutoPerf off. Return the other box's state.
bool SaveStatsAfterAutoPerfClick(bool autoPerf, bool saveStats);
bool AutoPerfAfterSaveStatsClick(bool saveStats, bool autoPerf);

// The five lists the dialog and `ravelin config` edit.
enum class ListKind { Servers, Domains, Addresses };
struct ListDef {
  const char* name;  // as `ravelin config` names it
  ListKind kind;
  const char* what;     // help texts
  const char* where;    // the file (and section) that holds it
  const char* control;  // the dialog's list box
  std::vector<std::string> FilterSettings::*entries;
};
const std::vector<ListDef>& EditableLists();
// The list's entry (letter case ignored), or null.
const ListDef* FindList(const std::string& name);
// The list a list box of the dialog edits, or null.
const ListDef* FindListOfControl(const std::string& control);

// An IP exception may hold only digits and dots (whole or partial
// addresses such as "10" or "192.168"), or be an IPv4 CIDR prefix
// ("203.0.113.0/24"), or an IPv6 address or CIDR prefix ("2001:db8::/32");
// the text is taken as given (the caller trims it).
bool IsIpExceptionText(const std::string& text);
// True when the list holds the entry, whole and without regard to letter
// case: such an entry is not added again.
bool ListHolds(const std::vector<std::string>& entries, const std::string& entry);
// The dialog's messages for an entry already listed ("Server "%s" already
// in list."), and for one whose translation is listed ("Server "%s" ("%s")
// already in list."), with their "%s" left for the caller.
const char* AlreadyListedFormat(ListKind kind);
const char* TranslationListedFormat(ListKind kind);

}  // namespace engine
