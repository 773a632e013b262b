// The configuration and statistics dialogs without windows: Configure with a
// real filter in a plugins folder, the user played by a script.
#include <gtest/gtest.h>

#include "scan/PublicSuffix.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dns/IPHelper.h"
#include "engine_TestSupport.h"
#include "frame_TestSupport.h"
#include "platform/SystemDns.h"
#include "platform/Ascii.h"
#include "tests/testlib/DnsResponder.h"
#include "tests/testlib/HeadlessForms.h"
#include "tests/testlib/PluginSeams.h"
#include "ui/UnitConfig.h"
#include "ui/stats.h"

namespace {

using namespace platform::forms;
using enginetest::CrLfLines;
using testlib::ShownMessage;
using ui::TConfigDlg;
using Kind = ShownMessage::Kind;

// One request to open a program, page or address, as the dialog made it. The tests compare these
// records, so nothing is really started.
struct Opened {
  std::string target, parameters;
};
// The list lives in a function because the opener hook is a plain function pointer and can't carry
// a fixture's state. It outlasts each test, so SetUp has to empty it.
std::vector<Opened>& OpenedTargets() {
  static std::vector<Opened> opened;
  return opened;
}
// Stands in for the real opener. SetUp installs it, and the requests are kept in the order they
// were made, which the link test relies on.
void RecordOpen(const std::string& target, const std::string& parameters) {
  OpenedTargets().push_back({target, parameters});
}

// The dialog builds its help path with forward slashes, so an expected path made from the folder's
// native form is brought to the same form first: "C:\a\plugins" becomes "C:/a/plugins".
std::string Slashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Each test writes its files into the folder, calls Create, then calls Configure with a script
// that plays the user. What the dialog showed is checked inside the script; what it stored,
// reported or opened is checked afterwards through the folder, the filter, headless and
// OpenedTargets.
class ConfigDialog : public frametest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // The data folder is derived from the library's path, so this has to point into the temporary
    // folder before Create builds a filter.
    testlib::SetLibraryPath(folder.File("Sconce.dll"));
    OpenedTargets().clear();
    // The opener is shared by the whole process. The old one is kept so that TearDown can put it
    // back for tests outside this fixture.
    previousOpener_ = ui::SetShellOpener(&RecordOpen);
  }
  // The filter goes before the base class tears down the frame. Left to the member's destructor it
  // would outlive that frame, because destructors run after TearDown.
  void TearDown() override {
    ui::SetShellOpener(previousOpener_);
    filter.reset();
    FrameTest::TearDown();
  }

  // This is not part of SetUp because most tests must first write the settings, or set the host's
  // answers, that the filter is to find.
  engine::TRavelin& Create() {
    filter = std::make_unique<engine::TRavelin>();
    return *filter;
  }
  // Opens the dialog; user plays the configuration dialog, stats the
  // statistics dialog. Both close it themselves or leave it to Cancel.
  void Configure(std::function<void(TConfigDlg&)> user, std::function<void(ui::TStatDlg&)> stats = nullptr) {
    // The script runs once for each form shown. The statistics dialog opens from a click inside
    // the configuration dialog's script, so this function is entered a second time while the first
    // call is still running; the form's type tells the two apart.
    headless.script = [&](Form& form) {
      if (auto* d = dynamic_cast<TConfigDlg*>(&form)) {
        // The global pointer must already name this very dialog while it is open. Its counterpart
        // after the call is the null check below.
        EXPECT_EQ(ui::ConfigDlg, d);
        if (user) user(*d);
      } else if (auto* s = dynamic_cast<ui::TStatDlg*>(&form)) {
        EXPECT_EQ(ui::StatDlg, s);
        if (stats) stats(*s);
      }
    };
    // The call returns when the dialog has closed, so the whole script runs within it. A refused
    // dialog never runs the script, and expectations placed there are then not evaluated.
    filter->Configure(0);
    EXPECT_EQ(ui::ConfigDlg, nullptr) << "the dialog is gone after Configure";
  }
  // Gives the raw "key=value" lines, which lets a test pin the order of the keys as well as their
  // values.
  std::vector<std::string> Main() const { return folder.SectionLines("Sconce.ini", "Main"); }
  // The default is a text no setting has, so an absent key can't pass for an empty or zero one.
  std::string MainValue(const std::string& key) const {
    return support::TLibIniFile(folder.File("Sconce.ini")).ReadString("Main", key, "<missing>");
  }

  // Declared before the filter, so it is destroyed after it and the files are still there whenever
  // the filter goes.
  enginetest::PluginsFolder folder;
  std::unique_ptr<engine::TRavelin> filter;
  testlib::HeadlessForms headless;

 private:
  ui::ShellOpener previousOpener_ = nullptr;
};

TEST_F(ConfigDialog, RefusesWhileAMessageIsChecked) {
  Create().Busy = true;
  // A flag is needed because the expected outcome is that the script does not run at all; an
  // expectation inside it would prove nothing.
  bool shown = false;
  Configure([&](TConfigDlg&) { shown = true; });
  EXPECT_FALSE(shown);
  EXPECT_TRUE(headless.formsShown.empty());
  ASSERT_EQ(headless.messages.size(), 1u);
  EXPECT_EQ(headless.messages[0].kind, Kind::Warning);
  EXPECT_EQ(headless.messages[0].text,
            "Mail check in progress.\r\nPlease use the Config after mail check is finished.");
  // The refusal comes before any saving, and building the filter has not created the file either.
  EXPECT_FALSE(folder.Exists("Sconce.ini"));
}

