#pragma once
// The form layer: dialog forms and their controls as plain objects. A form
// and its controls hold all their state here (texts, check marks, list
// entries, selections, numbers); a windowing backend shows a form by giving
// every control a window (a ControlPeer) for as long as the form is shown,
// and feeds what the user does back through the User... operations, which
// run the same events as the tests that call them directly.
//
// Events follow the component library the dialogs were designed for:
// - a check box's OnClick runs when the user clicks it and when a program
//   changes its state (SetChecked); a radio button's when it becomes checked;
// - an edit field's OnChange runs whenever its text changes, also by program;
// - a list box's OnClick runs only when the user selects an entry, never for
//   SetItemIndex;
// - a tab sheet's OnEnter runs when the focus moves into it from outside;
// - a button with a modal result closes its form with that result.
//
// Every form is modal: ShowModal returns when the form is closed. Message
// dialogs are modal over the form shown last. One thread uses the layer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::forms {

enum class ControlType {
  Form,
  PageControl,
  TabSheet,
  Panel,
  Label,
  LinkLabel,
  CheckBox,
  RadioButton,
  Button,
  Edit,
  ListBox,
  NumberEdit,
  TextGrid
};

enum class ModalResult { None, Ok, Cancel, Yes, No };
enum class DialogKind { Warning, Information, Confirmation };

// Pixels at 96 DPI, relative to the parent's client area.
struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int Right() const { return left + width; }
  int Bottom() const { return top + height; }
};

class Form;
class PageControl;
class TabSheet;

// What a windowing backend is told when the model changed.
enum class Change { Text, Hint, Enabled, Checked, Items, ItemIndex, Cells, ActivePage, Bounds, Default };

// The window of one control while its form is shown.
class ControlPeer {
 public:
  virtual ~ControlPeer() = default;
  virtual void Changed(Change what) = 0;
  // The system's handle of the window.
  virtual intptr_t Handle() const = 0;
  // The text the window holds now (the host may have changed it).
  virtual std::string WindowText() const = 0;
};

class Control {
 public:
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control();

  ControlType Type() const { return type_; }
  const std::string& Name() const { return name_; }
  Control* Parent() const { return parent_; }
  Form& OwnerForm() const { return *form_; }
  const std::vector<Control*>& Children() const { return children_; }

  const Bounds& GetBounds() const { return bounds_; }
  void SetBounds(const Bounds& bounds);

  // The control's text: a caption, or an edit field's content.
  const std::string& Caption() const { return text_; }
  void SetCaption(const std::string& text);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Enabled, and so are all its parents.
  bool EnabledInTree() const;
  // Whether the Tab key stops at it (edit fields, buttons, boxes, lists).
  bool TabStop() const;
  // The tab sheet that holds the control (itself for a sheet), or null.
  TabSheet* Sheet() const;
  // Shown: its sheet (if any) is the active page of its page control.
  bool OnShownPage() const;

  // The window while the form is shown; null otherwise.
  ControlPeer* Peer() const { return peer_; }
  void AttachPeer(ControlPeer* peer) { peer_ = peer; }
  // Tells the window; nothing while no window exists.
  void Notify(Change what) const;

  // The user moves the focus here (clicking or tabbing into it).
  void UserFocus();

  std::function<void()> OnClick;
  std::function<void()> OnEnter;

 protected:
  Control(Form& form, Control* parent, ControlType type, std::string name, Bounds bounds);
  // Sets the text and, when it changed, tells the window and runs TextChanged.
  void StoreText(const std::string& text);
  virtual void TextChanged() {}
  void RunClick() const;

 private:
  friend class Form;
  Form* form_;
  Control* parent_;
  ControlType type_;
  std::string name_;
  Bounds bounds_;
  std::string text_;
  std::string hint_;
  bool enabled_ = true;
  ControlPeer* peer_ = nullptr;
  std::vector<Control*> children_;
};

// A framed group of controls.
class Panel : public Control {
 public:
  Panel(Form& form, Control* parent, std::string name, Bounds bounds);
};

// A static text. Wrapping labels keep their width and break lines at blanks;
// the others grow to fit their text.
class Label : public Control {
 public:
  Label(Form& form, Control* parent, std::string name, Bounds bounds, std::string caption, bool wordWrap = false);
  bool WordWrap() const { return wordWrap_; }
  // Larger bold text (product names).
  bool Emphasis() const { return emphasis_; }
  void SetEmphasis(bool on) { emphasis_ = on; }
  // Placed right after the text of an earlier label on the same line (a
  // sentence made of several labels), gap pixels further; its own left is
  // then ignored.
  const Control* FlowsAfter() const { return flowsAfter_; }
  int FlowGap() const { return flowGap_; }
  void SetFlowsAfter(const Control* previous, int gap = 0) {
    flowsAfter_ = previous;
    flowGap_ = gap;
  }

 protected:
  Label(Form& form, Control* parent, ControlType type, std::string name, Bounds bounds, std::string caption,
        bool wordWrap);

