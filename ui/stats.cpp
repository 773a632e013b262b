/*
 * Shows how much spam each blacklist server found, in a modal dialog with one grid for IP address
 * lists and one for URL lists. The click handler builds the dialog, reads two sections of the
 * statistics file and fills both grids before anything appears. A count that can't be read throws
 * out of the filling step, and the handler then shows a warning instead of the dialog.
 */
#include "ui/stats.h"

#include <memory>
#include <stdexcept>

#include "engine/AnswerRule.h"
#include "platform/Ascii.h"
#include "support/ErrorText.h"
#include "support/IniFile.h"
#include "support/TextUtils.h"
#include "ui/UnitConfig.h"

namespace ui {

using namespace platform::forms;

TStatDlg* StatDlg = nullptr;

namespace {

constexpr int kCountWidth = 72;
// 72 + 250 = 322 of the grid's 344, which leaves 22 for the scroll bar; change the widths
// together.
constexpr int kNameWidth = 250;  // fills the grid beside its scroll bar

// A count as a whole number: decimal digits with an optional sign (also
// beyond 32 bits), or the plug-in's integer conversion (hexadecimal forms).
bool ReadCount(const std::string& text, long long& value) {
  // Eighteen nines stay below the 64-bit maximum of about 9.22e18, so an accepted count can't
  // overflow.
  constexpr long long kEighteenDigits = 999999999999999999;
  int64_t decimal = 0;
  if (platform::ParseSignedDecimal(support::Trim(text), 18, -kEighteenDigits, kEighteenDigits, decimal)) {
    value = decimal;
    return true;
  }
  if (auto v = support::ToInteger(text)) {
    value = *v;
    return true;
  }
  return false;
}

}  // namespace

TStatDlg::TStatDlg() : Form("StatDlg", 360, 334) {
  Label1 = &Make<Label>(*this, "Label1", Bounds{10, 8, 70, 13}, "Spam found");
  Label2 = &Make<Label>(*this, "Label2", Bounds{10 + kCountWidth, 8, 240, 13}, "IP Address Blacklist Services");
  DNS = &Make<TextGrid>(*this, "DNS", Bounds{8, 24, 344, 160}, 2, 1);
  Label3 = &Make<Label>(*this, "Label3", Bounds{10, 194, 70, 13}, "Spam found");
  Label4 = &Make<Label>(*this, "Label4", Bounds{10 + kCountWidth, 194, 240, 13}, "URL Blacklist Services");
  URLs = &Make<TextGrid>(*this, "URLs", Bounds{8, 210, 344, 84}, 2, 1);
  for (TextGrid* grid : {DNS, URLs}) {
    grid->SetColWidth(0, kCountWidth);
    grid->SetColWidth(1, kNameWidth);
    grid->SetRowHeight(15);
  }
  Button1 = &Make<Button>(*this, "Button1", Bounds{142, 302, 75, 25}, "Close");
  Button1->OnClick = [this] { Button1Click(); };
}

void TStatDlg::Button1Click() { Close(ModalResult::Ok); }

void FillStatsGrid(TextGrid& grid, const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t eq = line.find('=');
    // A line without "=" is taken as a bare count with an empty name; "name=007" gives "007",
    // shown as 7.
    const std::string count = eq == std::string::npos ? line : line.substr(eq + 1);
    const std::string name = eq == std::string::npos ? std::string() : line.substr(0, eq);
    long long value = 0;
    if (!ReadCount(count, value)) throw std::invalid_argument("'" + count + "' is not a valid integer value");
    const int row = static_cast<int>(i);
    grid.SetCell(0, row, std::to_string(value));
    grid.SetCell(1, row, " " + engine::EntryOfStatsKey(name));
    grid.SetRowCount(row + 1);
  }
}

void TConfigDlg::Button6Click() {
  auto dialog = std::make_unique<TStatDlg>();
  StatDlg = dialog.get();
  // Declared after the dialog, so it is destroyed first: StatDlg is null again before the dialog
  // is freed, on the early return as well.
  struct Clear {
    ~Clear() { StatDlg = nullptr; }
  } clear;
  dialog->SetCaption("Statistics");
  try {
    // Read only: nothing here changes the object, so it never writes.
    const support::TLibIniFile stats(PluginFile("Sconce.stats"));
    // A bad count in either section drops the whole dialog, including rows already filled.
    FillStatsGrid(*dialog->DNS, stats.ReadSectionLines("DNSstats"));
    FillStatsGrid(*dialog->URLs, stats.ReadSectionLines("Domainstats"));
  } catch (const std::exception& e) {
    MessageDlg(DialogKind::Warning, support::ErrorText(e));
    return;
  }
  dialog->ShowModal();
}

}  // namespace ui