TEST_F(ConfigDialog, ShowsWhatIsStoredAndHoldsTheLockMeanwhile) {
  // The values mostly differ from what an empty file gives, so a control left at its default shows
  // up. Two are untidy on purpose: the time limit lies below its minimum and the DNS address has
  // blanks around it.
  folder.Write("Sconce.ini",
               "[Main]\r\nUseMailDNS=0\r\nUseDomainDNS=1\r\nLogging=1\r\nAutoDisableServers=1\r\nDisableTime=15\r\n"
               "TimeoutInterval=200\r\nPrimaryDNS= 10.1.1.1 \r\nSpamProb=85\r\nEnableIncludeExclude=1\r\n"
               "SendMessagesTo=1\r\nCacheBlacklistQueries=1\r\nCacheInterval=48\r\nParallelLookups=1\r\n"
               "[MailDNS]\r\nMailDNS0=bl.example.org\r\nMailDNS1=old.example.net (DISABLED)\r\n"
               "[DomainDNS]\r\nDomainDNS0=dbl.example.org\r\n");
  folder.Write("Sconce-include.txt", "spam-shop.example\r\n");
  folder.Write("Sconce-exclude.txt", "friend.example\r\nwork.example\r\n");
  folder.Write("Sconce-IP-exclude.txt", "10\r\n192.168\r\n");
  Create();
  // One record is enough to make the cache label count 1, to enable the clear button, and to show
  // later that Cancel kept it.
  filter->LookupCache.Add("1.2.0.192.bl.example.org,45000.5");
  Configure([&](TConfigDlg& d) {
    EXPECT_EQ(d.Caption(), "Ravelin");
    EXPECT_EQ(d.LabelVersion->Caption(), "Version 0.9.0");
    EXPECT_EQ(d.LabelSuffixList->Caption(), std::string("Public Suffix List ") + scan::PublicSuffixListVersion());
    EXPECT_EQ(d.PageControl1->ActivePage(), d.TabSheet0);
    EXPECT_FALSE(d.UseMailDNS->Checked());
    EXPECT_TRUE(d.UseDomainDNS->Checked());
    EXPECT_TRUE(d.Logging->Checked());
    EXPECT_TRUE(d.AutoDisableServers->Checked());
    EXPECT_TRUE(d.EnableIncludeExclude->Checked());
    EXPECT_TRUE(d.Training->Checked());
    EXPECT_FALSE(d.Recycle->Checked());
    EXPECT_EQ(d.DisableTime->Value(), 15);
    EXPECT_EQ(d.TimeoutInterval->Text(), "1000") << "brought into its bounds";
    EXPECT_EQ(d.PrimaryDNS->Text(), "10.1.1.1");
    EXPECT_EQ(d.SpamProb->Value(), 85);
    // The "(DISABLED)" mark is part of the entry's text, in the file as in the list.
    EXPECT_EQ(d.DNS->Items(), (std::vector<std::string>{"bl.example.org", "old.example.net (DISABLED)"}));
    EXPECT_EQ(d.DomainBox->Items(), std::vector<std::string>{"dbl.example.org"});
    EXPECT_EQ(d.includeURLs->Items(), std::vector<std::string>{"spam-shop.example"});
    EXPECT_EQ(d.excludeURLs->Items(), (std::vector<std::string>{"friend.example", "work.example"}));
    EXPECT_EQ(d.excludeservers->Items(), (std::vector<std::string>{"10", "192.168"}));
    EXPECT_TRUE(d.cachequeries->Checked());
    EXPECT_EQ(d.cacheinterval->Value(), 48);
    EXPECT_TRUE(d.ParallelLookups->Checked());
    // The file above has no such key, so this is the value used when the settings do not say: off.
    EXPECT_FALSE(d.CheckIPv6Relays->Checked());
    EXPECT_EQ(d.Label35->Caption(), "(Current cache: 1 records)");
    EXPECT_TRUE(d.cachebutton->Enabled());
    // Nothing is selected at the start, and the buttons checked next follow from that: without a
    // selection or typed text there is nothing to delete, test or add. The two log buttons among
    // them are off because no log file exists.
    for (ListBox* list : {d.DNS, d.DomainBox, d.excludeURLs, d.includeURLs, d.excludeservers})
      EXPECT_EQ(list->ItemIndex(), -1) << list->Name();
    for (Button* b : {d.ButtonAddLanguage, d.ButtonRemoveLanguage, d.Button4, d.Button2, d.Button1, d.Button3,
                      d.Button5, d.Button7, d.Button10, d.Button11, d.Button8, d.Button9, d.Button12, d.Button13})
      EXPECT_FALSE(b->Enabled()) << b->Name();
    EXPECT_TRUE(d.OK->Enabled());
    // Another thread cannot take the filter's lock while the dialog is open.
    bool taken = true;
    // The attempt has to come from a second thread. This script runs on the thread that is inside
    // Configure, and an owner asking for its own lock says nothing about others.
    std::thread other([&] {
      // Only a try will do: a blocking lock would wait for Configure, which waits for this script,
      // which waits in join.
      taken = filter->Lock.try_lock();
      if (taken) filter->Lock.unlock();
    });
    // The join also makes the other thread's write to taken visible here, so it has to come before
    // the check.
    other.join();
    EXPECT_FALSE(taken);
  });
  EXPECT_EQ(headless.formsShown, std::vector<std::string>{"ConfigDlg"});
  EXPECT_EQ(filter->LookupCache.Size(), 1u) << "Cancel keeps the cache";
  // Taking the lock now shows that Configure released it on return. It is given back at once,
  // since the filter is still to be destroyed in TearDown.
  EXPECT_TRUE(filter->Lock.try_lock());
  filter->Lock.unlock();
}

TEST_F(ConfigDialog, StoredTuningWithoutStatisticsOpensWithBothClearedAndStoresBothOff) {
  // The stored pair breaks the rule that tuning needs statistics. A click on tuning would switch
  // statistics on, but opening resolves the conflict the other way and clears tuning.
  folder.Write("Sconce.ini", "[Main]\r\nAutoPerf=1\r\nSaveStats=0\r\n");
  Create();
  Configure([](TConfigDlg& d) {
    EXPECT_FALSE(d.AutoPerf->Checked());
    EXPECT_FALSE(d.SaveStats->Checked());
    d.OK->UserClick();
  });
  EXPECT_EQ(MainValue("AutoPerf"), "0");
  EXPECT_EQ(MainValue("SaveStats"), "0");
}

TEST_F(ConfigDialog, TuningAndStatisticsAreTiedTogether) {
  Create();
  Configure([](TConfigDlg& d) {
    // The pair (tuning, statistics) goes through (on, on), (off, on), (on, on) and, after the
    // click on statistics, (off, off). The third step is there so that the last click has a tuning
    // setting to clear.
    d.AutoPerf->UserClick();
    EXPECT_TRUE(d.SaveStats->Checked()) << "tuning needs statistics";
    d.AutoPerf->UserClick();
    EXPECT_TRUE(d.SaveStats->Checked()) << "turning tuning off keeps statistics";
    d.AutoPerf->UserClick();
    d.SaveStats->UserClick();
    EXPECT_FALSE(d.AutoPerf->Checked()) << "no tuning without statistics";
  });
}

