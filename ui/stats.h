#pragma once
// The statistics dialog: per blacklist server, the spam it found, as the
// filter last wrote it to "Sconce.stats". It only reads.
#include "ui/Forms.h"

namespace ui {

class TStatDlg : public forms::Form {
 public:
  TStatDlg();

  forms::Label *Label1, *Label2, *Label3, *Label4;
  forms::TextGrid* DNS;    // count, then " " + server name: IP blacklists
  forms::TextGrid* URLs;   // the same for the URL blacklists
  forms::Button* Button1;  // "Close"

  void Button1Click();
};

// The open statistics dialog, or null.
extern TStatDlg* StatDlg;

// Fills a grid from the lines of one statistics section ("name=count", in
// file order): row i gets the count without leading zeros and the name after
// a blank. Throws std::invalid_argument with the conversion message when a
// count is not a number.
void FillStatsGrid(forms::TextGrid& grid, const std::vector<std::string>& lines);

}  // namespace ui
