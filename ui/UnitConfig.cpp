/*
 * Builds the filter's configuration dialog and runs it for the filter. The constructor creates the
 * pages and binds their events; Fill then loads the controls from the filter's settings, and
 * CopyBack writes them back after OK. Both walk the engine's setting and list tables and find the
 * controls by name, so the names given while building the pages must match those tables. The event
 * handlers keep buttons in step with selections and typed text, edit the lists, and test servers
 * through a resolver held by the form. Configure ties this together: lock, load, fill, show, save.
 */
#include "ui/UnitConfig.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>

#include "engine/AnswerRule.h"
#include "engine/Sconce.h"
#include "engine/DnsServer.h"
#include "engine/ServerEntry.h"
#include "engine/ServerTest.h"
#include "frame/LibraryStart.h"
#include "frame/PluginBase.h"
#include "platform/Files.h"
#include "platform/SystemInfo.h"
#include "scan/PublicSuffix.h"
#include "support/ErrorText.h"
#include "support/TextUtils.h"

#ifndef RAVELIN_HOME_URL
// A value defined by the build takes precedence over this one. The macro is both the caption of
// Label7 and the target Label7click opens, so the text shown and the page opened cannot drift
// apart.
#define RAVELIN_HOME_URL ""
#endif
#ifndef RAVELIN_KIT_URL
#define RAVELIN_KIT_URL ""
#endif
#ifndef RAVELIN_REPORT_URL
// Unlike the two links above, this target is not shown to the user: Label11 has a fixed caption
// and passes the macro on only when clicked.
#define RAVELIN_REPORT_URL ""
#endif