TEST_F(ConfigDialog, OkWritesEverySettingAndList) {
  // The "Settings" section does not belong to the dialog. It has to survive the save, which is
  // checked below.
  folder.Write("Sconce.ini", "[Settings]\r\nlogging=2\r\n[MailDNS]\r\nMailDNS0=bl.example.org\r\n");
  Create();
  Configure([](TConfigDlg& d) {
    d.UseMailDNS->UserClick();  // on by default: now off
    d.PageControl1->UserSelectTab(1);
    // Also on when the settings do not say, so one click turns it off and the file must show 0.
    d.UseDomainDNS->UserClick();
    d.DomainItem->UserType("dbl.example.org");
    d.Button2->UserClick();
    d.PageControl1->UserSelectTab(2);
    d.EnableIncludeExclude->UserClick();
    d.excludeitem->UserType("friend.example");
    d.Button10->UserClick();
    d.includeitem->UserType("spam-shop.example");
    d.Button8->UserClick();
    d.PageControl1->UserSelectTab(3);
    d.ipaddr->UserType("192.168");
    d.Button12->UserClick();
    d.PageControl1->UserSelectTab(4);
    d.SpamProb->UserType("90");
    d.Training->UserClick();
    // The blanks are dropped on the way to the file and to the filter, both of which are checked
    // below.
    d.PrimaryDNS->UserType("  127.0.0.1  ");
    d.TimeoutInterval->UserType("2500");
    d.cachequeries->UserClick();
    d.cacheinterval->UserType("6");
    d.AutoDisableServers->UserClick();
    d.DisableTime->UserType("15");
    d.Logging->UserClick();
    d.AutoPerf->UserClick();  // and SaveStats with it
    EXPECT_TRUE(d.ParallelLookups->Checked()) << "on when the settings do not say";
    d.ParallelLookups->UserClick();
    d.CheckIPv6Relays->UserClick();
    // Enter stands for the OK button here: the expectations below hold only if the dialog was
    // accepted.
    d.UserPressEnter();
  });
  // The whole section is compared, so a new, missing or moved key fails here. "MaxLookupItems" was
  // not touched by the script and is still written, with the value in use.
  EXPECT_EQ(Main(), (std::vector<std::string>{
                        "UseMailDNS=0", "UseDomainDNS=0", "Logging=1", "SaveStats=1", "AutoPerf=1",
                        "AutoDisableServers=1", "DisableTime=15", "TimeoutInterval=2500", "PrimaryDNS=127.0.0.1",
                        "SpamProb=90", "EnableIncludeExclude=1", "SendMessagesTo=1", "CacheBlacklistQueries=1",
                        "CacheInterval=6", "ParallelLookups=0", "MaxLookupItems=200", "CheckIPv6Relays=1"}));
  EXPECT_EQ(folder.SectionLines("Sconce.ini", "MailDNS"), std::vector<std::string>{"MailDNS0=bl.example.org"});
  EXPECT_EQ(folder.SectionLines("Sconce.ini", "DomainDNS"), std::vector<std::string>{"DomainDNS0=dbl.example.org"});
  EXPECT_EQ(folder.SectionLines("Sconce.ini", "Settings"), std::vector<std::string>{"logging=2"});
  EXPECT_EQ(CrLfLines(folder.Read("Sconce-exclude.txt")), std::vector<std::string>{"friend.example"});
  EXPECT_EQ(CrLfLines(folder.Read("Sconce-include.txt")), std::vector<std::string>{"spam-shop.example"});
  EXPECT_EQ(CrLfLines(folder.Read("Sconce-IP-exclude.txt")), std::vector<std::string>{"192.168"});
  // Statistics are on: each server has its line, so tuning keeps them.
  EXPECT_EQ(folder.SectionLines("Sconce.stats", "DNSstats"), std::vector<std::string>{"bl.example.org=0000000000"});
  EXPECT_EQ(folder.SectionLines("Sconce.stats", "Domainstats"), std::vector<std::string>{"dbl.example.org=0000000000"});
  // The setting is in minutes and the timer in milliseconds, so 15 becomes 900000.
  EXPECT_EQ(filter->ReenableTimer->Interval(), 15 * 60000);
  EXPECT_TRUE(filter->ReenableTimer->Enabled());
  // The running filter has the new values as well, not just the file.
  EXPECT_EQ(filter->PrimaryDNS, "127.0.0.1");
}

TEST_F(ConfigDialog, CancelAfterClearCacheEmptiesTheCacheAndKeepsEverySetting) {
  folder.Write("Sconce.ini", "[Main]\r\nSpamProb=70\r\n");
  const std::string before = folder.Read("Sconce.ini");
  Create();
  filter->LookupCache.Add("a.bl.example.org,45000.5");
  filter->LookupCache.Add("b.clean,45000.5");
  // Answers are used up in order, one for each question asked.
  headless.answers = {ModalResult::Yes};
  Configure([&](TConfigDlg& d) {
    EXPECT_EQ(d.Label35->Caption(), "(Current cache: 2 records)");
    // A confirmed click only sets the request flag and changes the label. The cache itself is
    // emptied by Configure after the dialog has closed, whichever button closed it.
    d.cachebutton->UserClick();
    EXPECT_TRUE(d.ClearCacheRequested);
    EXPECT_EQ(d.Label35->Caption(), "(Current cache: 0 records)");
    // After a confirmed clear the button stays enabled, unlike in a dialog that opens on an empty
    // cache.
    EXPECT_TRUE(d.cachebutton->Enabled());
    EXPECT_EQ(filter->LookupCache.Size(), 2u) << "emptied only once the dialog has closed";
    // These two edits are there to be thrown away. They separate the clear request, which survives
    // Cancel, from the settings, which do not change.
    d.SpamProb->UserType("10");
    d.UseMailDNS->UserClick();
    d.Cancel->UserClick();
  });
  EXPECT_EQ(headless.Texts(Kind::Confirmation),
            std::vector<std::string>{"Are you sure you want to clear the DNS blacklist cache?"});
  EXPECT_TRUE(filter->LookupCache.Empty());
  EXPECT_EQ(filter->SpamProb, 70);
  EXPECT_TRUE(filter->UseMailDNS);
  // Compared as a whole text, so even a rewrite with equal values in another layout would fail.
  EXPECT_EQ(folder.Read("Sconce.ini"), before);
}

TEST_F(ConfigDialog, ClearCacheAnsweredNoChangesNothing) {
  Create();
  filter->LookupCache.Add("a.clean,45000.5");
  headless.answers = {ModalResult::No};
  Configure([](TConfigDlg& d) {
    d.cachebutton->UserClick();
    EXPECT_FALSE(d.ClearCacheRequested);
    EXPECT_EQ(d.Label35->Caption(), "(Current cache: 1 records)");
    // Closing with OK rather than Cancel shows that saving does not empty the cache by itself;
    // without the flag the record stays.
    d.OK->UserClick();
  });
  EXPECT_EQ(filter->LookupCache.Size(), 1u);
}

TEST_F(ConfigDialog, AnEmptyCacheDisablesClearCache) {
  Create();
  Configure([](TConfigDlg& d) {
    EXPECT_EQ(d.Label35->Caption(), "(Current cache: 0 records)");
    EXPECT_FALSE(d.cachebutton->Enabled());
  });
}

// The five "Add" buttons refuse an entry that is listed in any letter case.
TEST_F(ConfigDialog, DuplicatesInAnyLetterCaseAreRefusedAndTheFieldEmptied) {
  folder.Write("Sconce.ini", "[MailDNS]\r\nMailDNS0=bl.example.org\r\n[DomainDNS]\r\nDomainDNS0=dbl.example.org\r\n");
  folder.Write("Sconce-include.txt", "spam.example\r\n");
  folder.Write("Sconce-exclude.txt", "friend.example\r\n");
  folder.Write("Sconce-IP-exclude.txt", "10.0.0\r\n");
  Create();
  // Each row names a page's field, its Add button and its list by component name, so one loop can
  // drive all five. The message must repeat the name as it was typed, not as the list spells it.
  struct Case {
    const char* field;
    const char* button;
    const char* list;
    const char* typed;
    const char* message;
  } cases[] = {
      {"DNSitem", "ButtonAddLanguage", "DNS", "BL.Example.ORG", "Server \"BL.Example.ORG\" already in list."},
      {"DomainItem", "Button2", "DomainBox", "DBL.example.org", "Server \"DBL.example.org\" already in list."},
      {"excludeitem", "Button10", "excludeURLs", "Friend.Example", "Domain \"Friend.Example\" already in list."},
      {"includeitem", "Button8", "includeURLs", "SPAM.EXAMPLE", "Domain \"SPAM.EXAMPLE\" already in list."},
      {"ipaddr", "Button12", "excludeservers", "10.0.0", "Address \"10.0.0\" already in list."},
  };
  Configure([&](TConfigDlg& d) {
    for (const auto& c : cases) {
      // Emptied for each row, so that the count of one below speaks of this row alone.
      headless.messages.clear();
      auto* list = d.FindAs<ListBox>(c.list);
      const auto before = list->Items();
      d.FindAs<Edit>(c.field)->UserType(c.typed);
      d.FindAs<Button>(c.button)->UserClick();
      // A failed ASSERT leaves only this script, not the test body. The remaining rows are skipped
      // and the dialog closes as if nobody had pressed a button.
      ASSERT_EQ(headless.messages.size(), 1u) << c.typed;
      EXPECT_EQ(headless.messages[0].kind, Kind::Box) << c.typed;
      EXPECT_EQ(headless.messages[0].caption, "Note") << c.typed;
      EXPECT_EQ(headless.messages[0].text, c.message) << c.typed;
      EXPECT_EQ(list->Items(), before) << c.typed;
      EXPECT_EQ(d.FindAs<Edit>(c.field)->Text(), "") << c.typed;
      EXPECT_FALSE(d.FindAs<Button>(c.button)->Enabled()) << c.typed << ": an empty field disables Add";
    }
  });
}

