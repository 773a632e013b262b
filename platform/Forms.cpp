/*
 * Holds the state of dialog forms and their controls and runs their events, with or without real
 * windows. A change is stored in the model first, then passed to the control's peer if it has one,
 * and after that the handler runs, so handlers see the new state. Clicks, typing and selections
 * first check that the control and its parents are enabled, then move the focus, which can run a
 * tab sheet's OnEnter. ShowModal resets a form, puts it on the list of shown forms and hands it to
 * the current backend, which works until the form has a result. That list and the installed
 * backend are shared by the whole process.
 */
#include "platform/Forms.h"

#include <algorithm>
#include <stdexcept>

#include "platform/Ascii.h"

namespace platform::forms {

namespace {

// The list holds plain pointers and owns no form, so ShowModal and the Form destructor both take
// entries out. Being a local static, it is built on first use and does not depend on the order in
// which globals are initialised.
std::vector<Form*>& Shown() {
  static std::vector<Form*> forms;
  return forms;
}

// Returns a reference to the pointer itself, so that SetBackend can assign through it.
FormsBackend*& Installed() {
  static FormsBackend* backend = nullptr;
  return backend;
}

// Where no windows exist: nothing is shown, every form closes with Cancel
// and confirmations answer No, so no action is taken without a user.
class NoWindowsBackend : public FormsBackend {
 public:
  void RunModal(Form& form) override {
    form.Activated();
    // OnActivate may already have closed the form with a result of its own; that result is kept.
    if (form.Result() == ModalResult::None) form.Close(ModalResult::Cancel);
    form.Closed();
  }
  ModalResult MessageDialog(DialogKind kind, const std::string&) override {
    return kind == DialogKind::Confirmation ? ModalResult::No : ModalResult::Ok;
  }
  void PlainMessageBox(const std::string&, const std::string&) override {}
};

// Whole decimal number with optional sign and surrounding blanks; false for
// anything else or a value beyond 32 bits.
bool ReadNumber(const std::string& text, int64_t& value) {
  // Trims blanks by narrowing [i, end). For " 42 " i becomes 1 and end 3, so two characters are
  // parsed. The test end > i stops the second loop on a text of blanks only, where the length is
  // then 0 and cannot wrap around.
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t end = text.size();
  while (end > i && text[end - 1] == ' ') --end;
  return ParseSignedDecimal(std::string_view(text).substr(i, end - i), kAnyDigits, INT32_MIN, INT32_MAX, value);
}

}  // namespace

const char* DialogTitle(DialogKind kind) {
  switch (kind) {
    case DialogKind::Warning: return "Warning";
    case DialogKind::Information: return "Information";
    case DialogKind::Confirmation: return "Confirm";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

// --- Control ---------------------------------------------------------------

Control::Control(Form& form, Control* parent, ControlType type, std::string name, Bounds bounds)
    : form_(&form), parent_(parent), type_(type), name_(std::move(name)), bounds_(bounds) {
  // The parent's list is for walking the tree and does not own the child; ownership goes to the
  // form through Adopt. Children therefore stand in creation order.
  if (parent_) parent_->children_.push_back(this);
}

Control::~Control() = default;

void Control::Notify(Change what) const {
  if (peer_) peer_->Changed(what);
}

// Tells the window even when the bounds are the same, unlike the text and hint setters.
void Control::SetBounds(const Bounds& bounds) {
  bounds_ = bounds;
  Notify(Change::Bounds);
}

void Control::SetCaption(const std::string& text) { StoreText(text); }

// The comparison also ends the echo between model and window: a window that reports back the text
// it was just given changes nothing and runs no event. The window is told before TextChanged, so
// an OnChange handler finds both in step.
void Control::StoreText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  Notify(Change::Text);
  TextChanged();
}

void Control::SetHint(const std::string& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  Notify(Change::Hint);
}

void Control::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Notify(Change::Enabled);
  // A disabled control gives up the focus. Moving it to null enters no page, so no OnEnter runs.
  if (!enabled && form_->Focused() == this) form_->SetFocus(nullptr);
}

bool Control::EnabledInTree() const {
  for (const Control* c = this; c; c = c->parent_)
    if (!c->enabled_) return false;
  return true;
}

bool Control::TabStop() const {
  switch (type_) {
    case ControlType::CheckBox:
    case ControlType::RadioButton:
    case ControlType::Button:
    case ControlType::Edit:
    case ControlType::ListBox:
    case ControlType::NumberEdit:
    case ControlType::TextGrid: return true;
    default: return false;
  }
}

// The walk starts at the control itself, which is why a sheet returns itself. In nested page
// controls the innermost sheet is found.
TabSheet* Control::Sheet() const {
  for (const Control* c = this; c; c = c->parent_)
    if (c->type_ == ControlType::TabSheet) return static_cast<TabSheet*>(const_cast<Control*>(c));
  return nullptr;
}

// Checks each sheet on the way up, not just the nearest: a control on the active page of an inner
// page control is still hidden when the outer page is not the active one.
bool Control::OnShownPage() const {
  for (const Control* c = this; c; c = c->parent_) {
    if (c->type_ != ControlType::TabSheet) continue;
    const auto* sheet = static_cast<const TabSheet*>(c);
    if (sheet->Pages().ActivePage() != sheet) return false;
  }
  return true;
}

void Control::UserFocus() {
  if (!EnabledInTree()) return;
  form_->SetFocus(this);
}

void Control::RunClick() const {
  if (OnClick) OnClick();
}

// --- Simple controls -------------------------------------------------------

Panel::Panel(Form& form, Control* parent, std::string name, Bounds bounds)
    : Control(form, parent, ControlType::Panel, std::move(name), bounds) {}

Label::Label(Form& form, Control* parent, std::string name, Bounds bounds, std::string caption, bool wordWrap)
    : Label(form, parent, ControlType::Label, std::move(name), bounds, std::move(caption), wordWrap) {}

Label::Label(Form& form, Control* parent, ControlType type, std::string name, Bounds bounds, std::string caption,
             bool wordWrap)
    : Control(form, parent, type, std::move(name), bounds), wordWrap_(wordWrap) {
  StoreText(caption);
}

LinkLabel::LinkLabel(Form& form, Control* parent, std::string name, Bounds bounds, std::string caption)
    : Label(form, parent, ControlType::LinkLabel, std::move(name), bounds, std::move(caption), false) {}

// Unlike a button, a link does not take the focus, so clicking it runs no OnEnter.
void LinkLabel::UserClick() {
  if (!EnabledInTree()) return;
  RunClick();
}

Button::Button(Form& form, Control* parent, std::string name, Bounds bounds, std::string caption, ModalResult result)
    : Control(form, parent, ControlType::Button, std::move(name), bounds), result_(result) {
  StoreText(caption);
}

void Button::SetDefault(bool on) {
  default_ = on;
  Notify(Change::Default);
}

void Button::UserClick() {
  if (!EnabledInTree()) return;
  UserFocus();
  // The result is set before OnClick, so the handler can read it and replace it through the form.
  if (result_ != ModalResult::None) OwnerForm().SetResult(result_);
  RunClick();
}

CheckBox::CheckBox(Form& form, Control* parent, std::string name, Bounds bounds, std::string caption)
    : Control(form, parent, ControlType::CheckBox, std::move(name), bounds) {
  StoreText(caption);
}

// Setting the state it already has runs nothing, so a handler that sets the same state again does
// not recurse.
void CheckBox::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  Notify(Change::Checked);
  RunClick();
}

