/*
 * Builds the help texts of the config and test commands. The setting keys with their bounds and
 * defaults, the mark of a disabled server and the verdicts come from the engine, so that the help
 * follows them when they change. The rest is literal text with its lines broken by hand, to be
 * kept in step with the commands by hand. Each text is put together on the first call and kept in
 * a static string.
 */
#include "host/ravelin/Usage.h"

#include <string>

#include "engine/ServerEntry.h"
#include "engine/ServerTest.h"
#include "engine/SettingsModel.h"

namespace ravelin {

namespace {

// Appends the words to the text, broken into lines of at most 78 characters
// that start with the indent.
void Wrap(std::string& out, const std::string& words, const std::string& indent) {
  // A line longer than the indent holds a word already. That test decides on the blank before a
  // word, and keeps a line without words from being written.
  std::string line = indent;
  size_t at = 0;
  while (at < words.size()) {
    size_t end = words.find(' ', at);
    // The last word has no blank after it and runs to the end; at then becomes size + 1 and the
    // loop ends.
    if (end == std::string::npos) end = words.size();
    const std::string word = words.substr(at, end - at);
    // The 1 is the blank before the word: a line of 70 takes a word of 7 (78) but breaks before
    // one of 8 (79). A word too long for any line is not split: it gets a line of its own, past
    // 78.
    if (line.size() > indent.size() && line.size() + 1 + word.size() > 78) {
      out += line + "\n";
      line = indent;
    }
    line += (line.size() > indent.size() ? " " : "") + word;
    at = end + 1;
  }
  if (line.size() > indent.size()) out += line + "\n";
}

// Lists the settings of kind Switch, then those of kind Number. One of another kind would appear
// in neither part; PrimaryDNS has lines of its own in ConfigUsageText.
std::string KeysText() {
  using engine::SettingKind;
  std::string plain, out;
  out +=
      "  switches, VALUE 1 or 0 (also on/off, yes/no, true/false), default 0 unless\n"
      "  marked (default 1):\n";
  // Switches with a note are gathered here, one paragraph each, so that those without one can come
  // first in a single paragraph, however the table mixes them.
  std::string described;
  for (const engine::SettingDef& s : engine::MainSettings()) {
    if (s.kind != SettingKind::Switch) continue;
    const std::string name = std::string(s.key) + (s.defaultValue ? " (default 1)" : "");
    // An empty note means none; the pointer itself must not be null, since its first character is
    // read.
    if (*s.note)
      Wrap(described, name + " (" + s.note + ")", "    ");
    else
      plain += (plain.empty() ? "" : " ") + name;
  }
  Wrap(out, plain, "    ");
  out += described;
  out += "  whole numbers within the dialog's bounds:\n";
  for (const engine::SettingDef& s : engine::MainSettings()) {
    if (s.kind != SettingKind::Number) continue;
    // With low 1, high 9, default 5, unit ms and note x, a key K gives "K 1-9 (ms, default 5; x)";
    // without a note the semicolon goes too.
    std::string text = std::string(s.key) + " " + std::to_string(s.low) + "-" + std::to_string(s.high) + " (" + s.unit +
                       ", default " + std::to_string(s.defaultValue) + (*s.note ? std::string("; ") + s.note : "") +
                       ")";
    Wrap(out, text, "    ");
  }
  return out;
}

}  // namespace

const char* ConfigUsageText() {
  // The static string lives until the program ends, so the pointer stays valid for the caller, who
  // does not own it.
  static const std::string text =
      "Usage: ravelin config [--home DIR]                     show the settings and lists\n"
      "       ravelin config [--home DIR] set KEY VALUE       change one setting\n"
      "       ravelin config [--home DIR] add LIST ENTRY      add an entry to a list\n"
      "       ravelin config [--home DIR] remove LIST ENTRY   remove an entry\n"
      "       ravelin config [--home DIR] enable|disable SERVER  in both server lists\n"
      "       ravelin config [--home DIR] stats reset         every server's count to 0\n"
      "       ravelin config [--home DIR] lint                check the settings, change nothing\n"
      "\n"
      "Works on the plug-in's files in DIR/plugins with the filter's own settings\n"
      "code, without starting the plug-in, so that the files are what the\n"
      "configuration dialog writes when it is closed with OK. A refused change\n"
      "changes nothing.\n"
      "--home DIR as for check (default: $RAVELIN_HOME, else the current folder).\n"
      "\n"
      "KEY, in section \"Main\" of Sconce.ini (letter case ignored):\n" +
      KeysText() +
      "  PrimaryDNS: the DNS server's address or name, optionally \":port\";\n"
      "    \"\" for the system's first DNS server (stored trimmed)\n"
      "As in the dialog, statistics come with tuning: setting AutoPerf to 1 sets\n"
      "SaveStats to 1, setting SaveStats to 0 sets AutoPerf to 0, and a stored\n"
      "AutoPerf=1 without SaveStats is written as 0.\n"
      "\n"
      "LIST (letter case ignored):\n"
      "  MailDNS     IP address blacklists (Sconce.ini, section [MailDNS])\n"
      "  DomainDNS   URL blacklists (Sconce.ini, section [DomainDNS])\n"
      "  include     domains that make a message spam (Sconce-include.txt)\n"
      "  exclude     domains that make a message clean (Sconce-exclude.txt)\n"
      "  ip-exclude  relay addresses never looked up, whole or partial, such as 10\n"
      "              or 192.168, and IPv6 ones such as 2001:db8::/32\n"
      "              (Sconce-IP-exclude.txt)\n"
      "add appends ENTRY as typed; it refuses a blank entry and one that is listed\n"
      "already (letter case ignored); an ip-exclude entry is trimmed and may hold\n"
      "only digits and dots, or be an IPv6 address or CIDR prefix. remove takes an\n"
      "entry as listed (letter case ignored;\n"
      "a disabled server also by its name without \"" +
      std::string(engine::DisabledMarkText()) +
      "\").\n"
      "enable takes the \"" +
      engine::DisabledMarkText() +
      "\" mark off every entry of SERVER in MailDNS and\n"
      "DomainDNS, disable puts it on; the entries keep their place in the list.\n"
      "stats reset sets every server's count in Sconce.stats to 0.\n"
      "lint reads the files only and names what the plug-in would not take as\n"
      "meant: a file that cannot be read or holds lines that are no setting,\n"
      "unknown sections and keys (with the name meant, when it is near), values\n"
      "that are no number or lie outside their bounds (they read as the bound), a\n"
      "PrimaryDNS that names no DNS server, and no blacklist to ask: none\n"
      "configured or every server disabled (errors), the look-ups switched off.\n"
      "\"ravelin check\" runs it first.\n"
      "\n"
      "Exit status: 0 done; 1 the change was refused or the files could not be\n"
      "read or written; 2 wrong usage or no DIR/plugins folder. lint: 0 nothing\n"
      "found, 1 warnings only, 78 an error (check would refuse the home).\n";
  return text.c_str();
}

const char* TestUsageText() {
  static const std::string text = [] {
    std::string verdicts;
    // NoDnsServer is left out: RunTest prints it on standard error before it asks any server and
    // returns 78, which the end of the help covers.
    for (engine::ServerTestKind kind :
         {engine::ServerTestKind::Passed, engine::ServerTestKind::TimedOut, engine::ServerTestKind::Failed}) {
      engine::ServerVerdict verdict;
      verdict.kind = kind;
      verdict.error = "...";
      // Text() is quoted whole here, while RunTest cuts a closing "Disabling server." off; the
      // sentence after the list says so.
      verdicts += "  \"" + verdict.Text() + "\"\n";
    }
    return "Usage: ravelin test [--home DIR] [SERVER...]\n"
           "\n"
           "Asks each SERVER (default: every entry of both server lists) what the\n"
           "configuration dialog's \"Test Server\" asks: the A record of \"2.0.0.127.\"\n"
           "followed by the zone (the test entry every blacklist lists, RFC 5782),\n"
           "through the home's DNS server (PrimaryDNS, else the system's) with its\n"
           "TimeoutInterval. Shows the answer, its time and the dialog's verdict, one of\n" +
           verdicts +
           "(shown without the dialog's \"Disabling server.\"). A disabled server that\n"
           "answers is enabled again, as the dialog does; one that fails stays enabled,\n"
           "which the command says (\"ravelin config disable SERVER\" disables it).\n"
           "--home DIR as for check (default: $RAVELIN_HOME, else the current folder).\n"
           "\n"
           "Exit status: 0 every server answered; 1 one did not, or none is configured;\n"
           "2 wrong usage or no DIR/plugins folder; 78 no DNS server to ask.\n";
  }();
  return text.c_str();
}

}  // namespace ravelin