 private:
  bool wordWrap_;
  bool emphasis_ = false;
  const Control* flowsAfter_ = nullptr;
  int flowGap_ = 0;
};

// A label drawn as a web link (blue, underlined, hand cursor); OnClick runs
// when it is clicked.
class LinkLabel : public Label {
 public:
  LinkLabel(Form& form, Control* parent, std::string name, Bounds bounds, std::string caption);
  void UserClick();
};

class Button : public Control {
 public:
  Button(Form& form, Control* parent, std::string name, Bounds bounds, std::string caption,
         ModalResult result = ModalResult::None);
  // Default: Enter presses it. Cancel: Esc presses it.
  bool IsDefault() const { return default_; }
  void SetDefault(bool on);
  bool IsCancel() const { return cancel_; }
  void SetCancel(bool on) { cancel_ = on; }
  ModalResult Result() const { return result_; }
  // A click: nothing when the button or a parent is disabled; otherwise the
  // form's modal result is set (for a button that has one), then OnClick.
  void UserClick();

 private:
  bool default_ = false;
  bool cancel_ = false;
  ModalResult result_;
};

class CheckBox : public Control {
 public:
  CheckBox(Form& form, Control* parent, std::string name, Bounds bounds, std::string caption);
  bool Checked() const { return checked_; }
  // Runs OnClick when the state changes, as a click would.
  void SetChecked(bool checked);
  // The user clicks it: the state flips, then OnClick (nothing when disabled).
  void UserClick();
  // A window reports the state it now shows after a click.
  void UserSetChecked(bool checked);

 private:
  bool checked_ = false;
};

// Radio buttons with the same parent form one group: checking one unchecks
// the others.
class RadioButton : public Control {
 public:
  RadioButton(Form& form, Control* parent, std::string name, Bounds bounds, std::string caption);
  bool Checked() const { return checked_; }
  // Checking runs OnClick (when it was not checked before).
  void SetChecked(bool checked);
  void UserClick();

 private:
  bool checked_ = false;
};

// A one-line text field.
class Edit : public Control {
 public:
  Edit(Form& form, Control* parent, std::string name, Bounds bounds);
  const std::string& Text() const { return Caption(); }
  // Runs OnChange when the text changes.
  void SetText(const std::string& text) { StoreText(text); }
  // Characters the user may type; 0 = no limit. Programs may set longer texts.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int length);
  // The user types the whole new content (focus first). Nothing when disabled.
  void UserType(const std::string& text);
  // A window reports its new content.
  void UserSetText(const std::string& text) { StoreText(text); }

  std::function<void()> OnChange;

 protected:
  Edit(Form& form, Control* parent, ControlType type, std::string name, Bounds bounds);
  void TextChanged() override;

 private:
  int maxLength_ = 0;
};

// A whole number in bounds, with up and down arrows. A value outside the
// bounds is brought to the nearest one when it is set and when the user
// leaves the field; text that is not a number reads as the lower bound.
class NumberEdit : public Edit {
 public:
  NumberEdit(Form& form, Control* parent, std::string name, Bounds bounds, int32_t minValue, int32_t maxValue,
             int32_t value);
  int32_t MinValue() const { return min_; }
  int32_t MaxValue() const { return max_; }
  // The number the text reads as, within the bounds.
  int32_t Value() const;
  void SetValue(int32_t value);
  // One press of an arrow (+1 up, -1 down), within the bounds.
  void UserStep(int direction);
  // The focus leaves the field: the text is set to Value().
  void UserLeave();

 private:
  int32_t min_;
  int32_t max_;
};

// A single-selection list of texts, unsorted.
class ListBox : public Control {
 public:
  ListBox(Form& form, Control* parent, std::string name, Bounds bounds);
  const std::vector<std::string>& Items() const { return items_; }
  size_t Count() const { return items_.size(); }
  void Add(const std::string& item);
  // Replaces entry i; the selection stays where it is.
  void SetItem(size_t index, const std::string& item);
  void Delete(size_t index);
  void Clear();
  // -1 = none selected. Out-of-range values select none. No event.
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);
  // The user selects entry i (focus first), then OnClick. Nothing when
  // disabled or out of range.
  void UserSelect(int index);
  // A window reports the entry the user selected.
  void UserSetItemIndex(int index);

 private:
  std::vector<std::string> items_;
  int itemIndex_ = -1;
};

// A grid of texts, read only.
class TextGrid : public Control {
 public:
  TextGrid(Form& form, Control* parent, std::string name, Bounds bounds, int columns, int rows);
  int ColCount() const { return columns_; }
  int RowCount() const { return static_cast<int>(cells_.size()); }
  // At least one row; new rows are empty.
  void SetRowCount(int rows);
  const std::string& Cell(int column, int row) const;
  // Grows the grid to hold (column, row) when it is out of range.
  void SetCell(int column, int row, const std::string& text);
  int ColWidth(int column) const;
  void SetColWidth(int column, int width);
  int RowHeight() const { return rowHeight_; }
  void SetRowHeight(int height) { rowHeight_ = height; }