void CheckBox::UserClick() {
  if (!EnabledInTree()) return;
  UserFocus();
  UserSetChecked(!checked_);
}

// Has no comparison and no enabled check, since the window has already taken the click: OnClick
// runs even if the model held this state before.
void CheckBox::UserSetChecked(bool checked) {
  checked_ = checked;
  Notify(Change::Checked);
  RunClick();
}

RadioButton::RadioButton(Form& form, Control* parent, std::string name, Bounds bounds, std::string caption)
    : Control(form, parent, ControlType::RadioButton, std::move(name), bounds) {
  StoreText(caption);
}

// Unchecking stops after telling the window, so the siblings unchecked below run no OnClick and do
// not walk the group again. When this button's own OnClick runs, its siblings are already
// unchecked. A button without a parent has no group to clear.
void RadioButton::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  Notify(Change::Checked);
  if (!checked) return;
  if (Parent()) {
    for (Control* sibling : Parent()->Children()) {
      if (sibling == this || sibling->Type() != ControlType::RadioButton) continue;
      static_cast<RadioButton*>(sibling)->SetChecked(false);
    }
  }
  RunClick();
}

// Clicking a button that is already checked moves the focus but runs no OnClick.
void RadioButton::UserClick() {
  if (!EnabledInTree()) return;
  UserFocus();
  SetChecked(true);
}

