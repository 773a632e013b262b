// Form translation over the abstract form interface, with a fake form.
#include <gtest/gtest.h>

#include "frame/FormTranslation.h"
#include "frame_TestSupport.h"

namespace {

using frame::ControlKind;
using frametest::FrameTest;
using frametest::HostCall;

// Runs the frame's form translation against a form held in memory and checks what its controls
// hold afterwards. The fake form hands out its controls by index, the translator reads and
// rewrites them through the abstract interface, and the texts it sends out are answered by the
// fake host's answer function. The fields are public, so a test sets the start state and reads the
// outcome directly. Setting the items drops the selection, so the index checks pass only if the
// translator reads the index beforehand and sets it again afterwards.
class FakeControl : public frame::TranslatableControl {
 public:
  FakeControl(ControlKind kind, std::string caption, std::string hint = std::string(), bool isControl = true)
      : kind_(kind), caption(std::move(caption)), hint(std::move(hint)), isControl_(isControl) {}
  ControlKind Kind() const override { return kind_; }
  bool IsControl() const override { return isControl_; }
  std::string Hint() const override { return hint; }
  void SetHint(const std::string& text) override { hint = text; }
  std::string Caption() const override { return caption; }
  void SetCaption(const std::string& text) override { caption = text; }
  void TextChanged() override { ++textChanged; }
  std::vector<std::string> Items() const override { return items; }
  void SetItems(const std::vector<std::string>& lines) override {
    items = lines;
    index = -1;  // as a real combo box loses its selection
  }
  int ItemIndex() const override { return index; }
  void SetItemIndex(int i) override { index = i; }

  ControlKind kind_;
  std::string caption, hint;
  bool isControl_;
  // Counts the notifications, the one trace a translated tab sheet leaves here, as its caption
  // stays the same.
  int textChanged = 0;
  std::vector<std::string> items;
  int index = -1;
};

class FakeForm : public frame::TranslatableForm {
 public:
  intptr_t WindowHandle() const override { return 0x1234; }
  size_t ComponentCount() const override { return controls.size(); }
  // The reference points into the vector, so translation changes the stored control itself, and
  // the vector must not grow meanwhile.
  frame::TranslatableControl& Component(size_t i) override { return controls[i]; }
  std::vector<FakeControl> controls;
};

class FormTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // The host translates by putting the text in brackets.
    host.answer = [](const HostCall& c) { return "[" + c.source + "]"; };
    MakeForm();
  }
  // The tests address these controls by position, from 0 for the label to 8 for the entry that is
  // not a control, so a change of order must be carried into their indexes.
  void MakeForm() {
    form.controls = {
        FakeControl(ControlKind::Label, "Label", "label hint"),
        FakeControl(ControlKind::CheckBox, "Check"),
        FakeControl(ControlKind::Button, "OK", "button hint"),
        FakeControl(ControlKind::GroupBox, "Group"),
        FakeControl(ControlKind::Panel, "Panel"),
        FakeControl(ControlKind::TabSheet, "Sheet"),
        FakeControl(ControlKind::ComboBox, ""),
        FakeControl(ControlKind::Other, "Edit", "edit hint"),
        FakeControl(ControlKind::Other, "", "not a control", false),
    };
    form.controls[6].items = {"one", "two"};
    // A selection other than -1 and 0, so that a lost selection and a jump to the first line would
    // both show.
    form.controls[6].index = 1;
  }
  FakeForm form;
};

