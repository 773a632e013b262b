// The configuration and statistics dialogs as real windows: Sconce.dll is
// loaded from a plugins folder, ConfigFunc runs on a second thread, and this
// thread finds the windows, types, clicks and answers message boxes with
// window messages, then checks the files the filter wrote. Screenshots of
// every page go to <build>/screenshots.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/testlib/TestPaths.h"
#include "tests/wine/ui_WineSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace uiwine;

// Each test gets its own folder tree with a copy of the DLL, so the settings files it seeds and
// reads back are not shared. The dialog lives on thread_, and the test thread reaches it through
// window messages and handles only. The end of thread_ is the sign that ConfigFunc has returned.
class WineDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    plugins_ = dir_.File("plugins");
    fs::create_directory(plugins_);
    fs::copy_file(BuildFile("plugins/Sconce.dll"), Plugin("Sconce.dll"));
    // The help page goes beside the plugins folder, not into it; the first test expects the Help
    // button to be enabled because of it.
    fs::create_directories(dir_.File("help") + "\\en");
    fs::copy_file(BuildFile("help/en/sconce-help.htm"), dir_.File("help") + "\\en\\sconce-help.htm");
    // Kept in the build folder rather than in dir_, apart from the test's temporary files.
    screenshots_ = BuildFile("screenshots");
    fs::create_directories(screenshots_);
  }
  void TearDown() override {
    if (thread_) {
      // The thread runs code of the DLL, so its end is awaited before the library is released. A
      // test that stopped early with its dialog open fails here after 30 seconds.
      if (WaitForSingleObject(thread_, 30000) != WAIT_OBJECT_0) ADD_FAILURE() << "the dialog did not close";
      CloseHandle(thread_);
    }
    if (module_) FreeLibrary(module_);
  }
  std::string Plugin(const std::string& name) const { return plugins_ + "\\" + name; }

  // Loads the plug-in and opens its configuration on a second thread.
  HWND OpenConfiguration() {
    module_ = LoadLibraryA(Plugin("Sconce.dll").c_str());
    if (!module_) return nullptr;
    using GetInfo = const unsigned char*(__cdecl*)();
    auto getInfo =
        reinterpret_cast<GetInfo>(reinterpret_cast<void*>(GetProcAddress(module_, "GetSpamCheckPluginInfo")));
    if (!getInfo) return nullptr;
    const unsigned char* info = getInfo();
    // The function's address is taken from byte 256 of the plug-in's info record. Copying the
    // bytes needs neither a matching struct nor an aligned address.
    std::memcpy(&configFunc_, info + 256, sizeof configFunc_);
    // configFunc_ is set before the thread starts, because the thread reads it at once. threadId_
    // is filled in by the time the call returns, and the search for the window depends on it.
    thread_ = CreateThread(nullptr, 0, &WineDialog::RunConfigure, this, 0, &threadId_);
    return WaitForWindow(threadId_, "Ravelin");
  }

  static DWORD WINAPI RunConfigure(LPVOID self) {
    // Returns once the configuration is closed, which ends the thread; the tests wait for that
    // before they read the files.
    static_cast<WineDialog*>(self)->configFunc_(0);
    return 0;
  }
  // Clicks a tab the way the mouse does.
  void ClickTab(HWND tabs, int index) {
    // The rectangle can be filled in through a plain pointer because both threads share one
    // process. The click goes to its middle: a tab from 10 to 70 is hit at 40. Setting the
    // selection by message instead would not notify the parent, and the page would not change.
    RECT r{};
    SendMessageA(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageA(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(tabs, WM_LBUTTONUP, 0, at);
    Sync(tabs);
  }
  // Selects a list entry as the user does (the list tells its parent).
  static void SelectEntry(HWND list, int index) {
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the notification follows by hand, with the control
    // id and the code in one parameter and the list's handle in the other.
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageA(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
  }
  static void Type(HWND field, const std::string& text) {
    // Replaces the whole text. The call returns only after the dialog's thread has handled it, so
    // a check may follow directly.
    SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  static std::vector<std::string> Entries(HWND list) {
    std::vector<std::string> out;
    const int n = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      // LB_GETTEXT is not told the buffer's size, so entries in these tests must stay below 512
      // characters.
      char buffer[512] = {0};
      SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
      out.push_back(buffer);
    }
    return out;
  }
  // Clicks a button whose click shows a message box, and reads that box.
  MessageBoxSeen ClickForMessage(HWND button) {
    // Posted, not sent: a sent click would return only after the box closed, and this is the
    // thread that has to close it.
    PostMessageA(button, BM_CLICK, 0, 0);
    return WaitForMessageBox(threadId_);
  }
  HWND Focused() const {
    // GetFocus would report the calling thread's focus only, so the dialog's thread is asked by
    // id. If the query fails, the zeroed struct gives a null window.
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    GetGUIThreadInfo(threadId_, &gui);
    return gui.hwndFocus;
  }
  void Shot(HWND window, const std::string& name) {
    EXPECT_TRUE(Screenshot(window, screenshots_ + "\\" + name + ".png")) << name;
  }
  std::vector<std::string> Layout(HWND window) {
    std::vector<std::string> problems;
    CheckLayout(window, problems);
    return problems;
  }

  testlib::TempDir dir_;
  std::string plugins_;
  std::string screenshots_;
  HMODULE module_ = nullptr;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  void(__cdecl* configFunc_)(intptr_t) = nullptr;
};

// One long session in which later steps rely on earlier ones: entries added or enabled on one page
// are expected in the lists and files afterwards. The files are compared only after Enter has
// closed the dialog.
TEST_F(WineDialog, EditsTestsAndSavesThroughTheRealExport) {
  // The one IP blacklist starts disabled, so that the connection test further down has something
  // to enable.
  WriteText(Plugin("Sconce.ini"),
            "[Main]\r\nSaveStats=1\r\nTimeoutInterval=2000\r\n[MailDNS]\r\nMailDNS0=bl.ravelin.test (DISABLED)\r\n"
            "[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\n");
  WriteText(Plugin("Sconce-IP-exclude.txt"), "127.0.0.1\r\n");
  WriteText(Plugin("Sconce.stats"),
            "[DNSstats]\r\nbl.ravelin.test=0000000042\r\nbl2.ravelin.test=0000000007\r\n"
            "[Domainstats]\r\ndbl.ravelin.test=0000000003\r\n");
  // 1025 bytes are just over 1024, and the label is expected to say 1K, not 2K.
  WriteText(Plugin("Sconce2.log"), std::string(1025, 'x'));
  const std::string dns = testlib::TestDnsServer();

  HWND dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr) << "the dialog did not open";
  auto c = Controls(dialog);
  // Names are checked first because operator[] on the map would quietly add a null window for a
  // missing one.
  for (const char* name : {"PageControl1", "TabSheet0", "DNS", "DNSitem", "ButtonAddLanguage", "Button4", "OK",
                           "Cancel", "ButtonHelp", "PrimaryDNS", "TimeoutInterval", "Logsizelabel", "Button6"})
    ASSERT_TRUE(c.count(name)) << name;
  HWND tabs = c["PageControl1"];
  EXPECT_EQ(static_cast<int>(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0)), 6);
  EXPECT_EQ(Entries(c["DNS"]), std::vector<std::string>{"bl.ravelin.test (DISABLED)"});
  EXPECT_EQ(WindowText(c["Logsizelabel"]), "( Current log size: 1K bytes )");
  EXPECT_TRUE(IsWindowEnabled(c["ButtonHelp"])) << "the help page is installed beside the plugins folder";
  EXPECT_FALSE(IsWindowEnabled(c["ButtonAddLanguage"]));

  // The hints are tooltips of the dialog.
  std::vector<std::string> hints;
  HWND tip = nullptr;
  // Tooltips are top-level windows owned by the dialog, so Controls() does not find them. Passing
  // the last one found continues the search after it, and the owner check skips tooltips of other
  // windows.
  while ((tip = FindWindowExA(nullptr, tip, TOOLTIPS_CLASSA, nullptr)) != nullptr) {
    if (GetWindow(tip, GW_OWNER) != dialog) continue;
    const int tools = static_cast<int>(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0));
    for (int i = 0; i < tools; ++i) {
      char text[256] = {0};
      TOOLINFOA tool{};
      // This size leaves out the struct's reserved last field; older common controls reject the
      // full size.
      tool.cbSize = TTTOOLINFOA_V2_SIZE;
      tool.lpszText = text;
      // Only with TTF_IDISHWND is uId a window handle that can be turned into a control name.
      if (SendMessageA(tip, TTM_ENUMTOOLSA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&tool)) &&
          tool.uFlags & TTF_IDISHWND)
        hints.push_back(ControlName(reinterpret_cast<HWND>(tool.uId)) + ":" + text);
    }
  }
  // The blanks after the colon and at the end belong to the hint texts themselves.
  for (const char* hint : {"ButtonAddLanguage: Add server ", "ButtonRemoveLanguage: Remove server ",
                           "Button4: Test connectivity to selected server ", "Button9: Remove server "})
    EXPECT_NE(std::find(hints.begin(), hints.end(), hint), hints.end()) << hint;
  EXPECT_EQ(hints.size(), 10u) << "the ten buttons with hints";

  // Every page: the texts, nothing overlapping or cut off, a screenshot.
  const char* pages[] = {"TabSheet0", "TabSheet1", "TabSheet4", "TabSheet5", "TabSheet2", "TabSheet3"};
  const char* captions[] = {" IP Address Blacklists", "URL Blacklists", "URL Exceptions",
                            "IP Exceptions",          "Options",        "Help / About"};
  for (int i = 0; i < 6; ++i) {
    ClickTab(tabs, i);
    // The handles were collected before any tab was clicked; that works because hidden child
    // windows are enumerated too.
    EXPECT_TRUE(IsWindowVisible(c[pages[i]])) << pages[i];
    char text[64] = {0};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(tabs, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::string(text), captions[i]);
    // The layout check skips invisible controls, so each page has to be checked while it is shown.
    EXPECT_EQ(Layout(c[pages[i]]), std::vector<std::string>{}) << pages[i];
    Shot(dialog, "config-page" + std::to_string(i + 1));
  }
  EXPECT_EQ(Layout(dialog), std::vector<std::string>{});

  // Tab walks the controls of the shown page in order.
  ClickTab(tabs, 0);
  // Moves the focus by message, since SetFocus does not work on another thread's window. TRUE says
  // that the first parameter is a window handle.
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c["UseMailDNS"]), TRUE);
  std::vector<std::string> order{ControlName(Focused())};
  for (int i = 0; i < 6; ++i) {
    HWND before = Focused();
    // Posted so that the key passes through the dialog's message loop, where Tab becomes a change
    // of focus; a sent message would go straight to the control.
    PostMessageA(before, WM_KEYDOWN, VK_TAB, 0);
    for (int waited = 0; waited < 5000 && Focused() == before; waited += 10) Sleep(10);
    order.push_back(ControlName(Focused()));
  }
  // Six presses lead back to the start, so the whole cycle is covered. ButtonAddLanguage is
  // missing from it because it is disabled while its field is empty.
  EXPECT_EQ(order,
            (std::vector<std::string>{"UseMailDNS", "DNS", "DNSitem", "OK", "Cancel", "ButtonHelp", "UseMailDNS"}));

  // Page 1: a duplicate in other letter case, then a new server.
  Type(c["DNSitem"], "BL.RAVELIN.TEST (disabled)");
  // The button is enabled although the text differs from an entry only in letter case: duplicates
  // are refused at the click, not while typing.
  EXPECT_TRUE(IsWindowEnabled(c["ButtonAddLanguage"]));
  Type(c["DNSitem"], "bl2.ravelin.test");
  // A successful add shows no box, so the click can be sent and is finished when the call returns.
  SendMessageA(c["ButtonAddLanguage"], BM_CLICK, 0, 0);
  Sync(dialog);
  EXPECT_EQ(Entries(c["DNS"]), (std::vector<std::string>{"bl.ravelin.test (DISABLED)", "bl2.ravelin.test"}));
  EXPECT_EQ(WindowText(c["DNSitem"]), "");
  Type(c["DNSitem"], "BL2.Ravelin.Test");
  MessageBoxSeen note = ClickForMessage(c["ButtonAddLanguage"]);
  EXPECT_EQ(note.title, "Note");
  // The comparison ignores case, but the message quotes the text as typed.
  EXPECT_EQ(note.text, "Server \"BL2.Ravelin.Test\" already in list.");
  Answer(note, IDOK);

  // Page 5: the test DNS server, then page 1: the disabled server answers.
  ClickTab(tabs, 4);
  // The seeded settings name no PrimaryDNS; the connection test below runs before anything is
  // saved.
  Type(c["PrimaryDNS"], dns);
  Type(c["TimeoutInterval"], "999999");
  // Setting the text does not move the focus, so the notice that the field was left is sent by
  // hand. That is what brings 999999 down to 90000.
  SendMessageA(GetParent(c["TimeoutInterval"]), WM_COMMAND,
               MAKEWPARAM(GetDlgCtrlID(c["TimeoutInterval"]), EN_KILLFOCUS),
               reinterpret_cast<LPARAM>(c["TimeoutInterval"]));
  EXPECT_EQ(WindowText(c["TimeoutInterval"]), "90000") << "the number keeps its bounds";
  Type(c["TimeoutInterval"], "3000");
  // Each click toggles a box that the seeded settings do not mention; both must be saved as 1.
  SendMessageA(c["cachequeries"], BM_CLICK, 0, 0);
  SendMessageA(c["AutoPerf"], BM_CLICK, 0, 0);
  ClickTab(tabs, 0);
  SelectEntry(c["DNS"], 0);
  EXPECT_EQ(WindowText(c["DNSitem"]), "bl.ravelin.test (DISABLED)");
  EXPECT_TRUE(IsWindowEnabled(c["Button4"]));
  MessageBoxSeen tested = ClickForMessage(c["Button4"]);
  EXPECT_EQ(tested.title, "Information");
  EXPECT_EQ(tested.text, "Server connection successful.");
  Answer(tested, IDOK);
  // The successful test has removed the "(DISABLED)" mark from the first entry and left the second
  // as it was.
  EXPECT_EQ(Entries(c["DNS"]), (std::vector<std::string>{"bl.ravelin.test", "bl2.ravelin.test"}));

  // Page 4: an IP exception, trimmed; an invalid one refused.
  ClickTab(tabs, 3);
  // Three numbers are accepted as an address, and the blanks around them are dropped.
  Type(c["ipaddr"], " 10.0.0 ");
  SendMessageA(c["Button12"], BM_CLICK, 0, 0);
  Sync(dialog);
  Type(c["ipaddr"], "10.0.0.x");
  MessageBoxSeen invalid = ClickForMessage(c["Button12"]);
  EXPECT_EQ(invalid.text, "Not a valid IP address");
  Answer(invalid, IDOK);
  // The first entry comes from the seeded exclusion file; the refused text was not added.
  EXPECT_EQ(Entries(c["excludeservers"]), (std::vector<std::string>{"127.0.0.1", "10.0.0"}));

  // The statistics dialog, over the configuration dialog.
  ClickTab(tabs, 4);
  // Posted, as the click may not return while the statistics are open. They appear on the same
  // thread, so the search uses the same id.
  PostMessageA(c["Button6"], BM_CLICK, 0, 0);
  HWND stats = WaitForWindow(threadId_, "Statistics");
  ASSERT_NE(stats, nullptr);
  // A map of its own, because both dialogs have a control named "DNS".
  auto s = Controls(stats);
  ASSERT_TRUE(s.count("DNS") && s.count("URLs") && s.count("Button1"));
  char cell[64] = {0};
  LVITEMA item{};
  item.iSubItem = 0;
  item.pszText = cell;
  item.cchTextMax = sizeof cell;
  EXPECT_EQ(SendMessageA(s["DNS"], LVM_GETITEMCOUNT, 0, 0), 2);
  SendMessageA(s["DNS"], LVM_GETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&item));
  // The file's 0000000042 is shown without its leading zeros.
  EXPECT_EQ(std::string(cell), "42");
  // Column 1 holds the server name; the row is passed in the message itself. The leading blank is
  // part of the shown text.
  item.iSubItem = 1;
  SendMessageA(s["DNS"], LVM_GETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::string(cell), " bl2.ravelin.test");
  EXPECT_EQ(Layout(stats), std::vector<std::string>{});
  Shot(stats, "statistics");
  SendMessageA(s["Button1"], BM_CLICK, 0, 0);
  for (int waited = 0; waited < 10000 && IsWindow(stats); waited += 20) Sleep(20);
  EXPECT_FALSE(IsWindow(stats));

  // Enter presses OK.
  ClickTab(tabs, 0);
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c["DNSitem"]), TRUE);
  PostMessageA(c["DNSitem"], WM_KEYDOWN, VK_RETURN, 0);
  // Once the thread has ended, ConfigFunc has returned and the files can be read without racing
  // against it.
  ASSERT_EQ(WaitForSingleObject(thread_, 20000), WAIT_OBJECT_0) << "Enter closed the dialog";

  const std::string ini = ReadText(Plugin("Sconce.ini"));
  // Both edits at once: the first server lost its mark through the connection test, and the
  // second, added by hand, got the next number.
  EXPECT_NE(ini.find("MailDNS0=bl.ravelin.test\r\nMailDNS1=bl2.ravelin.test\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("PrimaryDNS=" + dns + "\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("TimeoutInterval=3000\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("CacheBlacklistQueries=1\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("AutoPerf=1\r\n"), std::string::npos) << ini;
  EXPECT_EQ(ReadText(Plugin("Sconce-IP-exclude.txt")), "127.0.0.1\r\n10.0.0\r\n");
  const std::string statsFile = ReadText(Plugin("Sconce.stats"));
  // The count is still there in its padded ten-digit form, so saving the settings did not lose the
  // statistics.
  EXPECT_NE(statsFile.find("bl2.ravelin.test=0000000007"), std::string::npos) << statsFile;
}

TEST_F(WineDialog, EscapeCancelsAndKeepsTheFiles) {
  WriteText(Plugin("Sconce.ini"), "[Main]\r\nSpamProb=70\r\n");
  const std::string before = ReadText(Plugin("Sconce.ini"));
  HWND dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  auto c = Controls(dialog);
  ClickTab(c["PageControl1"], 4);
  Type(c["SpamProb"], "20");
  // Shows that the edit reached the field; otherwise an unchanged file would prove nothing about
  // Esc.
  EXPECT_EQ(WindowText(c["SpamProb"]), "20");
  PostMessageA(c["SpamProb"], WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_EQ(WaitForSingleObject(thread_, 20000), WAIT_OBJECT_0) << "Esc closed the dialog";
  // The whole text is compared, so adding default settings to the file would fail too.
  EXPECT_EQ(ReadText(Plugin("Sconce.ini")), before);
}

// Entries with answer rules on pages 1 and 2: shown as stored, a bad rule
// refused with its reason, a good one added; screenshots of both pages.
TEST_F(WineDialog, AnswerRulesOnTheBlacklistPages) {
  WriteText(Plugin("Sconce.ini"),
            "[Main]\r\n[MailDNS]\r\nMailDNS0=zen.ravelin.test=127.0.0.[2..9]\r\n"
            "MailDNS1=zen.ravelin.test=127.0.0.[10;11] first-relay\r\nMailDNS2=bl.ravelin.test (DISABLED)\r\n"
            "[DomainDNS]\r\nDomainDNS0=uri.ravelin.test&0x04\r\nDomainDNS1=dbl.ravelin.test=127.0.1.[2..99]\r\n");
  HWND dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  auto c = Controls(dialog);
  // Two entries share the zone zen.ravelin.test and differ in their rules, and both must stay in
  // the list.
  EXPECT_EQ(Entries(c["DNS"]), (std::vector<std::string>{"zen.ravelin.test=127.0.0.[2..9]",
                                                         "zen.ravelin.test=127.0.0.[10;11] first-relay",
                                                         "bl.ravelin.test (DISABLED)"}));
  // The closing bracket is missing, which the refusal below has to name as its reason.
  Type(c["DNSitem"], "combo.ravelin.test=127.0.0.[2;4");
  MessageBoxSeen bad = ClickForMessage(c["ButtonAddLanguage"]);
  EXPECT_EQ(bad.title, "Note");
  EXPECT_EQ(bad.text, "\"combo.ravelin.test=127.0.0.[2;4\" is no blacklist entry: the list opened by \"[\" is not "
                      "closed by \"]\"");
  Answer(bad, IDOK);
  EXPECT_EQ(WindowText(c["DNSitem"]), "combo.ravelin.test=127.0.0.[2;4") << "the field keeps it for mending";
  Type(c["DNSitem"], "combo.ravelin.test=127.0.0.[2;4]");
  SendMessageA(c["ButtonAddLanguage"], BM_CLICK, 0, 0);
  Sync(dialog);
  EXPECT_EQ(Entries(c["DNS"]).back(), "combo.ravelin.test=127.0.0.[2;4]");
  EXPECT_EQ(Layout(c["TabSheet0"]), std::vector<std::string>{});
  Shot(dialog, "config-page1-rules");
  ClickTab(c["PageControl1"], 1);
  EXPECT_EQ(Entries(c["DomainBox"]),
            (std::vector<std::string>{"uri.ravelin.test&0x04", "dbl.ravelin.test=127.0.1.[2..99]"}));
  Shot(dialog, "config-page2-rules");
  // Posted, as the click closes the dialog; the wait on the thread tells when that is done.
  PostMessageA(c["OK"], BM_CLICK, 0, 0);
  ASSERT_EQ(WaitForSingleObject(thread_, 20000), WAIT_OBJECT_0) << "OK closed the dialog";
  const std::string ini = ReadText(Plugin("Sconce.ini"));
  // The stored entries keep their order, rules and trailing text, and the new one is appended as
  // number 3. The disabled server was never tested here, so it keeps its mark.
  EXPECT_NE(ini.find("MailDNS0=zen.ravelin.test=127.0.0.[2..9]\r\nMailDNS1=zen.ravelin.test=127.0.0.[10;11] "
                     "first-relay\r\nMailDNS2=bl.ravelin.test (DISABLED)\r\nMailDNS3=combo.ravelin.test=127.0.0.[2;4]"
                     "\r\n"),
            std::string::npos)
      << ini;
}

}  // namespace