namespace ui {

using namespace platform::forms;
using support::Trim;

// Set by FindPluginFolder and read by PluginFile, HelpPagePath and ButtonHelpClick. Until that
// function has run, paths built from it have no folder in front, which is why FormActivate calls
// it before it touches any file.
std::string PluginFolder;
// Points to the dialog while Configure runs and is null otherwise. It does not own the dialog:
// Configure's local unique_ptr does, and the pointer is cleared before the dialog is destroyed.
TConfigDlg* ConfigDlg = nullptr;

namespace {

// Null means that OpenWithShell goes to the platform's own shell call.
ShellOpener shellOpener = nullptr;

constexpr const char* kBusyText = "Mail check in progress.\r\nPlease use the Config after mail check is finished.";

// Text made only of characters that Trim removes counts as empty. The Add buttons and AddEntry
// share this test, so a button is not enabled for text that AddEntry would silently drop.
bool Blank(const std::string& text) { return Trim(text).empty(); }

// The bounds of the number that edits a setting come from the settings
// table; the form's own default matters only for a dialog not filled.
NumberEdit& MakeNumber(Form& form, Control& parent, const char* name, Bounds bounds, int32_t formDefault) {
  // The result is used without a null check, so each name passed here must be the control name of
  // an entry in the settings table. A new number field needs its table entry first.
  const engine::SettingDef* setting = engine::FindSettingOfControl(name);
  return form.Make<NumberEdit>(parent, name, bounds, setting->low, setting->high, formDefault);
}

}  // namespace

// ---- Files and the shell ----------------------------------------------------

void FindPluginFolder() {
  // Cuts the library's path right after the first folder separator followed by "plugins". For
  // example, C:\App\plugins\x\y.dll gives C:\App\plugins, whatever lies below it. A path without
  // that marker leaves the choice to the engine's data folder lookup.
  const std::string path = frame::LibraryPath();
  // The leading separator makes the match start at the beginning of a folder name, so a folder
  // such as "myplugins" is not taken for it.
  const std::string marker = std::string(1, platform::kPathSeparator) + "plugins";
  const size_t at = path.find(marker);
  if (at != std::string::npos) {
    // The length of the marker is added to keep the "plugins" folder itself in the result; no
    // separator follows it, and PluginFile and HelpPagePath add their own.
    PluginFolder = path.substr(0, at + marker.size());
  } else {
    PluginFolder = engine::FindDataFolder(path);
  }
}

std::string PluginFile(const std::string& name) { return PluginFolder + platform::kPathSeparator + name; }

std::string HelpPagePath() {
  const char sep = platform::kPathSeparator;
  // The help folder is a sibling of the plugin folder, hence the step up through "..".
  // FormActivate tests this path to decide whether the Help button is enabled.
  return PluginFolder + sep + ".." + sep + "help" + sep + "en" + sep + "sconce-help.htm";
}

// Hands back the opener that was in place, so a caller can install its own for a while and restore
// the earlier one afterwards. Passing null returns to the platform's call.
ShellOpener SetShellOpener(ShellOpener opener) {
  ShellOpener previous = shellOpener;
  shellOpener = opener;
  return previous;
}

void OpenWithShell(const std::string& target, const std::string& parameters) {
  if (shellOpener) {
    shellOpener(target, parameters);
  } else {
    platform::ShellOpenProgram(target, parameters);
  }
}

// ---- The form -----------------------------------------------------------------

namespace {

constexpr int kFormWidth = 600;
constexpr int kFormHeight = 488;
constexpr int kPageWidth = 552;  // usable width inside a page, after the margins
constexpr int kMargin = 12;
constexpr int kButtonWidth = 75;
// Left of a button that is `fromRight` buttons (and their gaps) in from
// the right-hand edge at `right`.
constexpr int ButtonLeft(int right, int fromRight, int gap) {
  // Each step to the left costs one button and one gap. With right 592 and gap 6, the positions 2,
  // 1 and 0 give 355, 436 and 517; the last button then ends exactly at 592.
  return right - fromRight * (kButtonWidth + gap) - kButtonWidth;
}

}  // namespace

// The order of the steps matters. The sheets must exist before the BuildPage methods fill them,
// and Bind dereferences the control pointers those methods set, so it comes after all of them.
// Creation order is also the order in which TranslateForm visits the components. The numbers in
// the method names follow the tabs from left to right, not the sheet names: BuildPage3 fills
// TabSheet4, for instance.
TConfigDlg::TConfigDlg() : Form("ConfigDlg", kFormWidth, kFormHeight) {
  PageControl1 = &Make<PageControl>(*this, "PageControl1", Bounds{8, 8, kFormWidth - 16, 440});
  TabSheet0 = &MakeSheet(*PageControl1, "TabSheet0", " IP Address Blacklists");
  TabSheet1 = &MakeSheet(*PageControl1, "TabSheet1", "URL Blacklists");
  TabSheet4 = &MakeSheet(*PageControl1, "TabSheet4", "URL Exceptions");
  TabSheet5 = &MakeSheet(*PageControl1, "TabSheet5", "IP Exceptions");
  TabSheet2 = &MakeSheet(*PageControl1, "TabSheet2", "Options");
  TabSheet3 = &MakeSheet(*PageControl1, "TabSheet3", "Help / About");
  BuildPage1(*TabSheet0);
  BuildPage2(*TabSheet1);
  BuildPage3(*TabSheet4);
  BuildPage4(*TabSheet5);
  BuildPage5(*TabSheet2);
  BuildPage6(*TabSheet3);
  // Configure copies and saves the settings only when the dialog ends with this result; every
  // other result leaves the stored settings alone.
  OK = &Make<Button>(*this, "OK", Bounds{ButtonLeft(kFormWidth - 8, 2, 6), 456, kButtonWidth, 25}, "OK",
                     ModalResult::Ok);
  OK->SetDefault(true);
  Cancel = &Make<Button>(*this, "Cancel", Bounds{ButtonLeft(kFormWidth - 8, 1, 6), 456, kButtonWidth, 25}, "Cancel",
                         ModalResult::Cancel);
  Cancel->SetCancel(true);
  // Made without a modal result, unlike its two neighbours; its work is done by ButtonHelpClick.
  ButtonHelp =
      &Make<Button>(*this, "ButtonHelp", Bounds{ButtonLeft(kFormWidth - 8, 0, 6), 456, kButtonWidth, 25}, "Help");
  Bind();
  FormCreate();
}

TConfigDlg::~TConfigDlg() {
  // Normally gone with FormClose; a form destroyed without being shown
  // releases its resolver here.
  DNSRes.reset();
}

// The names given to the controls are more than labels: Fill and CopyBack look up controls by the
// names in the engine's tables, and AddEntry finds the kind of a list from the name of its box.
// Renaming a control here without its table entry breaks those lookups.
void TConfigDlg::BuildPage1(TabSheet& page) {
  Label5 = &Make<Label>(page, "Label5", Bounds{kMargin, 10, kPageWidth, 28},
                        "IP address blacklist services can be used to identify origins of spam mail. ", true);
  UseMailDNS = &Make<CheckBox>(page, "UseMailDNS", Bounds{kMargin, 44, 300, 17}, "Enable IP Address Blacklist Lookups");
  Label6 = &Make<Label>(page, "Label6", Bounds{kMargin, 68, 200, 13}, "DNS blacklist servers:");
  DNS = &Make<ListBox>(page, "DNS", Bounds{kMargin, 84, kPageWidth, 200});
  Label1 = &Make<Label>(page, "Label1", Bounds{kMargin, 294, 250, 13}, "Enter DNS blacklist server name");
  DNSitem = &Make<Edit>(page, "DNSitem", Bounds{kMargin, 310, kPageWidth, 21});
  // Despite its name, this button adds the typed server to the DNS list, and its neighbour removes
  // the selected one; Bind makes the connection.
  ButtonAddLanguage = &Make<Button>(page, "ButtonAddLanguage", Bounds{kMargin, 340, 75, 25}, "Add");
  ButtonAddLanguage->SetHint(" Add server ");
  ButtonRemoveLanguage = &Make<Button>(page, "ButtonRemoveLanguage", Bounds{95, 340, 75, 25}, "Delete");
  ButtonRemoveLanguage->SetHint(" Remove server ");
  Button4 = &Make<Button>(page, "Button4", Bounds{178, 340, 90, 25}, "Test Server");
  Button4->SetHint(" Test connectivity to selected server ");
}

// The layout mirrors the first page, but the button numbers follow no pattern: Button2 adds,
// Button1 deletes and Button3 tests. Check Bind before reusing one of them.
void TConfigDlg::BuildPage2(TabSheet& page) {
  Label3 = &Make<Label>(
      page, "Label3", Bounds{kMargin, 10, kPageWidth, 28},
      "URL / Domain blacklist services can be used to identify Web sites and domains known to send spam mail.", true);
  UseDomainDNS =
      &Make<CheckBox>(page, "UseDomainDNS", Bounds{kMargin, 44, 300, 17}, "Enable URL Domain Blacklist Lookups");
  Label4 = &Make<Label>(page, "Label4", Bounds{kMargin, 68, 200, 13}, "DNS blacklist servers:");
  DomainBox = &Make<ListBox>(page, "DomainBox", Bounds{kMargin, 84, kPageWidth, 200});
  Label2 = &Make<Label>(page, "Label2", Bounds{kMargin, 294, 250, 13}, "Enter URL blacklist server name");
  DomainItem = &Make<Edit>(page, "DomainItem", Bounds{kMargin, 310, kPageWidth, 21});
  Button2 = &Make<Button>(page, "Button2", Bounds{kMargin, 340, 75, 25}, "Add");
  Button2->SetHint(" Add server ");
  Button1 = &Make<Button>(page, "Button1", Bounds{95, 340, 75, 25}, "Delete");
  Button1->SetHint(" Remove server ");
  Button3 = &Make<Button>(page, "Button3", Bounds{178, 340, 90, 25}, "Test Server");
  Button3->SetHint(" Test connectivity to selected server ");
}

// Two independent lists share this page, each with its own field and buttons: Button10 and
// Button11 serve the excludes, Button8 and Button9 the includes.
void TConfigDlg::BuildPage3(TabSheet& page) {
  Label26 = &Make<Label>(page, "Label26", Bounds{kMargin, 10, 400, 13},
                         "You can specify exceptions to URL domain name blacklist filtering");
  EnableIncludeExclude = &Make<CheckBox>(page, "EnableIncludeExclude", Bounds{kMargin, 30, 400, 17},
                                         "Enable Includes (URL blacklist) and Excludes (URL whitelist)");
  Label20 = &Make<Label>(page, "Label20", Bounds{kMargin, 60, 400, 13},
                         "EXCLUDE Domains. Messages that contain these domains are NON-SPAM");
  excludeURLs = &Make<ListBox>(page, "excludeURLs", Bounds{kMargin, 76, kPageWidth, 100});
  excludeitem = &Make<Edit>(page, "excludeitem", Bounds{kMargin, 184, 380, 21});
  // The buttons are placed from the page's right edge, 12 + 552 = 564. With a gap of 12 they start
  // at 402 and 489, which leaves 10 units after the field that ends at 392.
  Button10 =
      &Make<Button>(page, "Button10", Bounds{ButtonLeft(kMargin + kPageWidth, 1, 12), 182, kButtonWidth, 25}, "Add");
  Button10->SetHint(" Add server ");
  Button11 =
      &Make<Button>(page, "Button11", Bounds{ButtonLeft(kMargin + kPageWidth, 0, 12), 182, kButtonWidth, 25}, "Delete");
  Button11->SetHint(" Remove server ");
  Label25 = &Make<Label>(page, "Label25", Bounds{kMargin, 220, 400, 13},
                         "INCLUDE Domains. Messages that contain these domains are SPAM");
  includeURLs = &Make<ListBox>(page, "includeURLs", Bounds{kMargin, 236, kPageWidth, 100});
  includeitem = &Make<Edit>(page, "includeitem", Bounds{kMargin, 344, 380, 21});
  Button8 =
      &Make<Button>(page, "Button8", Bounds{ButtonLeft(kMargin + kPageWidth, 1, 12), 342, kButtonWidth, 25}, "Add");
  Button8->SetHint(" Add server ");
  Button9 =
      &Make<Button>(page, "Button9", Bounds{ButtonLeft(kMargin + kPageWidth, 0, 12), 342, kButtonWidth, 25}, "Delete");
  Button9->SetHint(" Remove server ");
}

void TConfigDlg::BuildPage4(TabSheet& page) {
  Label31 = &Make<Label>(page, "Label31", Bounds{kMargin, 10, kPageWidth, 28},
                         "Enter mail server IP addresses that you want this filter to ignore. All ignored addresses "
                         "are not checked against blacklists.",
                         true);
  Label32 = &Make<Label>(page, "Label32", Bounds{kMargin, 44, kPageWidth, 42},
                         "You should probably leave the default entries listed since they might cause false "
                         "positives          which in turn might cause some email to be considered junk when in "
                         "fact it is not. ",
                         true);
  Label33 = &Make<Label>(page, "Label33", Bounds{kMargin, 90, kPageWidth, 28},
                         "Enter whole or partial addresses for string matching. For example, 10 would match "
                         "10.0.0.1, 10.1.2.3, etc.",
                         true);
  Label34 = &Make<Label>(page, "Label34", Bounds{kMargin, 122, 400, 13},
                         "Likewise, 192.168 will match 192.168.0.1, 192.168.1.2, etc.");
  // The width of 300 puts the right edge at 312, where the Delete button below also ends (237 +
  // 75), so the row of buttons and field spans exactly the list.
  excludeservers = &Make<ListBox>(page, "excludeservers", Bounds{kMargin, 142, 300, 188});
  // The address field stands between its two buttons.
  Button12 = &Make<Button>(page, "Button12", Bounds{kMargin, 340, 75, 25}, "Add");
  ipaddr = &Make<Edit>(page, "ipaddr", Bounds{95, 342, 134, 21});
  Button13 = &Make<Button>(page, "Button13", Bounds{237, 340, 75, 25}, "Delete");
}

void TConfigDlg::BuildPage5(TabSheet& page) {
  const int fieldWidth = 94;
  // Gives 12 + 552 - 94 = 470, so fields of this width end at 564, the same right edge as the
  // full-width controls on the other pages.
  const int field = kMargin + kPageWidth - fieldWidth;  // left of the fields in the right-hand column
  Make<Label>(page, "SpamProbLabel", Bounds{kMargin, 13, 360, 13}, "Return spam probability percentage");
  // The limits come from the settings table through MakeNumber; the 100 is only the value before
  // Fill sets the stored one.
  SpamProb = &MakeNumber(*this, page, "SpamProb", Bounds{field, 9, fieldWidth, 21}, 100);
  Make<Label>(page, "SendToLabel", Bounds{kMargin, 40, 220, 13}, "Send potential spam messages to :");
  // The two radio buttons stand for a single on/off setting. The table names one as its control
  // and the other as its off control, and Fill checks whichever matches the stored value.
  Recycle = &Make<RadioButton>(page, "Recycle", Bounds{240, 38, 110, 17}, "Recycle Bin");
  Training = &Make<RadioButton>(page, "Training", Bounds{360, 38, 120, 17}, "Training Area");
  Recycle->SetChecked(true);
  Make<Label>(page, "PrimaryDNSLabel", Bounds{kMargin, 67, 360, 13},
              "Preferred primary DNS server (leave blank for default) ");
  PrimaryDNS = &Make<Edit>(page, "PrimaryDNS", Bounds{field, 63, fieldWidth, 21});
  Make<Label>(page, "TimeoutLabel", Bounds{kMargin, 94, 440, 13},
              "DNS blacklist lookup timeout interval (in milliseconds. 1000 = 1 sec)");
  TimeoutInterval = &MakeNumber(*this, page, "TimeoutInterval", Bounds{field, 90, fieldWidth, 21}, 7000);
  cachequeries = &Make<CheckBox>(page, "cachequeries", Bounds{kMargin, 120, 190, 17}, "Cache blacklist queries for");
  cacheinterval = &MakeNumber(*this, page, "cacheinterval", Bounds{206, 118, 50, 21}, 24);
  cacheinterval->SetMaxLength(1);
  Make<Label>(page, "HoursLabel", Bounds{262, 122, 40, 13}, "hours");
  cachebutton = &Make<Button>(page, "cachebutton", Bounds{30, 144, 85, 23}, "Clear cache");
  // Configure replaces this caption with the real number of records before the dialog is shown.
  Label35 = &Make<Label>(page, "Label35", Bounds{124, 149, 200, 13}, "(Current cache: 0 records) ");
  AutoDisableServers = &Make<CheckBox>(page, "AutoDisableServers", Bounds{kMargin, 178, 400, 17},
                                       "Automatically disable blacklist servers due to timeout errors");
  Make<Label>(page, "DisableTimeLabel", Bounds{30, 203, 340, 13}, "Minutes to wait before re-enabling servers");
  DisableTime = &MakeNumber(*this, page, "DisableTime", Bounds{field, 199, fieldWidth, 21}, 60);
  Logging = &Make<CheckBox>(page, "Logging", Bounds{kMargin, 234, 120, 17}, "Enabled logging ");
  Button7 = &Make<Button>(page, "Button7", Bounds{136, 231, 80, 23}, "View log ");
  Button5 = &Make<Button>(page, "Button5", Bounds{222, 231, 80, 23}, "Delete log ");
  // This text stays when there is no log file, because UpdateLogSizeLabel then returns without
  // writing a caption.
  Logsizelabel = &Make<Label>(page, "Logsizelabel", Bounds{310, 236, 170, 13}, "( Current log size: 0 bytes ) ");
  SaveStats = &Make<CheckBox>(page, "SaveStats", Bounds{kMargin, 264, 250, 17}, "Save blacklist server statistics");
  Button6 = &Make<Button>(page, "Button6", Bounds{field, 261, fieldWidth, 23}, "View stats");
  Make<Label>(page, "SaveStatsNote", Bounds{30, 284, 534, 26},
              "Stores statistics for each blacklist service to show which ones perform better than others.", true);
  AutoPerf = &Make<CheckBox>(page, "AutoPerf", Bounds{kMargin, 314, 250, 17}, "Automatically tune performance");
  Make<Label>(page, "AutoPerfNote", Bounds{30, 334, 534, 39},
              "Performance tuning uses statistics to automatically adjust the processing order of the blacklist "
              "services. The blacklists will be ordered according to their success rates in finding spam.",
              true);
  // Beside the other speed setting: all of a stage's queries wait together.
  ParallelLookups =
      &Make<CheckBox>(page, "ParallelLookups", Bounds{kMargin, 380, 250, 17}, "Send blacklist queries in parallel");
  ParallelLookups->SetChecked(true);  // on unless the settings say otherwise
  // The width works out as 552 + 12 - 300 = 264, which brings the box to the page's right edge at
  // 564.
  CheckIPv6Relays = &Make<CheckBox>(page, "CheckIPv6Relays", Bounds{300, 380, kPageWidth + kMargin - 300, 17},
                                    "Also look up IPv6 relay addresses");
}

void TConfigDlg::BuildPage6(TabSheet& page) {
  // The width inside a panel after a margin on both sides: 552 - 24 = 528.
  const int inner = kPageWidth - 2 * kMargin;
  Panel& product = Make<Panel>(page, "Panel1", Bounds{kMargin, 10, kPageWidth, 112});
  Make<Label>(product, "LabelProduct", Bounds{kMargin, 10, 200, 20}, "Ravelin ").SetEmphasis(true);
  // A placeholder until Configure writes the filter's file version here.
  LabelVersion = &Make<Label>(product, "LabelVersion", Bounds{kMargin, 38, 200, 13}, "Version 0.0.0");
  LabelSuffixList = &Make<Label>(product, "LabelSuffixList", Bounds{220, 38, inner - 210, 13},
                                 std::string("Public Suffix List ") + scan::PublicSuffixListVersion());
  Label7 = &Make<LinkLabel>(product, "Label7", Bounds{kMargin, 62, inner, 13}, RAVELIN_HOME_URL);
  Label24 = &Make<LinkLabel>(product, "Label24", Bounds{kMargin, 84, inner, 13}, RAVELIN_KIT_URL);

  Panel& about = Make<Panel>(page, "Panel2", Bounds{kMargin, 130, kPageWidth, 104});
  Make<Label>(about, "Label8", Bounds{kMargin, 10, inner, 42},
              "This plugin can check all the message headers and the message body of each message to see if any IP "
              "addresses or domain names are listed by blacklist service providers.",
              true);
  Make<Label>(about, "Label9", Bounds{kMargin, 58, inner, 13},
              "This plugin greatly improves filtering of unwanted email !");
  Make<Label>(about, "Label10", Bounds{kMargin, 80, inner, 13},
              "Click the Help button for complete details about how this plugin works");

  Panel& report = Make<Panel>(page, "Panel3", Bounds{kMargin, 242, kPageWidth, 124});
  Label& sentence = Make<Label>(report, "Label12", Bounds{kMargin, 10, 260, 13},
                                "To view a very good report of blacklist performance ");
  Label11 = &Make<LinkLabel>(report, "Label11", Bounds{272, 10, 60, 13}, "click here");
  // The sentence is translated with the rest of the form, so its length can change. Tying the link
  // to the sentence keeps the layout from depending on the fixed left position alone.
  Label11->SetFlowsAfter(&sentence);
  Label& conjunction = Make<Label>(report, "Label13", Bounds{kMargin, 30, 24, 13}, "and");
  Make<Label>(report, "Label14", Bounds{40, 30, 300, 13}, "consider testing the best performers.")
      .SetFlowsAfter(&conjunction, 3);
  Make<Label>(report, "Label15", Bounds{kMargin, 58, inner, 42},
              "Note that the report only lists IP address blacklist providers. DO NOT use them for URL blacklist "
              "checking unless you are sure they will work for that purpose.",
              true);
}

// The handlers capture this and use its members, so they are valid only as long as the form lives
// at the same address. Button names often say nothing about their role, which makes this method
// the place to see which control triggers what.
void TConfigDlg::Bind() {
  OnActivate = [this] { FormActivate(); };
  OnClose = [this] { FormClose(); };
  TabSheet0->OnEnter = [this] { TabSheet0Enter(); };
  TabSheet1->OnEnter = [this] { TabSheet1Enter(); };
  TabSheet4->OnEnter = [this] { TabSheet4Enter(); };
  TabSheet5->OnEnter = [this] { TabSheet5Enter(); };
  DNSitem->OnChange = [this] { DNSitemChange(); };
  DomainItem->OnChange = [this] { URLitemChange(); };
  excludeitem->OnChange = [this] { excludeitemChange(); };
  includeitem->OnChange = [this] { includeitemChange(); };
  ipaddr->OnChange = [this] { ipaddrChange(); };
  DNS->OnClick = [this] { DNSClick(); };
  DomainBox->OnClick = [this] { DomainBoxClick(); };
  excludeURLs->OnClick = [this] { excludeClick(); };
  includeURLs->OnClick = [this] { includeClick(); };
  excludeservers->OnClick = [this] { excludeserversClick(); };
  ButtonAddLanguage->OnClick = [this] { ButtonAddBlacklistClick(); };
  Button2->OnClick = [this] { ButtonAddDomainClick(); };
  Button10->OnClick = [this] { ButtonAddExcludeClick(); };
  Button8->OnClick = [this] { ButtonAddIncludeClick(); };
  Button12->OnClick = [this] { Button12Click(); };
  ButtonRemoveLanguage->OnClick = [this] { RemoveBlacklistDNS(); };
  Button1->OnClick = [this] { RemoveDomainDNS(); };
  Button11->OnClick = [this] { RemoveExcludeURLs(); };
  Button9->OnClick = [this] { RemoveIncludeItem(); };
  Button13->OnClick = [this] { Button13Click(); };
  Button4->OnClick = [this] { BlacklistTest(); };
  Button3->OnClick = [this] { DomainTest(); };
  Button5->OnClick = [this] { Button5Click(); };
  Button7->OnClick = [this] { Button7Click(); };
  Button6->OnClick = [this] { Button6Click(); };
  SaveStats->OnClick = [this] { SaveStatsClick(); };
  AutoPerf->OnClick = [this] { AutoPerfClick(); };
  cachebutton->OnClick = [this] { cachebuttonClick(); };
  ButtonHelp->OnClick = [this] { ButtonHelpClick(); };
  Label7->OnClick = [this] { Label7click(); };
  Label24->OnClick = [this] { Label24Click(); };
  Label11->OnClick = [this] { Label11Click(); };
}

// ---- Life of the form --------------------------------------------------------

void TConfigDlg::FormCreate() { DNSRes = std::make_unique<dns::TIdDNSResolver>(); }

void TConfigDlg::FormActivate() {
  try {
    // The resolver was created in the constructor and is opened only now that the form is shown. A
    // failure must not keep the user from the settings, most of which need no network.
    if (DNSRes) DNSRes->SetActive(true);
  } catch (...) {
    // A socket that cannot be opened now is opened again by the first test.
  }
  // Must come before the help test and UpdateLogSizeLabel below, since both build their paths from
  // PluginFolder.
  FindPluginFolder();
  // The flag is read by Configure after the dialog has closed, so a showing has to start without a
  // request.
  ClearCacheRequested = false;
  ButtonHelp->SetEnabled(platform::FileExists(HelpPagePath()));
  // Nothing is selected or typed at this point, so the buttons that act on a selection, a typed
  // entry or the log start disabled. The log buttons Button5 and Button7 are enabled again by
  // UpdateLogSizeLabel if the file exists, so that call must stay after this loop.
  for (Button* b : {ButtonAddLanguage, ButtonRemoveLanguage, Button4, Button2, Button1, Button3, Button5, Button7,
                    Button10, Button11, Button8, Button9, Button12, Button13})
    b->SetEnabled(false);
  // Clears the selection in each list to agree with the disabled buttons above.
  for (ListBox* list : {DNS, DomainBox, excludeURLs, includeURLs, excludeservers}) list->SetItemIndex(-1);
  UpdateLogSizeLabel();
  // Comes last so that the captions set up to this point, the log size among them, are in place
  // when the form is translated.
  TranslateForm(*this, 0);
}

void TConfigDlg::FormClose() {
  try {
    // Closing the resolver may throw, but the reset below must still happen, so the error ends
    // here. TestSelectedServer creates a new resolver if it finds none.
    if (DNSRes) DNSRes->SetActive(false);
  } catch (...) {
  }
  DNSRes.reset();
}

// ---- Enabling rules ------------------------------------------------------------

void TConfigDlg::TabSheet0Enter() {
  // An index of -1 means no selection. The state is worked out anew on each visit to the page, as
  // it may have changed since the last one.
  const bool selected = DNS->ItemIndex() >= 0;
  Button4->SetEnabled(selected);
  ButtonRemoveLanguage->SetEnabled(selected);
}

void TConfigDlg::TabSheet1Enter() {
  const bool selected = DomainBox->ItemIndex() >= 0;
  Button3->SetEnabled(selected);
  Button1->SetEnabled(selected);
}

void TConfigDlg::TabSheet4Enter() {
  Button11->SetEnabled(excludeURLs->ItemIndex() >= 0);
  Button9->SetEnabled(includeURLs->ItemIndex() >= 0);
}

void TConfigDlg::TabSheet5Enter() {
  Button13->SetEnabled(excludeservers->ItemIndex() >= 0);
  // Add depends on the typed address and Delete on the selected entry, so the two are decided
  // separately.
  Button12->SetEnabled(!Blank(ipaddr->Text()));
}

void TConfigDlg::DNSitemChange() {
  const bool text = !Blank(DNSitem->Text());
  ButtonAddLanguage->SetEnabled(text);
  Button4->SetEnabled(text);
}

void TConfigDlg::URLitemChange() {
  const bool text = !Blank(DomainItem->Text());
  Button2->SetEnabled(text);
  Button3->SetEnabled(text);
}

void TConfigDlg::excludeitemChange() { Button10->SetEnabled(!Blank(excludeitem->Text())); }
void TConfigDlg::includeitemChange() { Button8->SetEnabled(!Blank(includeitem->Text())); }
void TConfigDlg::ipaddrChange() { Button12->SetEnabled(!Blank(ipaddr->Text())); }

void TConfigDlg::DNSClick() {
  // Without this guard, an index of -1 would become a huge size_t in the cast below and read
  // outside the list. The other list click handlers have the same guard for the same reason.
  if (DNS->ItemIndex() < 0) return;
  // The selected entry is copied into the field, where it can serve as the starting point for a
  // new one. Editing the field does not change the entry in the list.
  DNSitem->SetText(DNS->Items()[static_cast<size_t>(DNS->ItemIndex())]);
  Button4->SetEnabled(true);
  ButtonRemoveLanguage->SetEnabled(true);
}

void TConfigDlg::DomainBoxClick() {
  if (DomainBox->ItemIndex() < 0) return;
  DomainItem->SetText(DomainBox->Items()[static_cast<size_t>(DomainBox->ItemIndex())]);
  Button1->SetEnabled(true);
  Button3->SetEnabled(true);
}

void TConfigDlg::excludeClick() {
  if (excludeURLs->ItemIndex() < 0) return;
  excludeitem->SetText(excludeURLs->Items()[static_cast<size_t>(excludeURLs->ItemIndex())]);
  Button10->SetEnabled(true);
  Button11->SetEnabled(true);
}

void TConfigDlg::includeClick() {
  if (includeURLs->ItemIndex() < 0) return;
  includeitem->SetText(includeURLs->Items()[static_cast<size_t>(includeURLs->ItemIndex())]);
  Button8->SetEnabled(true);
  Button9->SetEnabled(true);
}

void TConfigDlg::excludeserversClick() {
  // No selection leaves the field and the buttons as they are.
  if (excludeservers->ItemIndex() < 0) return;
  ipaddr->SetText(excludeservers->Items()[static_cast<size_t>(excludeservers->ItemIndex())]);
  Button13->SetEnabled(true);
}

// ---- Adding and removing ---------------------------------------------------------

void TConfigDlg::AddEntry(Edit& field, ListBox& list) {
  // Shared by the five Add buttons. The kind of list decides which checks apply and which messages
  // are shown. The lookup is used without a null check, so the box must be named in the engine's
  // list table. Rejected text stays in the field for correction, while an added or duplicate entry
  // clears it.
  const engine::ListDef& kind = *engine::FindListOfControl(list.Name());
  std::string text = field.Text();
  if (Blank(text)) return;
  if (kind.kind == engine::ListKind::Addresses) {
    text = Trim(text);
    // The trimmed address is written back before the check, so if it is rejected the user sees
    // exactly the text that was tested.
    field.SetText(text);
    if (!engine::IsIpExceptionText(text)) {
      ShowMessageBox(frame::TranslateString("Not a valid IP address"), "Note");
      return;
    }
  }
  if (kind.kind == engine::ListKind::Servers) {
    // An entry with an answer rule or option must read; a bare zone name is
    // taken as typed.
    const std::string problem = engine::EntryProblem(text, &list == DNS, false);
    if (!problem.empty()) {
      ShowMessageBox(frame::FormatTexts(frame::TranslateString("\"%s\" is no blacklist entry: %s"), {text, problem}),
                     "Note");
      return;
    }
  }
  // The host may have a translation for the typed text, so the list is searched for both forms. If
  // "a" translates to "b" and the list holds "b", the message names both and nothing is added. If
  // the text has no translation, the first test fails at once and the plain duplicate test
  // decides.
  const std::string translated = frame::TranslateString(text);
  if (translated != text && engine::ListHolds(list.Items(), translated)) {
    ShowMessageBox(
        frame::FormatTexts(frame::TranslateString(engine::TranslationListedFormat(kind.kind)), {text, translated}),
        "Note");
  } else if (engine::ListHolds(list.Items(), text)) {
    // Also when the host translates the text: the typed entry itself is
    // never added twice.
    ShowMessageBox(frame::FormatTexts(frame::TranslateString(engine::AlreadyListedFormat(kind.kind)), {text}), "Note");
  } else {
    list.Add(text);
    // The new entry goes to the end, so its index is the count less one; selecting it makes it the
    // target for Delete or Test Server.
    list.SetItemIndex(static_cast<int>(list.Count()) - 1);
  }
  field.SetText(std::string());
}

void TConfigDlg::ButtonAddBlacklistClick() { AddEntry(*DNSitem, *DNS); }
void TConfigDlg::ButtonAddDomainClick() { AddEntry(*DomainItem, *DomainBox); }
void TConfigDlg::ButtonAddExcludeClick() { AddEntry(*excludeitem, *excludeURLs); }
void TConfigDlg::ButtonAddIncludeClick() { AddEntry(*includeitem, *includeURLs); }
void TConfigDlg::Button12Click() { AddEntry(*ipaddr, *excludeservers); }

void TConfigDlg::RemoveSelected(ListBox& list) {
  const int index = list.ItemIndex();
  if (index < 0) return;
  list.Delete(static_cast<size_t>(index));
  // After the deletion the same index names the entry that moved up. Deleting index 1 of three
  // leaves two entries and selects the former third; deleting index 2 finds no successor, since 2
  // is not below 2, and clears the selection.
  list.SetItemIndex(index < static_cast<int>(list.Count()) ? index : -1);
}

void TConfigDlg::RemoveBlacklistDNS() { RemoveSelected(*DNS); }
void TConfigDlg::RemoveDomainDNS() { RemoveSelected(*DomainBox); }
void TConfigDlg::Button13Click() { RemoveSelected(*excludeservers); }

void TConfigDlg::RemoveExcludeURLs() {
  RemoveSelected(*excludeURLs);
  // Deleting the last entry in the list clears the selection, so the button has to be checked
  // again after each removal.
  Button11->SetEnabled(excludeURLs->ItemIndex() >= 0);
}

void TConfigDlg::RemoveIncludeItem() {
  RemoveSelected(*includeURLs);
  Button9->SetEnabled(includeURLs->ItemIndex() >= 0);
}

// ---- Server tests ------------------------------------------------------------------

void TConfigDlg::TestSelectedServer(ListBox& list, engine::ServerList servers) {
  // Tests the selected list entry, not the text in the field, and marks the entry according to the
  // result. The change stays in the dialog's list until CopyBack takes it over on OK; Cancel drops
  // it.
  const int index = list.ItemIndex();
  if (index < 0) return;
  if (!DNSRes) DNSRes = std::make_unique<dns::TIdDNSResolver>();
  engine::ServerEntry entry(list.Items()[static_cast<size_t>(index)]);
  // The DNS server and timeout come from the controls as they stand now, so the user can try new
  // values before saving them.
  engine::AimServerTest(*DNSRes, engine::ChooseDnsServer(Trim(PrimaryDNS->Text()), engine::SystemDnsServer()),
                        TimeoutInterval->Value());
  const engine::ServerVerdict verdict = engine::RunServerTest(*DNSRes, entry.Zone(), servers);
  MessageDlg(verdict.Passed() ? DialogKind::Information : DialogKind::Warning, verdict.Text());
  // There are three outcomes: a pass enables the entry, a failure that Disables reports turns it
  // off, and any other failure leaves it as it was.
  if (verdict.Passed())
    entry.Enable();
  else if (verdict.Disables())
    entry.Disable();
  // The entry is written back only if enabling or disabling changed its text; otherwise the list
  // is not touched.
  if (entry.Text() != list.Items()[static_cast<size_t>(index)]) list.SetItem(static_cast<size_t>(index), entry.Text());
}

void TConfigDlg::BlacklistTest() { TestSelectedServer(*DNS, engine::ServerList::Ip); }
void TConfigDlg::DomainTest() { TestSelectedServer(*DomainBox, engine::ServerList::Domain); }

// ---- Log file -------------------------------------------------------------------------

void TConfigDlg::SetLogButtons(bool enabled) {
  Button5->SetEnabled(enabled);
  Button7->SetEnabled(enabled);
}

void TConfigDlg::UpdateLogSizeLabel() {
  const std::string path = PluginFile("sconce2.log");
  if (!platform::FileExists(path)) {
    // View and Delete have nothing to work on without a file.
    SetLogButtons(false);
    return;
  }
  // A negative size is shown as 0 rather than reaching the label.
  const int64_t size = std::max<int64_t>(0, platform::FileSize(path));
  // Sizes up to and including 1024 are shown in bytes; above that, the division drops the
  // remainder, so 1025 and 2047 both read as 1K.
  if (size <= 1024) {
    Logsizelabel->SetCaption("( Current log size: " + std::to_string(size) + " bytes )");
  } else {
    Logsizelabel->SetCaption("( Current log size: " + std::to_string(size / 1024) + "K bytes )");
  }
  SetLogButtons(true);
}

void TConfigDlg::Button7Click() {
  const std::string path = PluginFile("sconce2.log");
  // The file may have disappeared since the buttons were enabled, so it is looked for again at the
  // click.
  if (platform::FileExists(path)) {
    // Quoted, so that a folder with blanks reaches the editor whole.
    OpenWithShell("notepad.exe", "\"" + platform::ResolveFileName(path) + "\"");
  } else {
    MessageDlg(DialogKind::Warning, "No log file exists.");
  }
}

void TConfigDlg::Button5Click() {
  // Anything but an explicit Yes, including closing the question, leaves the file alone.
  if (MessageDlg(DialogKind::Confirmation, "Are you sure you want to delete the log file?") != ModalResult::Yes) return;
  const std::string path = PluginFile("Sconce2.log");
  if (!platform::FileExists(path)) {
    MessageDlg(DialogKind::Warning, "No log file exists.");
    return;
  }
  if (!platform::RemoveFile(path)) {
    // The error code is read directly after the failed removal, before another system call can
    // replace it.
    MessageDlg(DialogKind::Warning, platform::SystemErrorText(platform::LastErrorCode()));
    return;
  }
  MessageDlg(DialogKind::Information, "Log file deleted.");
  SetLogButtons(false);
  Logsizelabel->SetCaption("( Current log size: 0 bytes )");
}

// ---- Options ---------------------------------------------------------------------------

void TConfigDlg::SaveStatsClick() {
  // The engine decides what the statistics switch means for automatic tuning, and AutoPerfClick
  // asks it the reverse question. The other box is set only when the answer differs from what it
  // shows.
  const bool autoPerf = engine::AutoPerfAfterSaveStatsClick(SaveStats->Checked(), AutoPerf->Checked());
  if (autoPerf != AutoPerf->Checked()) AutoPerf->SetChecked(autoPerf);
}

void TConfigDlg::AutoPerfClick() {
  const bool saveStats = engine::SaveStatsAfterAutoPerfClick(AutoPerf->Checked(), SaveStats->Checked());
  if (saveStats != SaveStats->Checked()) SaveStats->SetChecked(saveStats);
}

void TConfigDlg::cachebuttonClick() {
  if (MessageDlg(DialogKind::Confirmation, "Are you sure you want to clear the DNS blacklist cache?") !=
      ModalResult::Yes)
    return;
  // Only records the wish: the dialog has no hold on the cache, and Configure clears it after the
  // dialog has closed. The caption below already shows the result to come.
  ClearCacheRequested = true;
  Label35->SetCaption("(Current cache: 0 records)");
}

// ---- Help and links ----------------------------------------------------------------------

void TConfigDlg::ButtonHelpClick() {
  std::string folder = PluginFolder;
  // Builds a path with forward slashes throughout: C:\App\plugins becomes
  // C:/App/plugins/../help/en/sconce-help.htm. It names the same file whose existence FormActivate
  // tested through HelpPagePath.
  std::replace(folder.begin(), folder.end(), '\\', '/');
  OpenWithShell(folder + "/../help/en/" + "sconce-help.htm");
}

void TConfigDlg::Label7click() { OpenWithShell(RAVELIN_HOME_URL); }
void TConfigDlg::Label24Click() { OpenWithShell(RAVELIN_KIT_URL); }
void TConfigDlg::Label11Click() { OpenWithShell(RAVELIN_REPORT_URL); }

// ---- The settings in and out -----------------------------------------------------------

void TConfigDlg::Fill(const engine::FilterSettings& settings) {
  // Expects a freshly built dialog, because the lists are appended to and not cleared; a second
  // call would show each list entry twice.
  for (const engine::SettingDef& setting : engine::MainSettings()) {
    // Settings without a control have no place in the dialog. CopyBack skips them as well, so
    // their values survive an OK unchanged.
    if (!setting.control) continue;
    switch (setting.kind) {
      case engine::SettingKind::Switch: {
        const bool on = engine::DialogValue(setting, settings) != 0;
        if (setting.offControl) {
          // Checking one radio button of the pair clears the other.
          FindAs<RadioButton>(on ? setting.control : setting.offControl)->SetChecked(true);
        } else {
          FindAs<CheckBox>(setting.control)->SetChecked(on);
        }
        break;
      }
      case engine::SettingKind::Number:
        FindAs<NumberEdit>(setting.control)->SetValue(static_cast<int32_t>(engine::DialogValue(setting, settings)));
        break;
      case engine::SettingKind::Text: FindAs<Edit>(setting.control)->SetText(settings.*setting.text); break;
    }
  }
  for (const engine::ListDef& list : engine::EditableLists()) {
    ListBox& box = *FindAs<ListBox>(list.control);
    for (const std::string& entry : settings.*list.entries) box.Add(entry);
  }
}

// The counterpart of Fill, run only after OK. The two switches over the setting kinds must stay in
// step: a kind handled in one but not the other would be shown and not saved, or saved without
// having been shown.
void TConfigDlg::CopyBack(engine::FilterSettings& settings) const {
  for (const engine::SettingDef& setting : engine::MainSettings()) {
    if (!setting.control) continue;
    switch (setting.kind) {
      case engine::SettingKind::Switch:
        // For a pair of radio buttons, reading the one named as the control is enough, since the
        // other is its opposite.
        setting.set(settings, setting.offControl ? FindAs<RadioButton>(setting.control)->Checked()
                                                 : FindAs<CheckBox>(setting.control)->Checked());
        break;
      case engine::SettingKind::Number: setting.set(settings, FindAs<NumberEdit>(setting.control)->Value()); break;
      // Trimming makes a field with nothing but blanks count as empty, which for the primary DNS
      // server means the default.
      case engine::SettingKind::Text: settings.*setting.text = Trim(FindAs<Edit>(setting.control)->Text()); break;
    }
  }
  for (const engine::ListDef& list : engine::EditableLists())
    settings.*list.entries = FindAs<ListBox>(list.control)->Items();
}

}  // namespace ui