TEST_F(ConfigDialog, AddedEntriesGoToTheEndSelectedAndServerNamesKeepTheirBlanks) {
  folder.Write("Sconce.ini", "[MailDNS]\r\nMailDNS0=bl.example.org\r\n");
  Create();
  Configure([](TConfigDlg& d) {
    d.DNSitem->UserType("  ");
    EXPECT_FALSE(d.ButtonAddLanguage->Enabled());
    // Typed blanks leave the button disabled, so it is enabled by force to reach the check that
    // the click handler makes itself.
    d.ButtonAddLanguage->SetEnabled(true);
    d.ButtonAddLanguage->UserClick();
    EXPECT_EQ(d.DNS->Count(), 1u) << "a blank name adds nothing";
    EXPECT_EQ(d.DNSitem->Text(), "  ") << "and leaves the field";
    d.DNSitem->UserType(" bl2.example.org ");
    EXPECT_TRUE(d.ButtonAddLanguage->Enabled());
    // Text in the field also enables the test button, though nothing is selected.
    EXPECT_TRUE(d.Button4->Enabled());
    d.ButtonAddLanguage->UserClick();
    // The dialog's list keeps the blanks as typed; they go only when the entry has passed through
    // the settings file, as the last expectation shows.
    EXPECT_EQ(d.DNS->Items(), (std::vector<std::string>{"bl.example.org", " bl2.example.org "}));
    EXPECT_EQ(d.DNS->ItemIndex(), 1);
    d.OK->UserClick();
  });
  EXPECT_EQ(filter->IpServers, (std::vector<std::string>{"bl.example.org", "bl2.example.org"}))
      << "the settings file trims what it stores";
}

TEST_F(ConfigDialog, EntriesWithAnswerRulesAreCheckedWhenAdded) {
  Create();
  Configure([&](TConfigDlg& d) {
    d.DNSitem->UserType("zen.example=127.0.0.[2..9]");
    d.ButtonAddLanguage->UserClick();
    // The same zone may be listed twice with different rules: the check for duplicates compares
    // the whole entry, not just the name before the "=".
    d.DNSitem->UserType("zen.example=127.0.0.[10;11] first-relay");
    d.ButtonAddLanguage->UserClick();
    d.DNSitem->UserType("combo.example=127.0.0.4x");
    d.ButtonAddLanguage->UserClick();
    EXPECT_EQ(d.DNSitem->Text(), "combo.example=127.0.0.4x") << "a bad entry stays in the field";
    d.PageControl1->UserSelectTab(1);
    d.DomainItem->UserType("uri.example&0x04");
    d.Button2->UserClick();
    // The same ending was accepted on the first page. The check depends on which kind of list the
    // entry is meant for.
    d.DomainItem->UserType("uri.example&0x04 first-relay");
    d.Button2->UserClick();
    d.OK->UserClick();
  });
  EXPECT_EQ(headless.Texts(Kind::Box),
            (std::vector<std::string>{"\"combo.example=127.0.0.4x\" is no blacklist entry: the pattern has four parts "
                                      "a.b.c.d, like 127.0.0.[2..9]; \"x\" follows them",
                                      "\"uri.example&0x04 first-relay\" is no blacklist entry: first-relay is for IP "
                                      "blacklists, which are asked about relays"}));
  EXPECT_EQ(filter->IpServers,
            (std::vector<std::string>{"zen.example=127.0.0.[2..9]", "zen.example=127.0.0.[10;11] first-relay"}));
  EXPECT_EQ(filter->DomainServers, (std::vector<std::string>{"uri.example&0x04"}));
  // The stored lines hold two "=" signs. Only the first one separates key from value, so the rule
  // comes back whole, as the filter's list above shows.
  EXPECT_EQ(folder.SectionLines("Sconce.ini", "MailDNS"),
            (std::vector<std::string>{"MailDNS0=zen.example=127.0.0.[2..9]",
                                      "MailDNS1=zen.example=127.0.0.[10;11] first-relay"}));
}

TEST_F(ConfigDialog, IpExceptionsAreTrimmedAndOnlyDottedOrIpv6Accepted) {
  Create();
  Configure([&](TConfigDlg& d) {
    d.PageControl1->UserSelectTab(3);
    // Three parts are a valid entry here: an exception may be just the start of an address.
    d.ipaddr->UserType(" 10.0.0 ");
    d.Button12->UserClick();
    EXPECT_EQ(d.excludeservers->Items(), std::vector<std::string>{"10.0.0"});
    EXPECT_EQ(d.ipaddr->Text(), "");
    d.ipaddr->UserType("10.0.0.x");
    d.Button12->UserClick();
    EXPECT_EQ(d.excludeservers->Items(), std::vector<std::string>{"10.0.0"});
    EXPECT_EQ(d.ipaddr->Text(), "10.0.0.x") << "an invalid address stays in the field";
    // The refused text is put back without its outer blanks, while the inner one, which makes it
    // invalid, stays.
    d.ipaddr->UserType(" 192.168 x ");
    d.Button12->UserClick();
    EXPECT_EQ(d.ipaddr->Text(), "192.168 x") << "trimmed before the check";
    // IPv6 entries: whole addresses and CIDR prefixes.
    d.ipaddr->UserType("2001:db8::/32");
    d.Button12->UserClick();
    d.ipaddr->UserType(" 2a00:1450:4864:20::52e ");
    d.Button12->UserClick();
    // In turn: a prefix beyond the 128 bits of IPv6, an interface suffix, two "::" in one address,
    // a prefix beyond the 32 bits of IPv4, and a prefix on an address of three parts, though the
    // three parts alone would be accepted.
    for (const char* invalid : {"2001:db8::/129", "fe80::1%eth0", "1::2::3", "203.0.113.0/33", "203.0.113/24"}) {
      d.ipaddr->UserType(invalid);
      d.Button12->UserClick();
      EXPECT_EQ(d.ipaddr->Text(), invalid);
    }
    // IPv4 CIDR prefixes.
    d.ipaddr->UserType("203.0.113.0/24");
    d.Button12->UserClick();
    d.OK->UserClick();
  });
  // Seven refusals: "10.0.0.x", "192.168 x" and the five entries of the loop. The four valid
  // entries raise no message.
  EXPECT_EQ(headless.Texts(Kind::Box), std::vector<std::string>(7, "Not a valid IP address"));
  EXPECT_EQ(CrLfLines(folder.Read("Sconce-IP-exclude.txt")),
            (std::vector<std::string>{"10.0.0", "2001:db8::/32", "2a00:1450:4864:20::52e", "203.0.113.0/24"}));
}