TEST_F(FormTest, TranslatesEveryKindAndEveryHint) {
  frame::TranslateForm(form, 0);
  const auto windows = host.CallsOf(torvane::SERV_TRANSLATEWINDOW);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].lParam, 0x1234);
  EXPECT_EQ(form.controls[0].caption, "[Label]");
  EXPECT_EQ(form.controls[0].hint, "[label hint]");
  EXPECT_EQ(form.controls[1].caption, "[Check]");
  EXPECT_EQ(form.controls[2].caption, "[OK]");
  EXPECT_EQ(form.controls[2].hint, "[button hint]");
  EXPECT_EQ(form.controls[3].caption, "[Group]");
  EXPECT_EQ(form.controls[4].caption, "[Panel]");
  EXPECT_EQ(form.controls[5].caption, "Sheet") << "a tab sheet picks its text up from its window";
  EXPECT_EQ(form.controls[5].textChanged, 1);
  // The items go out as one text, "one\ntwo", come back as "[one\ntwo]" and are split again, so
  // each item carries one bracket.
  EXPECT_EQ(form.controls[6].items, (std::vector<std::string>{"[one", "two]"}));
  EXPECT_EQ(form.controls[6].index, 1);
  EXPECT_EQ(form.controls[7].caption, "Edit") << "other kinds keep their caption";
  EXPECT_EQ(form.controls[7].hint, "[edit hint]");
  // This entry answers false to IsControl, so its hint stays without brackets.
  EXPECT_EQ(form.controls[8].hint, "not a control");
}

TEST_F(FormTest, SkipBitsLeaveTheirKindUntouched) {
  const struct {
    uint32_t skip;
    size_t control;
  } cases[] = {
      {frame::kSkipComboBoxes, 6}, {frame::kSkipCheckBoxes, 1}, {frame::kSkipLabels, 0},  {frame::kSkipGroupBoxes, 3},
      {frame::kSkipPanels, 4},     {frame::kSkipTabSheets, 5},  {frame::kSkipButtons, 2},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh form: the tab sheet's counter would still be 1 from an earlier case,
    // and captions already in brackets would satisfy the last check without any translation.
    MakeForm();
    const FakeControl before = form.controls[c.control];
    frame::TranslateForm(form, c.skip);
    const FakeControl& after = form.controls[c.control];
    EXPECT_EQ(after.caption, before.caption) << c.skip;
    EXPECT_EQ(after.items, before.items) << c.skip;
    EXPECT_EQ(after.textChanged, 0) << c.skip;
    // Hints are translated whatever is skipped.
    if (!before.hint.empty()) {
      EXPECT_EQ(after.hint, "[" + before.hint + "]") << c.skip;
    }
    // The other kinds are still translated.
    EXPECT_EQ(form.controls[c.control == 0 ? 1 : 0].caption.front(), '[') << c.skip;
  }
}

TEST_F(FrameTest, ComboBoxTranslatedItemByItemWhenTheJoinedTextIsUnknown) {
  host.answer = [](const HostCall& c) {
    if (c.source == "one") return std::string("eins");
    if (c.source == "two") return std::string("zwei");
    return c.source;
  };
  FakeControl box(ControlKind::ComboBox, "");
  // The item is looked up with its carriage return, so the host's entry for "two" does not match
  // and the item comes back as it was.
  box.items = {"one", "two\r", "three"};
  box.index = 2;
  frame::TranslateComboBox(box);
  EXPECT_EQ(box.items, (std::vector<std::string>{"eins", "two\r", "three"}));
  EXPECT_EQ(box.index, 2);
  const auto calls = host.CallsOf(torvane::SERV_TRANSLATESTRING);
  // One request for the joined text, which comes back unchanged, then one for each of the three
  // items.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].source, "one\ntwo\nthree") << "joined with line feeds, carriage returns removed";
}

TEST_F(FrameTest, ComboBoxTakesTheLinesOfATranslatedJoinedText) {
  // The line end after "B" must not produce a third, empty item.
  host.answer = [](const HostCall& c) { return c.source == "a\nb" ? std::string("A\r\nB\r\n") : c.source; };
  FakeControl box(ControlKind::ComboBox, "");
  box.items = {"a", "b"};
  box.index = 0;
  frame::TranslateComboBox(box);
  EXPECT_EQ(box.items, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(box.index, 0);
}

}  // namespace
