/*
 * Tables drive the settings here: each entry ties a key to a field of FilterSettings, by a getter
 * and setter pair or by a member pointer, so that other code can loop over the entries instead of
 * naming fields. The lookups scan these tables linearly and return pointers into them. Values from
 * outside pass through BoundedValue before they are stored, while DialogValue works out what the
 * dialog would show, and FillAsTheDialog stores that back. The rest decides which list entries are
 * acceptable or already present, and which message fits.
 */
#include "engine/SettingsModel.h"

#include <limits>

#include "scan/IpExcludeIndex.h"
#include "support/TextUtils.h"

namespace engine {

namespace {

using S = FilterSettings;

// Settings are read on every message while other threads may read them:
// a field is written only when its value changes.
template <auto Member>
int64_t GetSwitch(const S& s) {
  return (s.*Member) ? 1 : 0;
}
// Serves plain bool fields and the std::atomic<bool> Logging alike, since both convert to bool and
// accept one by assignment.
template <auto Member>
void SetSwitch(S& s, int64_t value) {
  const bool on = value != 0;
  if ((s.*Member) != on) s.*Member = on;
}
template <auto Member>
int64_t GetNumber(const S& s) {
  return s.*Member;
}
template <auto Member>
void SetNumber(S& s, int64_t value) {
  // The cast does no range check, so a caller must bring the value within bounds first, as
  // BoundedValue and DialogValue do.
  const auto number = static_cast<int32_t>(value);
  if (s.*Member != number) s.*Member = number;
}

// The member pointer is a template argument, so each field gets its own pair of plain functions,
// whose addresses fit the table and can also identify an entry.
template <auto Member>
constexpr SettingDef Switch(const char* key, bool on, const char* control, const char* note = "",
                            const char* offControl = nullptr) {
  return {key,        SettingKind::Switch, on ? 1 : 0,         0,      1, false, "", note, control,
          offControl, &GetSwitch<Member>,  &SetSwitch<Member>, nullptr};
}
template <auto Member>
constexpr SettingDef Number(const char* key, int32_t def, int32_t low, int32_t high, const char* unit,
                            const char* control, const char* note = "", bool belowReadsDefault = false) {
  return {key,
          SettingKind::Number,
          def,
          low,
          high,
          belowReadsDefault,
          unit,
          note,
          control,
          nullptr,
          &GetNumber<Member>,
          &SetNumber<Member>,
          nullptr};
}

constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

}  // namespace

const std::vector<SettingDef>& MainSettings() {
  // Built on the first call and never changed afterwards, so the entry pointers that the Find
  // functions return stay valid until the program ends.
  static const std::vector<SettingDef> settings = {
      Switch<&S::UseMailDNS>("UseMailDNS", true, "UseMailDNS"),
      Switch<&S::UseDomainDNS>("UseDomainDNS", true, "UseDomainDNS"),
      Switch<&S::Logging>("Logging", false, "Logging"),
      Switch<&S::SaveStats>("SaveStats", false, "SaveStats"),
      Switch<&S::AutoPerf>("AutoPerf", false, "AutoPerf"),
      Switch<&S::AutoDisableServers>("AutoDisableServers", false, "AutoDisableServers"),
      Number<&S::DisableTime>("DisableTime", 60, 5, 1440, "minutes", "DisableTime"),
      Number<&S::TimeoutInterval>("TimeoutInterval", 5000, 1000, 90000, "milliseconds", "TimeoutInterval"),
      {"PrimaryDNS", SettingKind::Text, 0, 0, 0, false, "", "", "PrimaryDNS", nullptr, nullptr, nullptr,
       &S::PrimaryDNS},
      Number<&S::SpamProb>("SpamProb", 100, 1, 100, "percent", "SpamProb"),
      Switch<&S::EnableIncludeExclude>("EnableIncludeExclude", false, "EnableIncludeExclude"),
      Switch<&S::SendMessagesTo>("SendMessagesTo", false, "Training", "0: the host's recycle bin, 1: its training area",
                                 "Recycle"),
      Switch<&S::CacheBlacklistQueries>("CacheBlacklistQueries", false, "cachequeries"),
      Number<&S::CacheInterval>("CacheInterval", 24, 1, 999, "hours", "cacheinterval"),
      Switch<&S::ParallelLookups>("ParallelLookups", true, "ParallelLookups",
                                  "1: the queries of all Received fields, and of all the body's domains, are sent "
                                  "together"),
      Number<&S::MaxLookupItems>("MaxLookupItems", 200, 0, kMaxInt, "items per stage", nullptr,
                                 "distinct items looked up in the header, and in the body, of one message; 0: no "
                                 "limit",
                                 true),
      Switch<&S::CheckIPv6Relays>("CheckIPv6Relays", false, "CheckIPv6Relays",
                                  "1: IPv6 relay addresses of Received fields are looked up too"),
  };
  return settings;
}

const SettingDef* FindSetting(const std::string& key) {
  for (const SettingDef& setting : MainSettings())
    if (support::SameText(setting.key, key)) return &setting;
  return nullptr;
}

// Compares in 64 bits before narrowing, so a huge value is capped rather than wrapped. For
// DisableTime (5 to 1440), 3 gives 5 and 2000 gives 1440; for MaxLookupItems, -5 gives the default
// 200, because its lower bound 0 would lift the limit altogether.
int32_t BoundedValue(const SettingDef& setting, int64_t value) {
  if (value < setting.low) return setting.belowReadsDefault ? setting.defaultValue : setting.low;
  if (value > setting.high) return setting.high;
  return static_cast<int32_t>(value);
}

int64_t DialogValue(const SettingDef& setting, const FilterSettings& settings) {
  // Text entries have no getter; their 0 is only a placeholder.
  if (!setting.get) return 0;
  const int64_t value = setting.get(settings);
  // Unlike BoundedValue, this ignores belowReadsDefault: a stored MaxLookupItems of -5 shows as 0,
  // not 200.
  if (setting.kind == SettingKind::Number)
    return value < setting.low ? setting.low : value > setting.high ? setting.high : value;
  // The getter's address singles out the AutoPerf entry, the one switch whose shown state depends
  // on another field.
  if (setting.get == &GetSwitch<&S::AutoPerf>)
    return AutoPerfAfterSaveStatsClick(settings.SaveStats, value != 0) ? 1 : 0;
  return value;
}

// Matches letter case exactly and looks only at control, so the off button "Recycle" finds nothing
// while "Training" finds SendMessagesTo. Entries without a control are skipped before the
// comparison, which could not take null.
const SettingDef* FindSettingOfControl(const std::string& control) {
  for (const SettingDef& setting : MainSettings())
    if (setting.control && control == setting.control) return &setting;
  return nullptr;
}

// Turning AutoPerf off leaves SaveStats as it was; only turning it on forces a change.
bool SaveStatsAfterAutoPerfClick(bool autoPerf, bool saveStats) { return saveStats || autoPerf; }
bool AutoPerfAfterSaveStatsClick(bool saveStats, bool autoPerf) { return autoPerf && saveStats; }

const std::vector<ListDef>& EditableLists() {
  static const std::vector<ListDef> lists = {
      {"MailDNS", ListKind::Servers, "IP address blacklists", "Sconce.ini [MailDNS]", "DNS", &S::IpServers},
      {"DomainDNS", ListKind::Servers, "URL blacklists", "Sconce.ini [DomainDNS]", "DomainBox", &S::DomainServers},
      {"include", ListKind::Domains, "domains that make a message spam", "Sconce-include.txt", "includeURLs",
       &S::IncludeDomains},
      {"exclude", ListKind::Domains, "domains that make a message clean", "Sconce-exclude.txt", "excludeURLs",
       &S::ExcludeDomains},
      {"ip-exclude", ListKind::Addresses, "relay addresses never looked up", "Sconce-IP-exclude.txt", "excludeservers",
       &S::ExcludeIps},
  };
  return lists;
}

const ListDef* FindList(const std::string& name) {
  for (const ListDef& list : EditableLists())
    if (support::SameText(list.name, name)) return &list;
  return nullptr;
}

// Control names must match in letter case, unlike the list names in FindList.
const ListDef* FindListOfControl(const std::string& control) {
  for (const ListDef& list : EditableLists())
    if (control == list.control) return &list;
  return nullptr;
}

bool IsIpExceptionText(const std::string& text) {
  // The colon is tested first because an IPv6 prefix such as "2001:db8::/32" also contains a slash
  // and would otherwise go to the IPv4 parser.
  if (text.find(':') != std::string::npos) return scan::IpExcludeIndex::ParseIpv6Entry(text).has_value();
  if (text.find('/') != std::string::npos) return scan::IpExcludeIndex::ParseIpv4Entry(text).has_value();
  // Only the characters are checked, not the number or range of the parts, so that partial
  // addresses pass. Empty text passes too.
  for (char c : text)
    if ((c < '0' || c > '9') && c != '.') return false;
  return true;
}

// Compares whole entries without trimming: "Example.com" matches "example.com", but "example.com "
// does not.
bool ListHolds(const std::vector<std::string>& entries, const std::string& entry) {
  for (const std::string& listed : entries)
    if (support::SameText(listed, entry)) return true;
  return false;
}

namespace {

// The first format takes one string, the second two; a caller must pass exactly that many.
struct ListedTexts {
  const char* listed;
  const char* translationListed;
};

// By ListKind: servers, domains, addresses.
constexpr ListedTexts kListedTexts[] = {
    {"Server \"%s\" already in list.", "Server \"%s\" (\"%s\") already in list."},
    {"Domain \"%s\" already in list.", "Domain \"%s\" (\"%s\") already in list."},
    {"Address \"%s\" already in list.", "Address \"%s\" (\"%s\") already in list."},
};

}  // namespace

// Text entries are skipped because their setter is null. A stored number outside its bounds is
// really changed here: a DisableTime of 2 becomes 5.
void FillAsTheDialog(FilterSettings& settings) {
  // In table order: AutoPerf is shown by the SaveStats stored, before
  // SaveStats itself is set.
  for (const SettingDef& setting : MainSettings())
    if (setting.kind != SettingKind::Text) setting.set(settings, DialogValue(setting, settings));
}

// The kind is used as an index without a check, so a new ListKind needs its row in kListedTexts at
// the same position.
const char* AlreadyListedFormat(ListKind kind) { return kListedTexts[static_cast<int>(kind)].listed; }
const char* TranslationListedFormat(ListKind kind) { return kListedTexts[static_cast<int>(kind)].translationListed; }

}  // namespace engine