TEST_F(ConfigDialog, ATranslatedNameThatIsListedIsReportedWithBothSpellings) {
  // The host translates "blacklist" as "bl" and brackets the message formats.
  host.answer = [](const frametest::HostCall& c) {
    if (c.source == "blacklist.example.org") return std::string("bl.example.org");
    // The brackets show that the format goes to the host before the names are filled in. The
    // expected message has "<" and ">" around the finished sentence, not around the names.
    if (c.source.find("%s") != std::string::npos) return "<" + c.source + ">";
    return c.source;
  };
  // The list holds both the name that will be typed and, in other letter case, its translation.
  folder.Write("Sconce.ini", "[MailDNS]\r\nMailDNS0=BL.example.org\r\nMailDNS1=blacklist.example.org\r\n");
  Create();
  Configure([&](TConfigDlg& d) {
    d.DNSitem->UserType("blacklist.example.org");
    d.ButtonAddLanguage->UserClick();
    // The count stays at two, so the refused name was not added in either spelling.
    EXPECT_EQ(d.DNS->Count(), 2u);
  });
  EXPECT_EQ(headless.Texts(Kind::Box),
            std::vector<std::string>{"<Server \"blacklist.example.org\" (\"bl.example.org\") already in list.>"});
}

TEST_F(ConfigDialog, DeletingSelectsTheNextEntryAndTheLastLeavesNone) {
  folder.Write("Sconce-exclude.txt", "a.example\r\nb.example\r\nc.example\r\n");
  folder.Write("Sconce.ini", "[MailDNS]\r\nMailDNS0=only.example.org\r\n");
  Create();
  Configure([](TConfigDlg& d) {
    // Selecting an entry copies its text into the field, which in turn enables Add. Pressing Add
    // at this point would only report a duplicate.
    d.DNS->UserSelect(0);
    EXPECT_EQ(d.DNSitem->Text(), "only.example.org");
    EXPECT_TRUE(d.ButtonRemoveLanguage->Enabled());
    EXPECT_TRUE(d.ButtonAddLanguage->Enabled()) << "the copied text enables Add";
    d.ButtonRemoveLanguage->UserClick();
    EXPECT_EQ(d.DNS->Count(), 0u);
    EXPECT_EQ(d.DNS->ItemIndex(), -1);
    EXPECT_EQ(d.DNSitem->Text(), "only.example.org") << "the field keeps its text";
    d.ButtonRemoveLanguage->UserClick();  // nothing selected: nothing happens

    d.PageControl1->UserSelectTab(2);
    d.excludeURLs->UserSelect(1);
    EXPECT_EQ(d.excludeitem->Text(), "b.example");
    // From a, b, c with index 1 selected, deleting b leaves a, c and index 1 now means c. Deleting
    // again leaves a alone; index 1 is past the end, and the selection is dropped rather than
    // moved back to a.
    d.Button11->UserClick();
    EXPECT_EQ(d.excludeURLs->Items(), (std::vector<std::string>{"a.example", "c.example"}));
    EXPECT_EQ(d.excludeURLs->ItemIndex(), 1) << "the entry now at the same place";
    EXPECT_TRUE(d.Button11->Enabled());
    d.Button11->UserClick();
    EXPECT_EQ(d.excludeURLs->ItemIndex(), -1);
    EXPECT_FALSE(d.Button11->Enabled()) << "no selection, no Delete";
    d.OK->UserClick();
  });
  // The entry deleted on the first page is gone from the filter too, so an emptied list is saved
  // as empty and not skipped.
  EXPECT_TRUE(filter->IpServers.empty());
  EXPECT_EQ(filter->ExcludeDomains, std::vector<std::string>{"a.example"});
}

TEST_F(ConfigDialog, EnteringAPageSetsItsButtonsBySelectionAndField) {
  folder.Write("Sconce-IP-exclude.txt", "10\r\n");
  Create();
  Configure([](TConfigDlg& d) {
    d.PageControl1->UserSelectTab(3);
    d.excludeservers->SetItemIndex(0);  // by program: no rule runs
    EXPECT_FALSE(d.Button13->Enabled());
    d.ipaddr->SetText("172.16");
    // Sets the button wrong on purpose. The field has text, so only the rule that runs on entering
    // the page can enable it again.
    d.Button12->SetEnabled(false);
    d.excludeservers->UserFocus();  // the focus enters the page
    EXPECT_TRUE(d.Button13->Enabled());
    EXPECT_TRUE(d.Button12->Enabled());
  });
}

// ---- Server tests ---------------------------------------------------------

bool HaveTestDns() { return !testlib::TestDnsServer().empty(); }

TEST_F(ConfigDialog, TestingADisabledServerThatAnswersEnablesItAgain) {
  if (!HaveTestDns()) GTEST_SKIP() << "RAVELIN_TEST_DNS not set";
  folder.Write("Sconce.ini", "[MailDNS]\r\nMailDNS0=bl.ravelin.test (DISABLED)\r\n");
  Create();
  Configure([](TConfigDlg& d) {
    // The test uses the address that stands in the field at that moment, so it is typed first and
    // need not be saved before.
    d.PageControl1->UserSelectTab(4);
    d.PrimaryDNS->UserType(testlib::TestDnsServer());
    d.PageControl1->UserSelectTab(0);
    d.DNS->UserSelect(0);
    EXPECT_TRUE(d.Button4->Enabled());
    d.Button4->UserClick();
    // A successful test takes the mark off the entry in place, and the selection stays where it
    // was.
    EXPECT_EQ(d.DNS->Items(), std::vector<std::string>{"bl.ravelin.test"});
    EXPECT_EQ(d.DNS->ItemIndex(), 0);
    d.OK->UserClick();
  });
  EXPECT_EQ(headless.AllTexts(), std::vector<std::string>{"Server connection successful."});
  EXPECT_EQ(folder.SectionLines("Sconce.ini", "MailDNS"), std::vector<std::string>{"MailDNS0=bl.ravelin.test"});
}

// A list as RFC 5782 wants it: 2.0.0.127 listed, every other name a name
// error.
std::vector<testlib::DnsResponder::Datagram> WellKeptList(const testlib::DnsResponder::Query& q) {
  // In a DNS message each label follows its length byte and a zero byte ends the name. That last
  // byte is cut off below, because in a query the zone's labels come next instead of the end.
  const std::string labels = testlib::WireName("2.0.0.127");  // and the zone's labels after them
  const bool listed = q.bytes.find(labels.substr(0, labels.size() - 1)) != std::string::npos;
  testlib::ReplyBuilder reply(q.bytes);
  return testlib::DnsResponder::Answer(listed ? reply.A(0x7F000002).Bytes() : reply.RCode(3).Bytes());
}

TEST_F(ConfigDialog, TestQueriesTheBareNameUnderTheTestAddresses) {
  testlib::DnsResponder server(WellKeptList);
  // The entry carries both an answer rule and the mark. Neither may end up in the name that is
  // asked, and only the mark may go when the test succeeds.
  folder.Write("Sconce.ini", "[DomainDNS]\r\nDomainDNS0=dbl.example.org=127.0.1.[2..99] (DISABLED)\r\n");
  Create();
  Configure([&](TConfigDlg& d) {
    d.PrimaryDNS->SetText(server.Address());
    d.DomainBox->UserSelect(0);
    d.Button3->UserClick();
    EXPECT_EQ(d.DomainBox->Items(), std::vector<std::string>{"dbl.example.org=127.0.1.[2..99]"});
  });
  // The zone without its mark and answer rule, under both test points of a
  // domain list.
  ASSERT_EQ(server.QueryCount(), 2u);
  const std::string name = testlib::WireName("2.0.0.127.dbl.example.org");
  // In any letter case: the resolver mixes it (the name is the same).
  EXPECT_EQ(platform::LowerAscii(server.Queries()[0].substr(12, name.size())), name);
  const std::string invalid = testlib::WireName("INVALID.dbl.example.org");
  // Here both sides are lowered, because the expected name itself has capitals.
  EXPECT_EQ(platform::LowerAscii(server.Queries()[1].substr(12, invalid.size())), platform::LowerAscii(invalid));
  EXPECT_EQ(headless.AllTexts(), std::vector<std::string>{"Server connection successful."});
}

