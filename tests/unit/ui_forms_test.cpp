// The form layer without windows: the events the dialogs rely on, number
// bounds, list selections, pages and focus, keys, and translation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_TestSupport.h"
#include "ui/Forms.h"
#include "tests/testlib/HeadlessForms.h"

namespace {

using namespace platform::forms;

// A small form with one control of each kind on two pages.
struct TestForm : Form {
  // The handlers are assigned after all controls exist, so nothing the setup does reaches the log
  // and each test starts with an empty one. They capture this, so a TestForm has to stay where it
  // was built: a copy's controls would still log into the first form.
  TestForm() : Form("TestForm", 300, 200) {
    pages = &Make<PageControl>(*this, "Pages", Bounds{0, 0, 300, 160});
    // The leading blank belongs to the caption. The translation test expects " First" back with
    // the blank in place.
    first = &MakeSheet(*pages, "First", " First");
    second = &MakeSheet(*pages, "Second", "Second");
    label = &Make<Label>(*first, "Label", Bounds{8, 8, 100, 13}, "A label", false);
    check = &Make<CheckBox>(*first, "Check", Bounds{8, 24, 100, 17}, "Check");
    field = &Make<Edit>(*first, "Field", Bounds{8, 44, 100, 21});
    list = &Make<ListBox>(*first, "List", Bounds{8, 70, 100, 60});
    // 5 and 1440 are the lower and upper bound that NumbersKeepTheirBounds relies on. Changing
    // them here changes the expected values there.
    number = &Make<NumberEdit>(*second, "Number", Bounds{8, 8, 60, 21}, 5, 1440, 60);
    radioA = &Make<RadioButton>(*second, "RadioA", Bounds{8, 34, 100, 17}, "A");
    radioB = &Make<RadioButton>(*second, "RadioB", Bounds{8, 54, 100, 17}, "B");
    ok = &Make<Button>(*this, "OK", Bounds{130, 170, 75, 25}, "OK", ModalResult::Ok);
    ok->SetDefault(true);
    cancel = &Make<Button>(*this, "Cancel", Bounds{215, 170, 75, 25}, "Cancel", ModalResult::Cancel);
    cancel->SetCancel(true);
    // Checked() is read when the event runs, so the entry shows the state after the change: "check
    // 1" for a box just ticked, "check 0" for one just cleared.
    check->OnClick = [this] { log.push_back("check " + std::to_string(check->Checked())); };
    field->OnChange = [this] { log.push_back("change " + field->Text()); };
    list->OnClick = [this] { log.push_back("select " + std::to_string(list->ItemIndex())); };
    radioA->OnClick = [this] { log.push_back("radio A"); };
    radioB->OnClick = [this] { log.push_back("radio B"); };
    first->OnEnter = [this] { log.push_back("enter first"); };
    second->OnEnter = [this] { log.push_back("enter second"); };
    // Cancel gets no handler, so pressing it leaves no log entry and shows only in the result of
    // ShowModal.
    ok->OnClick = [this] { log.push_back("ok"); };
  }
  PageControl* pages;
  TabSheet *first, *second;
  Label* label;
  CheckBox* check;
  Edit* field;
  ListBox* list;
  NumberEdit* number;
  RadioButton *radioA, *radioB;
  Button *ok, *cancel;
  std::vector<std::string> log;
};

TEST(Forms, CheckBoxRunsItsClickWhenItsStateChangesByProgramOrUser) {
  TestForm f;
  // A new box is unchecked, so this sets the state it already has. The third call repeats true in
  // the same way, and neither adds an entry.
  f.check->SetChecked(false);  // no change, no click
  f.check->SetChecked(true);
  f.check->SetChecked(true);
  // A user's click first moves the focus into the page and then flips the box. That is why "enter
  // first" stands before "check 0", while the change by program logged no enter at all.
  f.check->UserClick();
  EXPECT_EQ(f.log, (std::vector<std::string>{"check 1", "enter first", "check 0"}));
  // The box is unchecked at this point, so a click that got through would turn it on and the check
  // below would see it.
  f.check->SetEnabled(false);
  f.check->UserClick();
  EXPECT_FALSE(f.check->Checked()) << "a disabled box does not react";
}

TEST(Forms, EditRunsOnChangeForEveryNewTextAndKeepsTypingWithinItsLength) {
  TestForm f;
  f.field->SetText("a");
  // The same text again is no change and runs no event: the log holds "change a" once.
  f.field->SetText("a");
  f.field->SetMaxLength(1);
  // Typing replaces the "a" and is cut to the length of 1, so "xyz" leaves "x". The three
  // characters cause a single change event.
  f.field->UserType("xyz");
  EXPECT_EQ(f.field->Text(), "x");
  // The length limits typing only. A text set by program is kept whole even though the maximum is
  // still 1.
  f.field->SetText("longer by program");
  EXPECT_EQ(f.field->Text(), "longer by program");
  EXPECT_EQ(f.log, (std::vector<std::string>{"change a", "enter first", "change x", "change longer by program"}));
}

TEST(Forms, ListSelectionRunsOnClickOnlyForTheUser) {
  TestForm f;
  for (const char* s : {"a", "b", "c"}) f.list->Add(s);
  // Selecting by program is silent, unlike SetChecked on a box or a radio button, which runs
  // OnClick.
  f.list->SetItemIndex(1);
  EXPECT_TRUE(f.log.empty());
  f.list->UserSelect(2);
  EXPECT_EQ(f.list->ItemIndex(), 2);
  // With three entries the valid indexes are 0 to 2. Index 7 leaves the selection on 2 and adds no
  // second "select" entry.
  f.list->UserSelect(7);  // out of range: nothing
  EXPECT_EQ(f.log, (std::vector<std::string>{"enter first", "select 2"}));
  // By program an index out of range clears the selection to -1, where the user's selection of 7
  // above left the old one standing.
  f.list->SetItemIndex(5);
  EXPECT_EQ(f.list->ItemIndex(), -1);
}

TEST(Forms, DeletingKeepsTheSelectionOnTheSameEntryOrClearsIt) {
  TestForm f;
  for (const char* s : {"a", "b", "c"}) f.list->Add(s);
  f.list->SetItemIndex(2);
  // Removing an entry before the selected one moves the index down with it: c was at 2 and is now
  // at 1.
  f.list->Delete(0);
  EXPECT_EQ(f.list->ItemIndex(), 1) << "still on c";
  f.list->Delete(1);
  EXPECT_EQ(f.list->ItemIndex(), -1) << "the selected entry is gone";
  // Only b is left after the two deletions, so index 0 is the whole list and its text is replaced
  // in place.
  f.list->SetItem(0, "B");
  EXPECT_EQ(f.list->Items(), std::vector<std::string>{"B"});
  // Unlike the selection calls, Delete does not ignore a bad index: 3 in a list of one entry
  // throws.
  EXPECT_THROW(f.list->Delete(3), std::out_of_range);
}

TEST(Forms, NumbersKeepTheirBounds) {
  // Blanks around the number and a plus sign are accepted. A number outside the bounds goes to the
  // nearer one, so 4 gives 5 and 99999 gives 1440. Text that is not wholly a decimal number gives
  // the lower bound, and so does one too large for int32_t: 2147483648 is one past its maximum and
  // yields 5, not 1440.
  struct Case {
    std::string text;
    int32_t value;
  } cases[] = {{"60", 60},    {"4", 5},          {"1440", 1440}, {"99999", 1440},       {"", 5},
               {"abc", 5},    {" 30 ", 30},      {"-7", 5},      {"99999999999999", 5}, {"12x", 5},
               {"+100", 100}, {"2147483648", 5}, {"0x10", 5}};
  TestForm f;
  for (const auto& c : cases) {
    f.number->SetText(c.text);
    // The value is checked before the field is left, so Value() has to keep the bounds while the
    // text is still being edited. Leaving then writes the bounded number back as text: " 30 "
    // becomes "30".
    EXPECT_EQ(f.number->Value(), c.value) << "'" << c.text << "'";
    f.number->UserLeave();
    EXPECT_EQ(f.number->Text(), std::to_string(c.value)) << "'" << c.text << "' after leaving";
  }
  // A value set by program is bounded at once and needs no leaving: 0 shows as "5".
  f.number->SetValue(0);
  EXPECT_EQ(f.number->Text(), "5");
  f.number->SetValue(1440);
  // A step up at the upper bound is lost, not remembered: the step down that follows starts from
  // 1440 and gives 1439.
  f.number->UserStep(+1);
  EXPECT_EQ(f.number->Value(), 1440);
  f.number->UserStep(-1);
  EXPECT_EQ(f.number->Value(), 1439);
}

TEST(Forms, RadioButtonsOfOneParentExcludeEachOther) {
  TestForm f;
  f.radioA->SetChecked(true);
  // The click checks B and clears A. A logs nothing for being cleared, so each change of the
  // choice runs one handler, that of the button now checked.
  f.radioB->UserClick();
  EXPECT_FALSE(f.radioA->Checked());
  EXPECT_TRUE(f.radioB->Checked());
  f.radioB->UserClick();  // already checked: no second click
  EXPECT_EQ(f.log, (std::vector<std::string>{"radio A", "enter second", "radio B"}));
}

TEST(Forms, PagesRunOnEnterWhenTheFocusMovesIntoThem) {
  TestForm f;
  f.field->UserFocus();
  f.list->UserFocus();  // within the same page: no second enter
  // The page change alone makes the controls of the first page count as not shown. Together with
  // the focus on the number field it logs "enter second" once, not twice.
  f.pages->UserSelectTab(1);
  EXPECT_EQ(f.pages->ActivePage(), f.second);
  EXPECT_FALSE(f.field->OnShownPage());
  f.number->UserFocus();
  // OK sits on the form itself, outside both pages, so focusing it adds no entry. Returning to the
  // first page afterwards counts as a new enter.
  f.ok->UserFocus();
  f.pages->UserSelectTab(0);
  f.check->UserFocus();
  EXPECT_EQ(f.log, (std::vector<std::string>{"enter first", "enter second", "enter first"}));
}

TEST(Forms, EnterAndEscapePressTheDefaultAndCancelButtons) {
  // Declared before the form, so it is destroyed after it and is there for the form's whole life.
  testlib::HeadlessForms headless;
  TestForm f;
  // The script plays the user while ShowModal runs. It stays set for later calls until it is
  // replaced, so each case below assigns its own.
  headless.script = [](Form& form) { form.UserPressEnter(); };
  EXPECT_EQ(f.ShowModal(), ModalResult::Ok);
  EXPECT_EQ(f.log.back(), "ok");
  headless.script = [](Form& form) { form.UserPressEscape(); };
  EXPECT_EQ(f.ShowModal(), ModalResult::Cancel);
  headless.script = [](Form& form) { form.UserCloseBox(); };
  EXPECT_EQ(f.ShowModal(), ModalResult::Cancel);
  headless.script = nullptr;
  EXPECT_EQ(f.ShowModal(), ModalResult::Cancel) << "a form nobody closes ends with Cancel";
  // With OK disabled, Enter closes nothing, so the form ends as one that nobody closes.
  f.ok->SetEnabled(false);
  headless.script = [](Form& form) { form.UserPressEnter(); };
  EXPECT_EQ(f.ShowModal(), ModalResult::Cancel) << "a disabled default button is not pressed";
  // The same form is shown five times, and each showing is recorded separately.
  EXPECT_EQ(headless.formsShown.size(), 5u);
}

TEST(Forms, ShowModalRunsActivateThenTheUserThenClose) {
  testlib::HeadlessForms headless;
  TestForm f;
  f.OnActivate = [&] { f.log.push_back("activate"); };
  f.OnClose = [&] { f.log.push_back("close"); };
  // These checks run inside ShowModal, the only time the form is on the list of shown forms. After
  // the call the same two facts are checked the other way round.
  headless.script = [&](Form& form) {
    EXPECT_TRUE(form.Showing());
    EXPECT_EQ(ShownForms().back(), &form);
    f.ok->UserClick();
  };
  EXPECT_EQ(f.ShowModal(), ModalResult::Ok);
  EXPECT_EQ(f.log, (std::vector<std::string>{"activate", "ok", "close"}));
  EXPECT_FALSE(f.Showing());
  EXPECT_TRUE(ShownForms().empty());
}

TEST(Forms, MessageDialogsAreRecordedAndConfirmationsAnsweredInOrder) {
  testlib::HeadlessForms headless;
  // One answer for two confirmations: the first takes Yes, the second finds none left, gets No and
  // is counted as unanswered. The warning returns Ok and does not add to that count.
  headless.answers = {ModalResult::Yes};
  EXPECT_EQ(MessageDlg(DialogKind::Confirmation, "Sure?"), ModalResult::Yes);
  EXPECT_EQ(MessageDlg(DialogKind::Confirmation, "Again?"), ModalResult::No);
  EXPECT_EQ(MessageDlg(DialogKind::Warning, "Careful"), ModalResult::Ok);
  ShowMessageBox("Text", "Note");
  // The message box is recorded along with the three dialogs. An assertion, because the lines
  // below index up to entry 3.
  ASSERT_EQ(headless.messages.size(), 4u);
  EXPECT_EQ(headless.messages[0].caption, "Confirm");
  EXPECT_EQ(headless.messages[2].caption, "Warning");
  EXPECT_EQ(headless.messages[3].caption, "Note");
  EXPECT_EQ(headless.unansweredConfirmations, 1);
}

TEST(Forms, WithoutWindowsNothingIsShownAndNothingConfirmed) {
  // No backend installed: on POSIX the one that shows nothing.
  if (NativeBackend() != nullptr) GTEST_SKIP() << "this platform has windows";
  // No HeadlessForms object here: the form and the confirmation must end by themselves, with the
  // answers that do nothing.
  TestForm f;
  EXPECT_EQ(f.ShowModal(), ModalResult::Cancel);
  EXPECT_EQ(MessageDlg(DialogKind::Confirmation, "Delete?"), ModalResult::No);
}

class FormTranslation : public frametest::FrameTest {};

TEST_F(FormTranslation, EveryCaptionAndHintGoesThroughTheHost) {
  // The brackets mark what went through the host: a caption without them was never sent or its
  // answer was not used.
  host.answer = [](const frametest::HostCall& c) { return "[" + c.source + "]"; };
  TestForm f;
  f.ok->SetHint(" Close ");
  f.field->SetText("user data");
  f.list->Add("bl.example.org");
  ui::TranslateForm(f, 0);
  EXPECT_EQ(f.label->Caption(), "[A label]");
  EXPECT_EQ(f.check->Caption(), "[Check]");
  EXPECT_EQ(f.radioA->Caption(), "[A]");
  EXPECT_EQ(f.ok->Caption(), "[OK]");
  // The blanks of the hint reach the host untrimmed and come back inside the brackets.
  EXPECT_EQ(f.ok->Hint(), "[ Close ]");
  EXPECT_EQ(f.field->Text(), "user data") << "fields hold the user's data";
  EXPECT_EQ(f.list->Items()[0], "bl.example.org");
  EXPECT_EQ(f.first->Caption(), " First") << "without a window the sheet keeps its text";
  EXPECT_EQ(host.CallsOf(torvane::SERV_TRANSLATEWINDOW).size(), 1u);

  // A fresh form, since the captions of the first already carry brackets. The flag for check boxes
  // covers radio buttons too, while the label is still translated.
  TestForm g;
  ui::TranslateForm(g, frame::kSkipCheckBoxes | frame::kSkipButtons);
  EXPECT_EQ(g.check->Caption(), "Check");
  EXPECT_EQ(g.radioA->Caption(), "A");
  EXPECT_EQ(g.ok->Caption(), "OK");
  EXPECT_EQ(g.label->Caption(), "[A label]");
}

}  // namespace