// --- Edit fields -----------------------------------------------------------

Edit::Edit(Form& form, Control* parent, std::string name, Bounds bounds)
    : Edit(form, parent, ControlType::Edit, std::move(name), bounds) {}

Edit::Edit(Form& form, Control* parent, ControlType type, std::string name, Bounds bounds)
    : Control(form, parent, type, std::move(name), bounds) {}

void Edit::SetMaxLength(int length) {
  // A negative length becomes 0, which means no limit. Text already in the field is not cut.
  maxLength_ = std::max(0, length);
  Notify(Change::Text);
}

void Edit::UserType(const std::string& text) {
  if (!EnabledInTree()) return;
  UserFocus();
  // The limit counts char elements of the string: with a limit of 4, typing "abcdef" stores
  // "abcd".
  if (maxLength_ > 0 && text.size() > static_cast<size_t>(maxLength_)) {
    StoreText(text.substr(0, static_cast<size_t>(maxLength_)));
  } else {
    StoreText(text);
  }
}

void Edit::TextChanged() {
  if (OnChange) OnChange();
}

NumberEdit::NumberEdit(Form& form, Control* parent, std::string name, Bounds bounds, int32_t minValue, int32_t maxValue,
                       int32_t value)
    : Edit(form, parent, ControlType::NumberEdit, std::move(name), bounds),
      min_(std::min(minValue, maxValue)),
      max_(std::max(minValue, maxValue)) {
  // The bounds are in order by now, even if passed reversed: 10 and 1 give min_ 1 and max_ 10. The
  // clamp in SetValue needs min_ <= max_.
  SetValue(value);
}

// Reads the text anew on each call and leaves it as it is. With bounds 1 to 100, "500" reads as
// 100 and "abc" as 1.
int32_t NumberEdit::Value() const {
  int64_t v = 0;
  if (!ReadNumber(Text(), v)) return min_;
  return static_cast<int32_t>(std::clamp<int64_t>(v, min_, max_));
}

void NumberEdit::SetValue(int32_t value) { SetText(std::to_string(std::clamp(value, min_, max_))); }

// Only the sign of direction counts, so 5 steps by one. The step starts from Value(), so with
// bounds 1 to 10 the text "abc" steps up to 2. The sum is made in 64 bits because one more than
// INT32_MAX would overflow before the clamp.
void NumberEdit::UserStep(int direction) {
  if (!EnabledInTree() || direction == 0) return;
  UserFocus();
  const int64_t next = static_cast<int64_t>(Value()) + (direction > 0 ? 1 : -1);
  SetValue(static_cast<int32_t>(std::clamp<int64_t>(next, min_, max_)));
}

// Writes the number back as plain text: " 7 " becomes "7", and "500" becomes "100" with an upper
// bound of 100. OnChange runs only if the text differs.
void NumberEdit::UserLeave() { SetValue(Value()); }

// --- Lists and grids -------------------------------------------------------