// ---- The filter's Configure ------------------------------------------------------------------

namespace engine {

namespace {

// What went wrong reaches the user and the frame's log.
void ReportConfigureError(const std::string& what) {
  // The log entry is written before the message box, which holds up the caller until the user has
  // dismissed it.
  frame::WriteLog(1, "Error: " + what);
  platform::forms::MessageDlg(platform::forms::DialogKind::Warning, what);
}

}  // namespace

// Runs the whole dialog on the calling thread and returns once it is closed. The filter is itself
// the settings object, so Fill reads from it and CopyBack writes straight into it. Errors while
// loading or saving are reported to the user and do not leave this method.
void TRavelin::Configure(intptr_t) {
  using namespace platform::forms;
  // Tested before the lock is taken, so that a running check gets the user a message at once
  // instead of a wait for the lock.
  if (Busy) {
    MessageDlg(DialogKind::Warning, ui::kBusyText);
    return;
  }
  // Held until the dialog has closed, so other threads that take Lock wait for that long and
  // cannot see half-copied settings. The mutex is recursive, so code called from here on this
  // thread can take it again.
  std::lock_guard<std::recursive_mutex> hold(Lock);
  // Clears the global pointer before destroying the dialog, on every way out, including the early
  // return after a failed load. Being declared after both the lock and the dialog, it runs first,
  // while the lock is still held.
  struct Release {
    std::unique_ptr<ui::TConfigDlg>& dialog;
    ~Release() {
      ui::ConfigDlg = nullptr;
      dialog.reset();
    }
  };
  std::unique_ptr<ui::TConfigDlg> dialog = std::make_unique<ui::TConfigDlg>();
  Release release{dialog};
  ui::ConfigDlg = dialog.get();
  ui::TConfigDlg& d = *dialog;

  d.SetCaption(GetName());
  d.LabelVersion->SetCaption("Version " + FileVersion);
  try {
    LoadSettings();
  } catch (...) {
    // The dialog would show and save settings that are not the stored ones.
    ReportConfigureError(support::CurrentErrorText());
    return;
  }

  d.Fill(*this);
  const size_t records = LookupCache.Size();
  d.Label35->SetCaption("(Current cache: " + std::to_string(records) + " records)");
  // An empty cache leaves nothing to clear.
  d.cachebutton->SetEnabled(records > 0);

  if (d.ShowModal() == ModalResult::Ok) {
    try {
      d.CopyBack(*this);
      // Brings a timer that already exists in line with the new setting. Minutes become
      // milliseconds, so 60 gives 3,600,000; the cast comes before the multiplication so that it
      // is done in 64 bits.
      if (ReenableTimer) ReenableTimer->SetInterval(static_cast<int64_t>(DisableTime) * 60000);
      // The store must know the folder before the save on the next line.
      store_.SetFolder(DataFolder);
      store_.SaveAsDialogOk(*this, [this] { LoadSettings(); });
    } catch (...) {
      // The user pressed OK: a settings file that could not be written must
      // not look saved.
      ReportConfigureError(support::CurrentErrorText());
    }
  }
  // Applies whichever button closed the dialog, even Cancel, because the user confirmed the
  // clearing separately. It also runs when saving failed.
  if (d.ClearCacheRequested) LookupCache.Clear();
}

}  // namespace engine