TEST_F(ConfigDialog, AListThatAnswersForEveryNameFailsTheTest) {
  testlib::DnsResponder server([](const testlib::DnsResponder::Query& q) {
    // Says "listed" to each query, as a zone may do once its domain has passed to someone else.
    // The first query alone would look like success; the second, for a name that must not exist,
    // gives it away.
    return testlib::DnsResponder::Answer(testlib::ReplyBuilder(q.bytes).A(0x7F000002).Bytes());
  });
  folder.Write("Sconce.ini", "[MailDNS]\r\nMailDNS0=lapsed.example.org\r\n");
  Create();
  Configure([&](TConfigDlg& d) {
    d.PrimaryDNS->SetText(server.Address());
    d.DNS->UserSelect(0);
    d.Button4->UserClick();
    // An answering server is marked too, since using this list would do more harm than a silent
    // one.
    EXPECT_EQ(d.DNS->Items(), std::vector<std::string>{"lapsed.example.org (DISABLED)"});
  });
  EXPECT_EQ(headless.Texts(Kind::Warning),
            std::vector<std::string>{
                "The list answers for every name, also for 1.0.0.127 (the address 127.0.0.1), which no list may "
                "list: it would mark all mail as spam. Remove it, or ask its operator whether the zone has lapsed. "
                "Disabling server."});
}

// The field's "address:port" is read as the filter reads PrimaryDNS: once
// broke at a blank before the ":", which the dialog kept in the host name.
TEST_F(ConfigDialog, TheTestReachesTheServerThatTheFilterWould) {
  testlib::DnsResponder server(WellKeptList);
  folder.Write("Sconce.ini", "[MailDNS]\r\nMailDNS0=bl.example.org\r\n");
  Create();
  // Blanks stand at both ends and before the colon, so each place where trimming is needed is
  // covered at once.
  const std::string primary = " 127.0.0.1 :" + std::to_string(server.Port()) + " ";
  // First the filter's own reading is pinned, then the same text goes into the dialog. The queries
  // that arrive at the responder show that both reach the same host and port.
  filter->PrimaryDNS = primary;
  EXPECT_EQ(filter->ChooseDnsServer().host, "127.0.0.1");
  EXPECT_EQ(filter->ChooseDnsServer().port, server.Port());
  Configure([&](TConfigDlg& d) {
    d.PrimaryDNS->SetText(primary);
    d.DNS->UserSelect(0);
    d.Button4->UserClick();
  });
  // Two queries make one test: a name that must be listed and one that must not be.
  EXPECT_EQ(server.QueryCount(), 2u);
  EXPECT_EQ(headless.AllTexts(), std::vector<std::string>{"Server connection successful."});
}

TEST_F(ConfigDialog, AnUnknownDnsServerCountsAsATimeoutOnPageOneOnly) {
  folder.Write("Sconce.ini", "[MailDNS]\r\nMailDNS0=bl.example.org\r\n[DomainDNS]\r\nDomainDNS0=dbl.example.org\r\n");
  Create();
  // A host name the system refuses without asking anyone.
  const std::string unknownHost("no\0host", 7);
  Configure([&](TConfigDlg& d) {
    // This value fails while the host name is looked up, before any query is sent, so the test
    // needs no network and no waiting.
    d.PrimaryDNS->SetText(unknownHost);
    d.DNS->UserSelect(0);
    d.Button4->UserClick();
    d.Button4->UserClick();  // a second failure does not mark it twice
    EXPECT_EQ(d.DNS->Items(), std::vector<std::string>{"bl.example.org (DISABLED)"});
    EXPECT_EQ(d.DNS->ItemIndex(), 0) << "the selection stays on the entry";
    d.DomainBox->UserSelect(0);
    d.Button3->UserClick();
    EXPECT_EQ(d.DomainBox->Items(), std::vector<std::string>{"dbl.example.org (DISABLED)"});
  });
  // The first two texts come from the two clicks on the first page, where the failed look-up is
  // reported as a timeout. The domain page shows the socket error itself. Both pages disable the
  // entry.
  EXPECT_EQ(headless.Texts(Kind::Warning),
            (std::vector<std::string>{"Connection timed out or server not found. Disabling server.",
                                      "Connection timed out or server not found. Disabling server.",
                                      "An error occurred: Socket Error # 11001\r\nHost not found."}));
  EXPECT_EQ(filter->IpServers, std::vector<std::string>{"bl.example.org"}) << "Cancel: nothing reached the filter";
}

TEST_F(ConfigDialog, AServerThatNeverAnswersTimesOut) {
  testlib::DnsResponder silent([](const testlib::DnsResponder::Query&) { return testlib::DnsResponder::Silence(); });
  folder.Write("Sconce.ini", "[DomainDNS]\r\nDomainDNS0=dbl.example.org\r\n");
  Create();
  Configure([&](TConfigDlg& d) {
    d.PrimaryDNS->SetText(silent.Address());
    // The box raises 0 to its minimum of 1000 milliseconds, which keeps the wait for the silent
    // server short.
    d.TimeoutInterval->SetValue(0);  // the lower bound, one second
    d.DomainBox->UserSelect(0);
    d.Button3->UserClick();
    EXPECT_EQ(d.DomainBox->Items(), std::vector<std::string>{"dbl.example.org (DISABLED)"});
  });
  EXPECT_EQ(headless.Texts(Kind::Warning),
            std::vector<std::string>{"Connection timed out or server not found. Disabling server."});
}

TEST_F(ConfigDialog, AnErrorAnswerIsReportedWithTheResolversTextAndDisables) {
  testlib::DnsResponder server([](const testlib::DnsResponder::Query& q) {
    // Reply code 2 is a server failure. Unlike code 3, which is a proper "not listed", it counts
    // as an error although an answer did arrive.
    return testlib::DnsResponder::Answer(testlib::ReplyBuilder(q.bytes).RCode(2).Bytes());
  });
  folder.Write("Sconce.ini", "[MailDNS]\r\nMailDNS0=bl.example.org\r\n");
  Create();
  Configure([&](TConfigDlg& d) {
    d.PrimaryDNS->SetText(server.Address());
    d.DNS->UserSelect(0);
    d.Button4->UserClick();
    EXPECT_EQ(d.DNS->Items(), std::vector<std::string>{"bl.example.org (DISABLED)"});
  });
  EXPECT_EQ(headless.Texts(Kind::Warning),
            std::vector<std::string>{"An error occurred: DNS Server Reports Query Server Error"});
}

