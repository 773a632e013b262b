/*
 * Reads a plugins folder's settings file as plain text and reports what the plug-in would ignore,
 * replace or fail on, writing nothing. LintHome drives it: ReadSections splits the text into
 * merged sections with line numbers, and each section goes to the check its name calls for.
 * Findings are added through one Linter, whose tally of bad lines spans the whole file, so
 * EndBadLines must follow the last section. On the way LintHome gathers the server entries and the
 * values of [Main], from which it judges at the end whether there is a blacklist to ask and a DNS
 * server to ask.
 */
#include "host/ravelin/ConfigLint.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "engine/AnswerRule.h"
#include "engine/DnsServer.h"
#include "engine/ServerEntry.h"
#include "engine/SettingsModel.h"
#include "frame/FrameSettings.h"
#include "platform/Files.h"
#include "platform/UdpClient.h"
#include "support/TextUtils.h"

namespace ravelin {

namespace {

// Both the name joined to the folder and the one that findings carry unless another file is given.
constexpr const char* kSettingsFile = "Sconce.ini";
// Lines that are no setting are listed up to this many, then counted.
constexpr size_t kShownBadLines = 5;

// Decides how far Linter::Value goes: a Switch must read as a number, a Number must also lie
// within its bounds, and Text is left alone except for PrimaryDNS.
enum class Kind { Switch, Number, Text };

struct Key {
  const char* name;
  Kind kind;
  int64_t low, high;                  // a number's bounds
  // Null for the frame's keys; Value then works out the bound itself.
  const engine::SettingDef* setting;  // a key of "Main": how the filter reads it
};

// Section "Main", from the filter's settings table.
std::vector<Key> MainKeys() {
  // The keys point into the settings table instead of copying it, so the table must outlive them.
  std::vector<Key> keys;
  for (const engine::SettingDef& setting : engine::MainSettings()) {
    const Kind kind = setting.kind == engine::SettingKind::Switch   ? Kind::Switch
                      : setting.kind == engine::SettingKind::Number ? Kind::Number
                                                                    : Kind::Text;
    keys.push_back(Key{setting.key, kind, setting.low, setting.high, &setting});
  }
  return keys;
}
// Section "Settings": the frame log's keys and the settings update's stamp.
std::vector<Key> FrameKeys() {
  std::vector<Key> keys;
  for (const frame::FrameKey& key : frame::kFrameLogKeys)
    keys.push_back(Key{key.key, Kind::Number, key.low, key.high, nullptr});
  // Listed as Text so that the stamp is known and draws no warning, while its value goes
  // unchecked.
  keys.push_back(Key{"last update", Kind::Text, 0, 0, nullptr});
  return keys;
}
// Also the keys of the servers map in LintHome, so the spelling here must match the one used when
// entries are stored there.
constexpr const char* kServerSections[] = {"MailDNS", "DomainDNS"};
constexpr const char* kListFiles[] = {"Sconce-include.txt", "Sconce-exclude.txt", "Sconce-IP-exclude.txt"};

// Edit distance, letter case ignored: how a misspelling is recognised.
size_t Distance(std::string_view a, std::string_view b) {
  // One row of the usual edit-distance table is enough: after round i, row[j] is the distance
  // between the first i letters of a and the first j of b. "Timout" and "Timeout" give 1, for the
  // one missing letter.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // The previous row's value one column to the left, kept aside because row[j] is overwritten in
    // place.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      const bool same = support::SameText(a.substr(i - 1, 1), b.substr(j - 1, 1));
      // The cheapest of dropping a letter of a, inserting one of b, or replacing one, which is
      // free when the two letters match.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// " (did you mean X?)" for the nearest name: at most two edits from it, or
// one edit from its beginning ("Timout" for "TimeoutInterval").
template <class Names>
std::string Suggestion(const std::string& name, const Names& names) {
  const char* best = nullptr;
  // One above the largest distance accepted, so with the strict comparison below nothing three
  // edits away is suggested, and the first of equally near names wins.
  size_t bestDistance = 3;
  for (const auto& candidate : names) {
    const std::string_view text = candidate;
    size_t d = Distance(name, text);
    // Compares with beginnings one shorter, equal and one longer than name. For "Timout" these are
    // 5, 6 and 7 letters, and "Timeout" is one edit away. Such a match scores 2, so a whole name
    // at distance 1 still beats it. Names under four letters are left out, as they would come
    // close to the beginnings of too many keys.
    if (d > 2 && name.size() >= 4)
      for (size_t length = name.size() - 1; length <= name.size() + 1 && length < text.size(); ++length)
        d = std::min(d, Distance(name, text.substr(0, length)) == 1 ? size_t{2} : d);
    if (d < bestDistance) best = candidate, bestDistance = d;
  }
  return best ? std::string(" (did you mean ") + best + "?)" : std::string();
}

// The result points into keys and is good only as long as that vector lives; null when no name
// matches.
const Key* FindKey(const std::vector<Key>& keys, const std::string& name) {
  for (const Key& key : keys)
    if (support::SameText(key.name, name)) return &key;
  return nullptr;
}

std::vector<const char*> KeyNames(const std::vector<Key>& keys) {
  std::vector<const char*> names;
  for (const Key& key : keys) names.push_back(key.name);
  return names;
}

bool IsHostName(const std::string& text) {
  // The limits of DNS names: 253 characters in all and 1 to 63 in each label, which may not begin
  // or end with a hyphen.
  if (text.empty() || text.size() > 253) return false;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    const std::string_view label(text.data() + start, (dot == std::string::npos ? text.size() : dot) - start);
    // "example.com." ends in an empty label with no further dot and is accepted. "a..b" and "."
    // have an empty label that is followed by a dot and are refused.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      // A single trailing dot ends a fully qualified name.
      if (!(label.empty() && dot == std::string::npos && start > 0)) return false;
    }
    // Ranges are spelt out, so the locale has no say and bytes outside ASCII, like an underscore,
    // are refused.
    for (char c : label)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

// Why PrimaryDNS does not name a DNS server, or "" when it does. The filter
// takes "host:port" when the only ":" is followed by a port 1-65535, and
// the whole text as the host name otherwise.
std::string PrimaryDnsProblem(const std::string& value) {
  const std::string trimmed = support::Trim(value);
  // Starts as the whole text, so that a value without a port is still checked as a host below.
  std::string host = trimmed;
  int port = 53;
  // A failed split matters only when there is a ":"; "ns.example.org" has none and goes on as a
  // plain host. An IPv6 address has several and so gets this message.
  if (!engine::SplitDnsServer(trimmed, host, port) && trimmed.find(':') != std::string::npos)
    return "\"" + trimmed + "\" is not a DNS server: after the \":\" comes a port from 1 to 65535";
  uint32_t address = 0;
  if (platform::ParseDottedIPv4(host, address) || IsHostName(host)) return std::string();
  return "\"" + trimmed + "\" is neither an IPv4 address nor a host name";
}

// A line with its number in the file, counted from 1, and its text untrimmed, because blanks in a
// server entry are kept.
struct Line {
  size_t number;
  std::string text;
};

struct Section {
  std::string name;  // as first spelt
  // Where the section is first opened; lines added by a later header of the same name keep their
  // own numbers.
  size_t line = 0;
  std::vector<Line> lines;
};

// The file's sections, as the settings file object reads them: a line
// starting with "[" that holds "]" opens one; later sections of the same
// name add to the first. Blank lines are dropped.
std::vector<Section> ReadSections(const std::string& text, std::vector<Line>& beforeAny) {
  std::vector<Section> sections;
  // Lower-case name to position in sections, which is how "[main]" further down finds an earlier
  // "[Main]".
  std::map<std::string, size_t> index;
  Section* current = nullptr;
  const std::vector<std::string_view> lines = support::SplitLines(text);
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string line(lines[n]);
    // A byte order mark would otherwise stand before the "[" of a header on the first line, and
    // that section's settings would count as outside any section.
    if (n == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    const std::string trimmed = support::Trim(line);
    if (trimmed.empty()) continue;
    if (trimmed[0] == '[' && trimmed.find(']') != std::string::npos) {
      // The name ends at the first "]": in "[Main] x" that is position 5, so four characters from
      // position 1 give "Main" and the rest is ignored.
      const std::string name = support::Trim(trimmed.substr(1, trimmed.find(']') - 1));
      const std::string key = support::LowerCase(name);
      auto found = index.find(key);
      if (found == index.end()) {
        found = index.emplace(key, sections.size()).first;
        sections.push_back(Section{name, n + 1, {}});
      }
      // Set anew at each header, after any push_back: growing the vector may move its elements and
      // leave an older pointer dangling.
      current = &sections[found->second];
      continue;
    }
    (current ? current->lines : beforeAny).push_back(Line{n + 1, line});
  }
  return sections;
}

bool IsComment(const std::string& line) {
  const std::string trimmed = support::Trim(line);
  return !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#');
}

// Turns single problems into findings, appended in the order they are met to a vector that the
// caller owns and that must outlive this object.
class Linter {
 public:
  explicit Linter(std::vector<LintFinding>& out) : out_(out) {}

  void Warn(size_t line, const std::string& text, const char* file = kSettingsFile) {
    out_.push_back(LintFinding{false, file, line, text});
  }
  void Error(size_t line, const std::string& text, bool noLookups = true) {
    out_.push_back(LintFinding{true, kSettingsFile, line, text, noLookups});
  }

  // The "name=value" lines of a settings section: unknown keys, values that
  // do not read, numbers outside their bounds, keys given twice.
  void KeySection(const Section& section, const std::vector<Key>& keys) {
    std::map<std::string, size_t> seen;
    for (const Line& line : section.lines) {
      const size_t equals = line.text.find('=');
      // No "=" and nothing before it both give an empty name, so "=5" counts as a bad line too.
      const std::string name = equals == std::string::npos ? std::string() : support::Trim(line.text.substr(0, equals));
      if (name.empty()) {
        BadLine(line);
        continue;
      }
      const std::string value = support::Trim(line.text.substr(equals + 1));
      const Key* key = FindKey(keys, name);
      if (!key) {
        Warn(line.number, "unknown key \"" + name + "\" in [" + section.name + "], the plug-in ignores it" +
                              Suggestion(name, KeyNames(keys)));
        continue;
      }
      if (!seen.emplace(support::LowerCase(name), line.number).second) {
        Warn(line.number, key->name + std::string(" is given again in [") + section.name + "]; line " +
                              std::to_string(seen[support::LowerCase(name)]) + " counts");
        continue;
      }
      Value(line.number, *key, value);
    }
  }

  void Value(size_t line, const Key& key, const std::string& value) {
    if (key.kind == Kind::Text) {
      // A blank PrimaryDNS is no mistake here: it stands for the system's server, which LintHome
      // looks at last.
      if (support::SameText(key.name, "PrimaryDNS") && !support::Trim(value).empty()) {
        const std::string problem = PrimaryDnsProblem(value);
        if (!problem.empty()) Warn(line, "PrimaryDNS " + problem + ", so every look-up fails");
      }
      return;
    }
    const std::optional<int32_t> number = support::ToInteger(value);
    if (!number) {
      Warn(line, std::string(key.name) + "=" + value + " is not a number; the plug-in uses its default");
      return;
    }
    if (key.kind == Kind::Number && (*number < key.low || *number > key.high)) {
      // For a key of [Main] the filter's own BoundedValue tells what the value reads as, so the
      // message cannot drift from the filter. A frame key takes the nearer bound: with bounds 0
      // and 5, a 9 reads as 5.
      const int64_t bound = key.setting         ? engine::BoundedValue(*key.setting, *number)
                            : *number < key.low ? key.low
                                                : key.high;
      Warn(line, std::string(key.name) + "=" + value + " is outside " + std::to_string(key.low) + "-" +
                     std::to_string(key.high) + " and reads as " + std::to_string(bound));
    }
  }

  void BadLine(const Line& line) {
    if (IsComment(line.text)) return;
    // Counted before the comparison: of eight bad lines the first five are listed, and EndBadLines
    // sums up the other three. Comments return earlier and are not counted.
    if (++badLines_ <= kShownBadLines) Warn(line.number, "not a setting (no \"name=value\"), the plug-in ignores it");
  }
  void EndBadLines() {
    if (badLines_ > kShownBadLines)
      Warn(0, std::to_string(badLines_ - kShownBadLines) + " more lines that are not a setting");
  }

 private:
  std::vector<LintFinding>& out_;
  size_t badLines_ = 0;
};

// The keys of section "Main" that section holds, as the file spells them
// (up to three, then "..."); "" when it holds none.
std::string MainKeysIn(const Section& section) {
  const std::vector<Key> keys = MainKeys();
  std::string names;
  size_t found = 0;
  for (const Line& line : section.lines) {
    const size_t equals = line.text.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = support::Trim(line.text.substr(0, equals));
    if (!FindKey(keys, name)) continue;
    // Five keys found give "A, B, C, ...": the fourth adds the dots and later ones add nothing.
    if (++found <= 3)
      names += (found > 1 ? ", " : "") + name;
    else if (found == 4)
      names += ", ...";
  }
  return names;
}

std::string Join(const std::string& folder, const std::string& name) {
  // An empty folder gives the bare name instead of a path from the root, and a trailing "/" is not
  // doubled.
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

// Checks the file line by line first and then the settings as a whole, so general findings follow
// those with line numbers. The list files come last and are tested for nothing but being readable.
std::vector<LintFinding> LintHome(const std::string& pluginsDir) {
  std::vector<LintFinding> findings;
  Linter lint(findings);
  const std::string path = Join(pluginsDir, kSettingsFile);
  std::string text;
  std::error_code ec;
  // Anything by that name counts: a folder in its place cannot be read either.
  const bool exists = std::filesystem::exists(path, ec) || platform::FileExists(path);
  // A missing file is not stopped here: its text stays empty, and it ends as "no blacklist is
  // configured". One that is there but unreadable returns at once, since judging empty text would
  // add misleading findings.
  if (exists && !platform::ReadWholeFile(path, text)) {
    lint.Error(0, "cannot be read; the plug-in runs with its defaults and no blacklist");
    return findings;
  }
  if (text.find('\0') != std::string::npos)
    lint.Warn(0, "holds NUL bytes: not a text file, the plug-in reads only what looks like settings");

  std::vector<Line> beforeAny;
  const std::vector<Section> sections = ReadSections(text, beforeAny);
  for (const Line& line : beforeAny) {
    if (IsComment(line.text)) continue;
    // Kept apart from the bad lines: it has the form of a setting and merely stands in the wrong
    // place, so it is reported each time and not tallied.
    if (line.text.find('=') != std::string::npos)
      lint.Warn(line.number, "a setting outside any section, the plug-in ignores it");
    else
      lint.BadLine(line);
  }

  std::map<std::string, std::vector<std::string>> servers;  // section -> entries
  std::map<std::string, std::string> main;                  // lower-case key -> value (first)
  for (const Section& section : sections) {
    if (support::SameText(section.name, "Main")) {
      lint.KeySection(section, MainKeys());
      for (const Line& line : section.lines) {
        const size_t equals = line.text.find('=');
        if (equals == std::string::npos) continue;
        // emplace keeps the first value of a repeated key, in line with what KeySection tells the
        // user.
        main.emplace(support::LowerCase(support::Trim(line.text.substr(0, equals))),
                     support::Trim(line.text.substr(equals + 1)));
      }
    } else if (support::SameText(section.name, frame::kFrameSection)) {
      lint.KeySection(section, FrameKeys());
    } else if (support::SameText(section.name, kServerSections[0]) ||
               support::SameText(section.name, kServerSections[1])) {
      // Stored under the fixed spelling, so that entries of a section written "[maildns]" are
      // found again when the servers are counted.
      std::vector<std::string>& entries = servers[support::SameText(section.name, "MailDNS") ? "MailDNS" : "DomainDNS"];
      for (const Line& line : section.lines) {
        const size_t equals = line.text.find('=');
        if (equals == std::string::npos) {
          lint.BadLine(line);
          continue;
        }
        // All that follows the first "=", blanks included; what stands before it is not checked.
        const std::string entry = line.text.substr(equals + 1);
        if (support::Trim(entry).empty()) {
          lint.Warn(line.number, "a blank server entry in [" + section.name + "]");
          continue;
        }
        const std::string problem = engine::EntryProblem(entry, support::SameText(section.name, "MailDNS"), true);
        if (!problem.empty())
          lint.Warn(line.number, "\"" + entry + "\" in [" + section.name + "] is no blacklist entry (" + problem +
                                     "): its look-ups fail");
        // An entry with a problem is added as well: it is configured, though its look-ups fail, so
        // it must not lead to "no blacklist is configured".
        entries.push_back(entry);
      }
    } else if (const std::string keys = MainKeysIn(section); !keys.empty()) {
      // The settings the user wrote would be lost: the check would run on
      // the defaults (the system's DNS server instead of PrimaryDNS, ...).
      lint.Error(section.line,
                 "[" + section.name + "] holds keys of [Main] (" + keys +
                     "), which the plug-in reads only in [Main]: is [" + section.name +
                     "] meant to be [Main]? Without them the check would run on the defaults",
                 false);
    } else {
      std::vector<const char*> known = {"Main", frame::kFrameSection, kServerSections[0], kServerSections[1]};
      lint.Warn(section.line,
                "unknown section [" + section.name + "], the plug-in ignores it" + Suggestion(section.name, known));
    }
  }
  lint.EndBadLines();

  // Is there a blacklist to ask?
  const auto switchOn = [&](const char* key) {
    // Off needs a readable 0. A missing key and a value that is not a number both count as on, the
    // default.
    const auto found = main.find(support::LowerCase(key));
    if (found == main.end()) return true;  // both default to on
    const std::optional<int32_t> value = support::ToInteger(found->second);
    return !value || *value != 0;
  };
  size_t total = 0, disabled = 0;
  bool anyAsked = false;
  for (const char* list : kServerSections) {
    // Looking up a section that the file lacks creates an empty list, which adds nothing to the
    // totals below.
    const std::vector<std::string>& entries = servers[list];
    const size_t off = static_cast<size_t>(std::count_if(entries.begin(), entries.end(), engine::IsDisabledEntry));
    total += entries.size();
    disabled += off;
    const bool on = switchOn(std::string(list) == "MailDNS" ? "UseMailDNS" : "UseDomainDNS");
    // One list that is switched on and has an enabled server is enough: three entries with one
    // disabled qualify.
    if (on && entries.size() > off) anyAsked = true;
    if (on && !entries.empty() && entries.size() == off)
      lint.Warn(0,
                std::string("every ") + list + " server is disabled (\"ravelin test\" re-enables those that answer)");
  }
  // Tested first, because with no servers at all disabled == total would hold too (0 == 0) and
  // give the wrong message.
  if (total == 0) {
    lint.Error(0, "no blacklist is configured (\"ravelin config add MailDNS ZONE\" adds one)");
  } else if (disabled == total) {
    lint.Error(0, "every blacklist server is disabled (\"ravelin test\" re-enables those that answer)");
  } else if (!anyAsked) {
    // Switched off on purpose (the dialog's boxes): said, not refused.
    lint.Warn(0,
              "no blacklist is asked: the look-ups of the lists that have enabled servers are switched off "
              "(UseMailDNS, UseDomainDNS), so no message is looked up");
  }

  // Where the look-ups go.
  const auto primary = main.find("primarydns");
  // Values were trimmed when stored, so empty() also covers a PrimaryDNS of blanks.
  if (primary == main.end() || primary->second.empty()) {
    if (engine::SystemDnsServer().empty())
      lint.Warn(0, "PrimaryDNS is empty and the system names no DNS server, so every look-up fails");
  }

  // A list file that does not exist is no finding; one that exists but cannot be read is. The
  // content is dropped.
  for (const char* name : kListFiles) {
    const std::string file = Join(pluginsDir, name);
    std::string content;
    if ((std::filesystem::exists(file, ec) || platform::FileExists(file)) && !platform::ReadWholeFile(file, content))
      findings.push_back(LintFinding{false, name, 0, "cannot be read; the plug-in takes the list as empty"});
  }
  return findings;
}

std::string FormatFinding(const LintFinding& finding) {
  std::string out = finding.file;
  if (finding.line) out += ":" + std::to_string(finding.line);
  return out + ": " + (finding.error ? "error: " : "") + finding.text;
}

}  // namespace ravelin