ListBox::ListBox(Form& form, Control* parent, std::string name, Bounds bounds)
    : Control(form, parent, ControlType::ListBox, std::move(name), bounds) {}

void ListBox::Add(const std::string& item) {
  items_.push_back(item);
  Notify(Change::Items);
}

void ListBox::SetItem(size_t index, const std::string& item) {
  if (index >= items_.size()) throw std::out_of_range("list index out of bounds");
  items_[index] = item;
  Notify(Change::Items);
}

// The selection stays with its entry, not its position. With entry 2 selected, deleting 0 moves
// the index to 1, deleting 2 clears it to -1, and deleting 3 leaves it at 2. OnClick does not run.
void ListBox::Delete(size_t index) {
  if (index >= items_.size()) throw std::out_of_range("list index out of bounds");
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  if (itemIndex_ == static_cast<int>(index)) {
    itemIndex_ = -1;
  } else if (itemIndex_ > static_cast<int>(index)) {
    --itemIndex_;
  }
  Notify(Change::Items);
}

void ListBox::Clear() {
  items_.clear();
  itemIndex_ = -1;
  Notify(Change::Items);
}

void ListBox::SetItemIndex(int index) {
  itemIndex_ = (index >= 0 && index < static_cast<int>(items_.size())) ? index : -1;
  Notify(Change::ItemIndex);
}

// An index out of range is ignored here, whereas SetItemIndex would clear the selection.
void ListBox::UserSelect(int index) {
  if (!EnabledInTree() || index < 0 || index >= static_cast<int>(items_.size())) return;
  UserFocus();
  UserSetItemIndex(index);
}

void ListBox::UserSetItemIndex(int index) {
  SetItemIndex(index);
  RunClick();
}

TextGrid::TextGrid(Form& form, Control* parent, std::string name, Bounds bounds, int columns, int rows)
    : Control(form, parent, ControlType::TextGrid, std::move(name), bounds),
      columns_(std::max(1, columns)),
      widths_(static_cast<size_t>(std::max(1, columns)), 64) {
  // Needs columns_ set, because new rows are built with that many cells.
  SetRowCount(rows);
}

// Rows that remain keep their texts; surplus rows are dropped from the end. Every row has exactly
// columns_ cells, which Cell relies on when it indexes without a further check.
void TextGrid::SetRowCount(int rows) {
  cells_.resize(static_cast<size_t>(std::max(1, rows)), std::vector<std::string>(static_cast<size_t>(columns_)));
  Notify(Change::Cells);
}

