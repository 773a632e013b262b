#pragma once
// The configuration dialog: six pages that edit the filter's server lists,
// exception lists, switches and numbers, with the server tests, the filter
// log, the statistics, the cache clearing and the help page. The dialog
// works on copies: TRavelin::Configure fills it, shows it and, on OK, copies
// everything back and saves it. Only "Clear cache" acts after Cancel too.
#include <memory>
#include <string>

#include "dns/IdDNSResolver.h"
#include "ui/Forms.h"

namespace engine {
struct FilterSettings;
enum class ServerList;
}  // namespace engine

namespace ui {

// The folder the host loaded the plug-in from, ending in the separator and
// "plugins" (FindPluginFolder); the folder of the filter's own files.
extern std::string PluginFolder;
// Sets PluginFolder from the plug-in library's path: everything up to and
// including its first separator + "plugins"; a path without one gives the
// folder the filter uses for its files. Running it again gives the same.
void FindPluginFolder();

// PluginFolder + separator + name.
std::string PluginFile(const std::string& name);
// The help page: PluginFolder + "\..\help\en\sconce-help.htm".
std::string HelpPagePath();

// The shell's "open" of a program, file or web address with parameters;
// tests replace it (null restores the shell).
using ShellOpener = void (*)(const std::string& target, const std::string& parameters);
ShellOpener SetShellOpener(ShellOpener opener);
void OpenWithShell(const std::string& target, const std::string& parameters = std::string());

class TConfigDlg : public forms::Form {
 public:
  // Builds the form with its controls and runs FormCreate.
  TConfigDlg();
  ~TConfigDlg() override;

  // The server tests' own resolver (port 53, recursion desired); lives from
  // FormCreate to FormClose.
  std::unique_ptr<dns::TIdDNSResolver> DNSRes;
  // Set when the user confirmed "Clear cache"; Configure empties the cache.
  bool ClearCacheRequested = false;

  // ---- Controls, by page ------------------------------------------------
  forms::PageControl* PageControl1;
  forms::TabSheet *TabSheet0, *TabSheet1, *TabSheet4, *TabSheet5, *TabSheet2, *TabSheet3;
  forms::Button *OK, *Cancel, *ButtonHelp;
  // Page 1, " IP Address Blacklists".
  forms::Label *Label5, *Label6, *Label1;
  forms::CheckBox* UseMailDNS;
  forms::ListBox* DNS;
  forms::Edit* DNSitem;
  forms::Button *ButtonAddLanguage, *ButtonRemoveLanguage, *Button4;
  // Page 2, "URL Blacklists".
  forms::Label *Label3, *Label4, *Label2;
  forms::CheckBox* UseDomainDNS;
  forms::ListBox* DomainBox;
  forms::Edit* DomainItem;
  forms::Button *Button2, *Button1, *Button3;
  // Page 3, "URL Exceptions".
  forms::Label *Label26, *Label20, *Label25;
  forms::CheckBox* EnableIncludeExclude;
  forms::ListBox *excludeURLs, *includeURLs;
  forms::Edit *excludeitem, *includeitem;
  forms::Button *Button10, *Button11, *Button8, *Button9;
  // Page 4, "IP Exceptions".
  forms::Label *Label31, *Label32, *Label33, *Label34;
  forms::ListBox* excludeservers;
  forms::Edit* ipaddr;
  forms::Button *Button12, *Button13;
  // Page 5, "Options".
  forms::NumberEdit *SpamProb, *TimeoutInterval, *cacheinterval, *DisableTime;
  forms::RadioButton *Recycle, *Training;
  forms::Edit* PrimaryDNS;
  forms::CheckBox *cachequeries, *AutoDisableServers, *Logging, *SaveStats, *AutoPerf;
  forms::CheckBox* ParallelLookups;
  forms::CheckBox* CheckIPv6Relays;
  forms::Button *cachebutton, *Button7, *Button5, *Button6;
  forms::Label *Label35, *Logsizelabel;
  // Page 6, "Help / About".
  forms::Label* LabelVersion;
  forms::Label* LabelSuffixList;  // the Public Suffix List compiled in
  forms::LinkLabel *Label7, *Label24, *Label11;

  // ---- Event handlers ---------------------------------------------------
  void FormCreate();
  void FormActivate();
  void FormClose();
  void TabSheet0Enter();
  void TabSheet1Enter();
  void TabSheet4Enter();
  void TabSheet5Enter();
  void DNSitemChange();
  void URLitemChange();
  void excludeitemChange();
  void includeitemChange();
  void ipaddrChange();
  void DNSClick();
  void DomainBoxClick();
  void excludeClick();
  void includeClick();
  void excludeserversClick();
  void ButtonAddBlacklistClick();
  void ButtonAddDomainClick();
  void ButtonAddExcludeClick();
  void ButtonAddIncludeClick();
  void Button12Click();
  void RemoveBlacklistDNS();
  void RemoveDomainDNS();
  void RemoveExcludeURLs();
  void RemoveIncludeItem();
  void Button13Click();
  void BlacklistTest();
  void DomainTest();
  void Button5Click();
  void Button7Click();
  void Button6Click();  // the statistics dialog (stats.cpp)
  void SaveStatsClick();
  void AutoPerfClick();
  void cachebuttonClick();
  void ButtonHelpClick();
  void Label7click();
  void Label24Click();
  void Label11Click();

  void UpdateLogSizeLabel();

  // Sets every control that edits a setting or list from the stored
  // settings, as the dialog shows them (numbers within their bounds, tuning
  // only with statistics).
  void Fill(const engine::FilterSettings& settings);
  // On OK: every such control back into the settings (PrimaryDNS trimmed).
  void CopyBack(engine::FilterSettings& settings) const;

 private:
  void BuildPage1(forms::TabSheet& page);
  void BuildPage2(forms::TabSheet& page);
  void BuildPage3(forms::TabSheet& page);
  void BuildPage4(forms::TabSheet& page);
  void BuildPage5(forms::TabSheet& page);
  void BuildPage6(forms::TabSheet& page);
  void Bind();
  // The shared "Add": the list's kind (from the settings model) gives the
  // messages and, for IP exceptions, the address check.
  void AddEntry(forms::Edit& field, forms::ListBox& list);
  // Deletes the selected entry and selects the one now at its place.
  static void RemoveSelected(forms::ListBox& list);
  // The server test of the selected entry; its verdict shown, the entry
  // enabled or disabled by it.
  void TestSelectedServer(forms::ListBox& list, engine::ServerList servers);
  void SetLogButtons(bool enabled);
};

// The open dialog (set by Configure, its only creator), or null.
extern TConfigDlg* ConfigDlg;

}  // namespace ui