TEST_F(ConfigDialog, WithoutAnyDnsServerTheTestChangesNothing) {
  testlib::TempDir dir;
  // A resolver file without any name server leaves the dialog nothing to fall back on when its own
  // field is blank.
  enginetest::WriteRaw(dir.File("resolv.conf"), "# no servers\n");
  platform::SetResolverConfigPath(dir.File("resolv.conf"));
  dns::TNetworkParams params;
  dns::ReadNetworkParams(params);
  // Where the system takes its servers from somewhere else, the file above has no effect and the
  // case can't be set up.
  if (!params.DnsServers[0].empty()) {
    // Has to come before the skip, which returns from the test at once. The path is shared by the
    // process, and the temporary file goes away with its folder.
    platform::SetResolverConfigPath("/etc/resolv.conf");
    GTEST_SKIP() << "the system's DNS servers cannot be hidden here";
  }
  folder.Write("Sconce.ini", "[MailDNS]\r\nMailDNS0=bl.example.org\r\n");
  Create();
  Configure([](TConfigDlg& d) {
    // A field of blanks counts as empty, so the system's servers are tried next.
    d.PrimaryDNS->SetText("   ");
    d.DNS->UserSelect(0);
    d.Button4->UserClick();
    // The entry gets no mark: nothing was asked, so the result says nothing about the list.
    EXPECT_EQ(d.DNS->Items(), std::vector<std::string>{"bl.example.org"});
  });
  platform::SetResolverConfigPath("/etc/resolv.conf");
  EXPECT_EQ(headless.Texts(Kind::Warning),
            std::vector<std::string>{"No primary DNS server found. Is your system connected to the Internet?"});
}

TEST_F(ConfigDialog, TestWithoutSelectionDoesNothing) {
  folder.Write("Sconce.ini", "[MailDNS]\r\nMailDNS0=bl.example.org\r\n");
  Create();
  Configure([](TConfigDlg& d) {
    // The test works on the selected entry and not on the typed text. The button is enabled by the
    // field, yet the click finds no selection and ends without a message.
    d.DNSitem->UserType("typed.example.org");
    EXPECT_TRUE(d.Button4->Enabled()) << "the field enables Test Server";
    d.Button4->UserClick();
  });
  EXPECT_TRUE(headless.messages.empty());
}

// ---- Log file -------------------------------------------------------------

TEST_F(ConfigDialog, LogSizeLabel) {
  // Sizes up to and including 1024 are shown in bytes. Above that the size is divided by 1024 and
  // cut off, so 1025 and 2047 both give 1K, and 5 MiB gives 5120K because there is no larger unit.
  // A missing file has its own label, with a blank at the end, and no buttons.
  struct Case {
    int64_t size;  // -1: no log file
    const char* label;
    bool buttons;
  } cases[] = {
      {-1, "( Current log size: 0 bytes ) ", false},    {0, "( Current log size: 0 bytes )", true},
      {1024, "( Current log size: 1024 bytes )", true}, {1025, "( Current log size: 1K bytes )", true},
      {2047, "( Current log size: 1K bytes )", true},   {5 * 1024 * 1024, "( Current log size: 5120K bytes )", true},
  };
  Create();
  // The label is worked out when the dialog opens, so each case opens a new one.
  for (const auto& c : cases) {
    std::filesystem::remove(folder.File("Sconce2.log"));
    // Size 0 still makes a file. That is the difference to -1: an empty log can be viewed and
    // deleted, a missing one can't.
    if (c.size >= 0) enginetest::WriteRaw(folder.File("Sconce2.log"), std::string(static_cast<size_t>(c.size), 'x'));
    Configure([&](TConfigDlg& d) {
      EXPECT_EQ(d.Logsizelabel->Caption(), c.label) << c.size;
      EXPECT_EQ(d.Button5->Enabled(), c.buttons) << c.size;
      EXPECT_EQ(d.Button7->Enabled(), c.buttons) << c.size;
    });
  }
}

TEST_F(ConfigDialog, DeletingTheLogAsksFirst) {
  Create();
  folder.Write("Sconce2.log", "line\r\n");
  // One answer for each question: the first delete is refused, the second carried out, and the
  // third confirmed when the file is already gone.
  headless.answers = {ModalResult::No, ModalResult::Yes, ModalResult::Yes};
  Configure([&](TConfigDlg& d) {
    d.PageControl1->UserSelectTab(4);
    d.Button5->UserClick();
    EXPECT_TRUE(folder.Exists("Sconce2.log")) << "answered No";
    d.Button5->UserClick();
    EXPECT_FALSE(folder.Exists("Sconce2.log"));
    // After a delete the label is the one of an empty file, without the blank at the end that
    // opening without a file gives.
    EXPECT_EQ(d.Logsizelabel->Caption(), "( Current log size: 0 bytes )");
    EXPECT_FALSE(d.Button5->Enabled());
    EXPECT_FALSE(d.Button7->Enabled());
    // The delete has disabled both buttons. They are enabled by force to show what happens when
    // the file vanishes behind the dialog's back: delete still asks and then reports it missing,
    // while view reports it without asking.
    d.Button5->SetEnabled(true);
    d.Button5->UserClick();  // the file is gone now
    d.Button7->SetEnabled(true);
    d.Button7->UserClick();
  });
  EXPECT_EQ(headless.AllTexts(),
            (std::vector<std::string>{"Are you sure you want to delete the log file?",
                                      "Are you sure you want to delete the log file?", "Log file deleted.",
                                      "Are you sure you want to delete the log file?", "No log file exists.",
                                      "No log file exists."}));
  EXPECT_TRUE(OpenedTargets().empty());
}

TEST_F(ConfigDialog, ViewLogOpensNotepadWithTheWholePath) {
  Create();
  // Written in lower case on purpose: the log is found in any letter case, and the path passed on
  // must be the file's real spelling.
  folder.Write("sconce2.log", "line\r\n");
  Configure([](TConfigDlg& d) { d.Button7->UserClick(); });
  ASSERT_EQ(OpenedTargets().size(), 1u);
  EXPECT_EQ(OpenedTargets()[0].target, "notepad.exe");
  // The quotes keep a path with blanks together as one argument.
  EXPECT_EQ(OpenedTargets()[0].parameters, "\"" + folder.File("sconce2.log") + "\"");
}

// ---- Help, links, translation, folder -----------------------------------------

TEST_F(ConfigDialog, HelpButtonOnlyWithAHelpPageAndLinksOpenTheirAddresses) {
  Create();
  // The first opening finds no help page. The button's state is set when a dialog opens, so the
  // page made below shows only in the second one.
  Configure([](TConfigDlg& d) { EXPECT_FALSE(d.ButtonHelp->Enabled()); });
  // The help folder lies beside the plugins folder, not inside it.
  const std::filesystem::path help = std::filesystem::path(folder.Path()).parent_path() / "help" / "en";
  std::filesystem::create_directories(help);
  enginetest::WriteRaw((help / "sconce-help.htm").string(), "<html></html>");
  Configure([](TConfigDlg& d) {
    EXPECT_TRUE(d.ButtonHelp->Enabled());
    d.ButtonHelp->UserClick();
    d.Label7->UserClick();
    d.Label24->UserClick();
    d.Label11->UserClick();
    EXPECT_EQ(d.Label7->Caption(), RAVELIN_HOME_URL) << "the link shows its address";
  });
  // Four clicks, four records, in the order of the clicks.
  ASSERT_EQ(OpenedTargets().size(), 4u);
  // The path goes out with its "/../" still in it and is not resolved, so the expected text is put
  // together in the same way.
  EXPECT_EQ(OpenedTargets()[0].target, Slashes(folder.Path()) + "/../help/en/sconce-help.htm");
  EXPECT_EQ(OpenedTargets()[1].target, RAVELIN_HOME_URL);
  EXPECT_EQ(OpenedTargets()[2].target, RAVELIN_KIT_URL);
  EXPECT_EQ(OpenedTargets()[3].target, RAVELIN_REPORT_URL);
}