const std::string& TextGrid::Cell(int column, int row) const {
  // A static string, because the method returns a reference that must outlive the call. A
  // reference to a real cell can dangle once the grid changes size.
  static const std::string empty;
  if (column < 0 || column >= columns_ || row < 0 || row >= RowCount()) return empty;
  return cells_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

void TextGrid::SetCell(int column, int row, const std::string& text) {
  if (column < 0 || row < 0) throw std::out_of_range("grid index out of bounds");
  // Columns grow before rows, so that old and new rows get the same width. In a grid of 2 columns
  // and 1 row, SetCell(3, 2, text) first widens the existing row to 4 cells, with width 64 for the
  // new columns, then adds two rows of 4 cells.
  if (column >= columns_) {
    columns_ = column + 1;
    widths_.resize(static_cast<size_t>(columns_), 64);
    for (auto& r : cells_) r.resize(static_cast<size_t>(columns_));
  }
  if (row >= RowCount())
    cells_.resize(static_cast<size_t>(row) + 1, std::vector<std::string>(static_cast<size_t>(columns_)));
  cells_[static_cast<size_t>(row)][static_cast<size_t>(column)] = text;
  Notify(Change::Cells);
}

int TextGrid::ColWidth(int column) const {
  return column >= 0 && column < columns_ ? widths_[static_cast<size_t>(column)] : 0;
}

// A column out of range is ignored and does not grow the grid, unlike in SetCell.
void TextGrid::SetColWidth(int column, int width) {
  if (column < 0 || column >= columns_) return;
  widths_[static_cast<size_t>(column)] = std::max(0, width);
  Notify(Change::Cells);
}

// --- Pages -----------------------------------------------------------------

PageControl::PageControl(Form& form, Control* parent, std::string name, Bounds bounds)
    : Control(form, parent, ControlType::PageControl, std::move(name), bounds) {}

// active_ starts at 0, so this is null while there are no pages, and the first sheet added becomes
// the active page without a further call.
TabSheet* PageControl::ActivePage() const {
  if (active_ < 0 || active_ >= static_cast<int>(pages_.size())) return nullptr;
  return pages_[static_cast<size_t>(active_)];
}

void PageControl::SetActivePageIndex(int index) {
  if (index < 0 || index >= static_cast<int>(pages_.size()) || index == active_) return;
  // Must change before the focus check below, since OnShownPage compares sheets with ActivePage().
  active_ = index;
  // The focus does not stay on a page that is no longer shown.
  Control* focused = OwnerForm().Focused();
  if (focused && !focused->OnShownPage()) OwnerForm().SetFocus(this);
  Notify(Change::ActivePage);
}

void PageControl::UserSelectTab(int index) {
  if (!EnabledInTree()) return;
  // The focus goes to the tab row before the page changes. The new page's OnEnter therefore waits
  // until the focus moves into the page itself.
  OwnerForm().SetFocus(this);
  SetActivePageIndex(index);
}

Bounds PageControl::PageArea() const {
  // Room for one row of tabs above the pages and a thin frame around them.
  const Bounds& b = GetBounds();
  // The frame takes 4 pixels at the left, right and bottom, the tabs 24 at the top: a control of
  // 300 by 200 leaves pages of 292 by 172. A very small control gives 0, not a negative size.
  return Bounds{4, 24, std::max(0, b.width - 8), std::max(0, b.height - 28)};
}

TabSheet::TabSheet(Form& form, PageControl& pages, std::string name, std::string caption)
    : Control(form, &pages, ControlType::TabSheet, std::move(name), pages.PageArea()), pages_(&pages) {
  // The order of construction is the order of the tabs. The sheet's bounds were computed from the
  // page control's current size; SetBounds on the page control does not recompute them.
  pages.pages_.push_back(this);
  StoreText(caption);
}

int TabSheet::PageIndex() const {
  const auto& pages = pages_->Pages();
  for (size_t i = 0; i < pages.size(); ++i)
    if (pages[i] == this) return static_cast<int>(i);
  return -1;
}

void TabSheet::PickUpWindowText() {
  if (Peer()) SetCaption(Peer()->WindowText());
  // The page control is told as well, because the caption is the text of its tab. This happens
  // even if the caption did not change.
  pages_->Notify(Change::Items);
}

// --- Form ------------------------------------------------------------------

Form::Form(std::string name, int width, int height)
    : Control(*this, nullptr, ControlType::Form, std::move(name), Bounds{0, 0, width, height}) {}

// Covers a form destroyed while still listed, so that ShownForms() keeps no dangling pointer; for
// a form not listed it does nothing.
Form::~Form() {
  auto& shown = Shown();
  shown.erase(std::remove(shown.begin(), shown.end(), this), shown.end());
}

void Form::Adopt(std::unique_ptr<Control> control) {
  // The raw pointer has to be taken before the move empties control. Growth of owned_ moves only
  // the unique_ptrs, so references handed out by Make stay valid while the form lives.
  components_.push_back(control.get());
  owned_.push_back(std::move(control));
}

// With duplicate names the control created first is found. The form is not among its own
// components.
Control* Form::Find(const std::string& name) const {
  for (Control* c : components_)
    if (c->Name() == name) return c;
  return nullptr;
}

// Setting one button as default does not clear the others, so the one created first wins. If it is
// disabled, Enter does nothing, as no further button is tried.
Button* Form::DefaultButton() const {
  for (Control* c : components_)
    if (c->Type() == ControlType::Button && static_cast<Button*>(c)->IsDefault()) return static_cast<Button*>(c);
  return nullptr;
}

Button* Form::CancelButton() const {
  for (Control* c : components_)
    if (c->Type() == ControlType::Button && static_cast<Button*>(c)->IsCancel()) return static_cast<Button*>(c);
  return nullptr;
}

// Compares the chain of sheets around the new focus with the chain around the old one and runs
// OnEnter only for sheets not in both. Moving from page A to a page B nested in A runs B's OnEnter
// but not A's; coming from no focus runs B's, then A's. focused_ is set first, so a handler sees
// the new focus.
void Form::SetFocus(Control* control) {
  if (control == focused_) return;
  TabSheet* before = focused_ ? focused_->Sheet() : nullptr;
  focused_ = control;
  TabSheet* after = control ? control->Sheet() : nullptr;
  // Entering a page runs its OnEnter, and that of a page it lies within.
  for (TabSheet* s = after; s; s = s->Parent() ? s->Parent()->Sheet() : nullptr) {
    bool inside = false;
    for (TabSheet* b = before; b; b = b->Parent() ? b->Parent()->Sheet() : nullptr)
      if (b == s) inside = true;
    if (!inside && s->OnEnter) s->OnEnter();
  }
}

void Form::UserPressEnter() {
  if (Button* b = DefaultButton()) b->UserClick();
}

void Form::UserPressEscape() {
  if (Button* b = CancelButton()) b->UserClick();
}

void Form::UserCloseBox() { Close(ModalResult::Cancel); }

// Prepares a fresh run, so a form can be shown again after it closed: the old result and focus are
// cleared before the backend sees it. A second call while it is showing throws before any state is
// touched.
ModalResult Form::ShowModal() {
  if (showing_) throw std::logic_error("form is already shown");
  result_ = ModalResult::None;
  focused_ = nullptr;
  showing_ = true;
  Shown().push_back(this);
  // Undoes the showing state when the function is left, also when the backend or a handler throws.
  // Without it the form would count as shown and refuse the next ShowModal.
  struct Hide {
    Form* form;
    ~Hide() {
      form->showing_ = false;
      auto& shown = Shown();
      shown.erase(std::remove(shown.begin(), shown.end(), form), shown.end());
    }
  } hide{this};
  CurrentBackend().RunModal(*this);
  // For a backend that returned without a result: callers do not get None.
  if (result_ == ModalResult::None) result_ = ModalResult::Cancel;
  return result_;
}

// Only records the result; the backend notices it and ends the modal run. None would mean that the
// form stays open, so it is turned into Cancel.
void Form::Close(ModalResult result) { result_ = result == ModalResult::None ? ModalResult::Cancel : result; }

void Form::Activated() {
  if (OnActivate) OnActivate();
}

void Form::Closed() {
  if (OnClose) OnClose();
}

// --- Backends --------------------------------------------------------------

FormsBackend& CurrentBackend() {
  if (FormsBackend* b = Installed()) return *b;
  if (FormsBackend* b = NativeBackend()) return *b;
  static NoWindowsBackend none;
  return none;
}

// Takes no ownership: the backend must live as long as it is installed. The returned pointer may
// be null and can be passed back later to restore the earlier state.
FormsBackend* SetBackend(FormsBackend* backend) {
  FormsBackend* previous = Installed();
  Installed() = backend;
  return previous;
}

// This is the live list, not a copy. Showing or closing a form during a loop over it can
// invalidate the iterators.
const std::vector<Form*>& ShownForms() { return Shown(); }

ModalResult MessageDlg(DialogKind kind, const std::string& text) { return CurrentBackend().MessageDialog(kind, text); }

void ShowMessageBox(const std::string& text, const std::string& caption) {
  CurrentBackend().PlainMessageBox(text, caption);
}

}  // namespace platform::forms