 private:
  int columns_;
  std::vector<std::vector<std::string>> cells_;
  std::vector<int> widths_;
  int rowHeight_ = 15;
};

// The pages of a tab control.
class PageControl : public Control {
 public:
  PageControl(Form& form, Control* parent, std::string name, Bounds bounds);
  const std::vector<TabSheet*>& Pages() const { return pages_; }
  int ActivePageIndex() const { return active_; }
  TabSheet* ActivePage() const;
  // Shows page i (no event).
  void SetActivePageIndex(int index);
  // The user clicks tab i.
  void UserSelectTab(int index);
  // Where the pages lie within the control, relative to it.
  Bounds PageArea() const;

 private:
  friend class TabSheet;
  std::vector<TabSheet*> pages_;
  int active_ = 0;
};

// One page; its caption is the tab's text.
class TabSheet : public Control {
 public:
  TabSheet(Form& form, PageControl& pages, std::string name, std::string caption);
  PageControl& Pages() const { return *pages_; }
  int PageIndex() const;
  // The host changed the page window's text: take it as the caption.
  void PickUpWindowText();

 private:
  PageControl* pages_;
};

// A dialog form: a fixed frame centred on the screen; its controls, in the
// order in which they were created, are its components.
class Form : public Control {
 public:
  // width and height: the client area.
  Form(std::string name, int width, int height);
  ~Form() override;

  // Creates a control owned by the form: Make<Button>(parent, name, ...).
  template <class T, class... Args>
  T& Make(Control& parent, Args&&... args) {
    auto control = std::make_unique<T>(*this, &parent, std::forward<Args>(args)...);
    T& ref = *control;
    Adopt(std::move(control));
    return ref;
  }
  template <class... Args>
  TabSheet& MakeSheet(PageControl& pages, Args&&... args) {
    auto sheet = std::make_unique<TabSheet>(*this, pages, std::forward<Args>(args)...);
    TabSheet& ref = *sheet;
    Adopt(std::move(sheet));
    return ref;
  }

  // Components in creation order.
  size_t ComponentCount() const { return components_.size(); }
  Control& Component(size_t index) const { return *components_[index]; }
  // The component of that name, or null.
  Control* Find(const std::string& name) const;
  template <class T>
  T* FindAs(const std::string& name) const {
    return dynamic_cast<T*>(Find(name));
  }

  // Shows the form until it is closed; returns the modal result.
  ModalResult ShowModal();
  // Ends ShowModal with that result.
  void Close(ModalResult result);
  ModalResult Result() const { return result_; }
  void SetResult(ModalResult result) { result_ = result; }
  bool Showing() const { return showing_; }

  // The focused control (null: none).
  Control* Focused() const { return focused_; }
  // Moves the focus; runs OnEnter of a tab sheet that the focus enters from
  // outside it.
  void SetFocus(Control* control);

  // The keyboard: Enter presses the default button, Esc the cancel button,
  // the close box closes with Cancel.
  void UserPressEnter();
  void UserPressEscape();
  void UserCloseBox();

  Button* DefaultButton() const;
  Button* CancelButton() const;

  // The backend runs these: OnActivate once when the form is shown, OnClose
  // when it closes.
  void Activated();
  void Closed();
  std::function<void()> OnActivate;
  std::function<void()> OnClose;

 private:
  void Adopt(std::unique_ptr<Control> control);
  std::vector<std::unique_ptr<Control>> owned_;
  std::vector<Control*> components_;
  Control* focused_ = nullptr;
  ModalResult result_ = ModalResult::None;
  bool showing_ = false;
};

// Shows forms and message dialogs.
class FormsBackend {
 public:
  virtual ~FormsBackend() = default;
  // Shows the form; returns once form.Result() is not None (or the backend
  // gave up and closed it with Cancel). Runs form.Activated() once the form
  // is up and form.Closed() before it returns.
  virtual void RunModal(Form& form) = 0;
  // Warning and information: OK; confirmation: Yes or No.
  virtual ModalResult MessageDialog(DialogKind kind, const std::string& text) = 0;
  // A plain message box with an OK button.
  virtual void PlainMessageBox(const std::string& text, const std::string& caption) = 0;
};

// The system's windows: a backend on Windows, null where there are none.
FormsBackend* NativeBackend();
// The backend in use: the one installed with SetBackend, else the native
// one, else one that shows nothing (forms close with Cancel at once,
// confirmations answer No).
FormsBackend& CurrentBackend();
// Installs a backend (null: back to the default); returns the previous.
FormsBackend* SetBackend(FormsBackend* backend);

// Message dialogs over the form shown last. Titles: "Warning",
// "Information", "Confirm".
ModalResult MessageDlg(DialogKind kind, const std::string& text);
void ShowMessageBox(const std::string& text, const std::string& caption);

// The forms shown now, the last one on top.
const std::vector<Form*>& ShownForms();

// Standard titles of the three message dialogs.
const char* DialogTitle(DialogKind kind);

}  // namespace platform::forms