TEST_F(ConfigDialog, TheHostTranslatesEveryCaptionHintAndNoteButNotTheWarnings) {
  // Brackets around every source text show on any caption whether it went through the host.
  host.answer = [](const frametest::HostCall& c) { return "[" + c.source + "]"; };
  folder.Write("Sconce.ini", "[MailDNS]\r\nMailDNS0=bl.example.org\r\n");
  Create();
  Configure([&](TConfigDlg& d) {
    EXPECT_EQ(d.UseMailDNS->Caption(), "[Enable IP Address Blacklist Lookups]");
    EXPECT_EQ(d.ButtonAddLanguage->Hint(), "[ Add server ]");
    EXPECT_EQ(d.Recycle->Caption(), "[Recycle Bin]");
    EXPECT_EQ(d.Label5->Caption(), "[IP address blacklist services can be used to identify origins of spam mail. ]");
    EXPECT_EQ(d.OK->Caption(), "[OK]");
    // The entries must come back unbracketed: a translated server name would be saved as another
    // server.
    EXPECT_EQ(d.DNS->Items(), std::vector<std::string>{"bl.example.org"}) << "lists are data";
    d.DNSitem->UserType("bl.example.org");
    d.PageControl1->UserSelectTab(4);
    // No log exists, so the button is enabled by force to bring up a warning, which must appear
    // without brackets.
    d.Button7->SetEnabled(true);
    d.Button7->UserClick();
  });
  // One call serves the whole window; the dialog does not ask the host again for it.
  EXPECT_EQ(host.CallsOf(torvane::SERV_TRANSLATEWINDOW).size(), 1u);
  EXPECT_EQ(headless.Texts(Kind::Warning), std::vector<std::string>{"No log file exists."});
}

TEST_F(ConfigDialog, PluginFolderEndsAtTheFirstPluginsFolder) {
  const char sep = platform::kPathSeparator;
  // Two folders of the same name lie in the path, /data/plugins/x/plugins/, so a search from the
  // end would give a longer result than the expected /data/plugins.
  const std::string base = std::string(1, sep) + "data" + sep + "plugins" + sep + "x" + sep + "plugins" + sep;
  // Replaces the path from SetUp for the rest of this test. The next test of the fixture sets its
  // own again.
  testlib::SetLibraryPath(base + "Sconce.dll");
  ui::FindPluginFolder();
  EXPECT_EQ(ui::PluginFolder, std::string(1, sep) + "data" + sep + "plugins");
  // Run again with the result already stored, to show that it is worked out from the library's
  // path and does not build on the earlier value.
  ui::FindPluginFolder();
  EXPECT_EQ(ui::PluginFolder, std::string(1, sep) + "data" + sep + "plugins") << "the same the second time";
  // No folder of that name here, so the result must agree with the function that the filter uses;
  // otherwise the two would look for their files in different places.
  testlib::SetLibraryPath(std::string(1, sep) + "opt" + sep + "filter" + sep + "Sconce.dll");
  ui::FindPluginFolder();
  EXPECT_EQ(ui::PluginFolder, engine::FindDataFolder(frame::LibraryPath())) << "the folder the filter uses";
}

// ---- Statistics dialog --------------------------------------------------------

TEST_F(ConfigDialog, StatisticsShowEveryServerInFileOrderWithoutLeadingZeros) {
  Create();
  // The zones are not in alphabetical order, so sorting would show. The third line has blanks
  // around its "=", which must not end up in the name or stop the count from being read.
  folder.Write("Sconce.stats",
               "[DNSstats]\r\nzone2.example=0000000012\r\nzone1.example=0000000000\r\nzone3.example = 0000000501\r\n"
               "[Domainstats]\r\ndbl.example.org=0000000007\r\n");
  // The cells are copied out because the dialog no longer exists once Configure has returned.
  std::vector<std::vector<std::string>> dns, urls;
  Configure([](TConfigDlg& d) { d.Button6->UserClick(); },
            [&](ui::TStatDlg& s) {
              EXPECT_EQ(s.Caption(), "Statistics");
              for (int r = 0; r < s.DNS->RowCount(); ++r) dns.push_back({s.DNS->Cell(0, r), s.DNS->Cell(1, r)});
              for (int r = 0; r < s.URLs->RowCount(); ++r) urls.push_back({s.URLs->Cell(0, r), s.URLs->Cell(1, r)});
              s.Button1->UserClick();
            });
  // The first column is the count as a number, so 0000000012 becomes 12 and all zeros become a
  // single 0. The second is the name with one blank before it.
  EXPECT_EQ(dns, (std::vector<std::vector<std::string>>{
                     {"12", " zone2.example"}, {"0", " zone1.example"}, {"501", " zone3.example"}}));
  EXPECT_EQ(urls, (std::vector<std::vector<std::string>>{{"7", " dbl.example.org"}}));
  EXPECT_EQ(headless.formsShown, (std::vector<std::string>{"ConfigDlg", "StatDlg"}));
  EXPECT_EQ(ui::StatDlg, nullptr);
}

TEST_F(ConfigDialog, StatisticsWithoutAFileShowOneEmptyRowAndAreNeverWritten) {
  Create();
  int rows = 0;
  // Starts as something other than the expected empty text, so the check fails if the statistics
  // dialog never opened.
  std::string cell = "x";
  Configure([](TConfigDlg& d) { d.Button6->UserClick(); },
            [&](ui::TStatDlg& s) {
              rows = s.DNS->RowCount() + s.URLs->RowCount();
              cell = s.DNS->Cell(0, 0) + s.URLs->Cell(1, 0);
            });
  // One row in each of the two grids: an empty grid still keeps a row.
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cell, "");
  EXPECT_FALSE(folder.Exists("Sconce.stats"));
}

TEST_F(ConfigDialog, AStatisticsCountThatIsNoNumberIsReportedAndTheDialogNotOpened) {
  Create();
  folder.Write("Sconce.stats", "[DNSstats]\r\nzone1.example=0000000003\r\nzone2.example=lots\r\n");
  const std::string before = folder.Read("Sconce.stats");
  // The first line of the section is valid and the second is not. One bad count stops the whole
  // dialog, and the configuration dialog stays the only form shown.
  Configure([](TConfigDlg& d) { d.Button6->UserClick(); });
  EXPECT_EQ(headless.formsShown, std::vector<std::string>{"ConfigDlg"});
  EXPECT_EQ(headless.Texts(Kind::Warning), std::vector<std::string>{"'lots' is not a valid integer value"});
  // The unreadable line is left for the user to see and mend; looking at statistics does not
  // rewrite the file.
  EXPECT_EQ(folder.Read("Sconce.stats"), before);
}

TEST_F(ConfigDialog, AnUnwritableSettingsFileOnOkIsReportedNotSwallowed) {
  Create();
  // Made after Create, so the filter starts normally and only the save on OK meets the obstacle.
  std::filesystem::create_directory(folder.File("Sconce-include.txt"));  // a folder cannot be replaced by a file
  Configure([](TConfigDlg& d) {
    d.includeitem->UserType("spam.example");
    d.Button8->UserClick();
    d.OK->UserClick();
  });
  // Asserted because the next line uses the first warning's text, which must also stand in the log
  // behind "Error: ".
  ASSERT_EQ(headless.Texts(Kind::Warning).size(), 1u) << "the user learns that saving failed";
  EXPECT_TRUE(log.Has(1, "Error: " + headless.Texts(Kind::Warning)[0]));
}

}  // namespace
