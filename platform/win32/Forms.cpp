// The form layer on real windows: each shown form is a modeless dialog run
// by its own modal loop, its controls are standard and common controls
// (tab control, up-down controls, list view, tooltips for hints).
//
// Pages and panels are container windows (WS_EX_CONTROLPARENT) inside the
// tab control and the form, so IsDialogMessage tabs through the controls of
// the shown page in creation order, and Enter and Esc press the default and
// the cancel button. Every control window carries its control's name as the
// global atom in the window property "RavelinName", for UI automation.
#include "platform/Forms.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

namespace platform::forms {

namespace {

// Turns a tree of model controls into Win32 windows and keeps the two in step while a form is
// shown. Session::Run creates an empty dialog, WM_INITDIALOG builds one Peer per control, and a
// message loop then runs until the model has a result. Model changes reach the windows through
// Peer::Changed. User input arrives as WM_COMMAND or WM_NOTIFY at the dialog or a container,
// passes through Session::Handle, and ends in a model call made by the Peer. Sessions() holds the
// stack of shown forms, through which a window procedure finds its session, so a session must be
// on it before its dialog is created.
constexpr char kContainerClass[] = "RavelinFormsContainer";
constexpr char kNameProperty[] = "RavelinName";
// Starts well above IDOK (1) and IDCANCEL (2), which BuildChildren gives to the default and the
// cancel button.
constexpr int kFirstControlId = 1000;

HINSTANCE ThisInstance() {
  HMODULE module = nullptr;
  // Looking the module up by the address of a function finds the DLL or executable this code is
  // linked into, where a null module name would give the executable. The reference count is left
  // alone, so the handle needs no FreeLibrary.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ThisInstance), &module);
  return module;
}

// The dialog font at 96 DPI (8 points), an underlined one for links and a
// larger bold one for emphasised labels. Kept for the life of the process.
struct Fonts {
  HFONT normal = nullptr;
  HFONT link = nullptr;
  HFONT emphasis = nullptr;
};

HFONT MakeFont(int height, int weight, bool underline) {
  // A negative height asks for that character height without internal leading: 8 points at 96 DPI
  // are 8 * 96 / 72 = 10.67, hence the -11 passed by GetFonts.
  return CreateFontA(height, 0, 0, 0, weight, FALSE, underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Tahoma");
}

const Fonts& GetFonts() {
  // Made once, on the first call. WM_SETFONT does not hand a font over to the window, so all forms
  // can share these handles.
  static Fonts fonts = [] {
    Fonts f;
    f.normal = MakeFont(-11, FW_NORMAL, false);
    f.link = MakeFont(-11, FW_NORMAL, true);
    f.emphasis = MakeFont(-16, FW_BOLD, false);
    return f;
  }();
  return fonts;
}

void InitControls() {
  static const bool done = [] {
    INITCOMMONCONTROLSEX icc{
        sizeof icc, ICC_TAB_CLASSES | ICC_UPDOWN_CLASS | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    return true;
  }();
  (void)done;
}

std::string TextOf(HWND hwnd) {
  const int length = GetWindowTextLengthA(hwnd);
  if (length <= 0) return std::string();
  // The extra character takes the terminator that GetWindowTextA writes. Its return value leaves
  // the terminator out, so for "abc" the buffer has 4 characters and the resize cuts it to 3. The
  // length asked for beforehand may be too large, which the resize also corrects.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const int n = GetWindowTextA(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(0, n)));
  return text;
}

class Session;

// The window of one control.
class Peer : public ControlPeer {
 public:
  Peer(Session& session, Control& control) : session_(session), control_(control) {}
  ~Peer() override;
  void Changed(Change what) override;
  intptr_t Handle() const override { return reinterpret_cast<intptr_t>(hwnd_); }
  // Reads the window and not the model, so it shows what is really on screen.
  std::string WindowText() const override { return TextOf(hwnd_); }

  Control& Model() const { return control_; }
  HWND Window() const { return hwnd_; }
  HWND UpDown() const { return updown_; }
  // Creates the window(s) as a child of parent.
  void Create(HWND parent, int id);
  // Notifications of the window to the model.
  void Command(int code);
  void Notify(const NMHDR& header);
  // True while this code itself writes to the window; Command and Notify then ignore what the
  // window reports.
  bool Updating() const { return updating_ > 0; }

 private:
  void Autosize();
  void FillList();
  void FillGrid();
  void FillTabs();
  void ShowPages();
  void UpdateTip();
  DWORD Style() const;
  const char* ClassName() const;

  Session& session_;
  Control& control_;
  HWND hwnd_ = nullptr;
  // Set only for a NumberEdit: the arrows attached to the edit window in hwnd_.
  HWND updown_ = nullptr;
  ATOM nameAtom_ = 0;
  // A counter and not a flag, so that nested updates keep the guard up until the outermost one
  // ends.
  int updating_ = 0;
  // Tells UpdateTip that a pair of tools is registered and must be deleted before new ones are
  // added.
  bool tipAdded_ = false;
};

// The dialog window of the form itself.
class FormPeer : public ControlPeer {
 public:
  FormPeer(Control& form, HWND dialog) : form_(form), dialog_(dialog) {}
  void Changed(Change what) override {
    // The caption is the only form property mirrored while the form is shown; other changes are
    // ignored.
    if (what == Change::Text) SetWindowTextA(dialog_, form_.Caption().c_str());
  }
  intptr_t Handle() const override { return reinterpret_cast<intptr_t>(dialog_); }
  std::string WindowText() const override { return TextOf(dialog_); }

 private:
  Control& form_;
  HWND dialog_;
};

// One form while it is shown.
class Session {
 public:
  explicit Session(Form& form) : form_(form) {}
  Form& TheForm() const { return form_; }
  HWND Dialog() const { return dialog_; }
  HWND Tooltip() const { return tooltip_; }
  const Fonts& TheFonts() const { return GetFonts(); }

  void Run();
  // Null for windows that belong to no control, such as the dialog itself and the tooltip. A
  // NumberEdit is found through either of its two windows.
  Peer* PeerOf(HWND hwnd) const {
    auto it = byHandle_.find(hwnd);
    return it == byHandle_.end() ? nullptr : it->second;
  }
  void Register(HWND hwnd, Peer* peer) { byHandle_[hwnd] = peer; }
  void Unregister(HWND hwnd) { byHandle_.erase(hwnd); }

  // Shared handling of the dialog's and the containers' messages; true when
  // handled, with the result in result.
  bool Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  void BuildWindows(HWND dialog);

 private:
  void BuildChildren(Control& parent, HWND parentWindow);
  void TrackFocus();
  void SwitchPage(int step);

  Form& form_;
  HWND dialog_ = nullptr;
  HWND tooltip_ = nullptr;
  std::unique_ptr<FormPeer> formPeer_;
  // Owns the peers. Each is allocated separately, so the raw pointers in byHandle_ and in the
  // controls stay valid while the vector grows.
  std::vector<std::unique_ptr<Peer>> peers_;
  // Declared after peers_ and so destroyed before it. Peer destructors erase from this map, which
  // is why Run empties peers_ itself instead of leaving that to the destructor.
  std::unordered_map<HWND, Peer*> byHandle_;
  int nextId_ = kFirstControlId;
};

std::vector<Session*>& Sessions() {
  // Innermost form last. Run pushes a session before it creates the dialog and pops it after
  // destroying the dialog.
  static std::vector<Session*> sessions;
  return sessions;
}

Session* SessionOf(HWND hwnd) {
  // GA_ROOT follows parents but not owners, so a control leads to its own dialog and not to the
  // form beneath. Until BuildWindows stores the dialog handle, a new session cannot be found here.
  HWND root = GetAncestor(hwnd, GA_ROOT);
  for (Session* s : Sessions())
    if (s->Dialog() == root || s->Dialog() == hwnd) return s;
  return nullptr;
}

// --- Container windows (pages and panels) -----------------------------------

LRESULT CALLBACK ContainerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Controls notify their direct parent, so those on a page or panel report here and not to the
  // dialog. Sending both through Session::Handle gives a control the same behaviour wherever it
  // sits.
  if (Session* s = SessionOf(hwnd)) {
    LRESULT result = 0;
    const bool handled = s->Handle(hwnd, msg, wParam, lParam, result);
    // The handled message may have closed the form. The posted message makes GetMessage in Run
    // return, so that the loop looks at the result again.
    if (s->TheForm().Result() != ModalResult::None) PostMessageA(s->Dialog(), WM_NULL, 0, 0);
    if (handled) return result;
    if (msg == WM_PAINT) {
      PAINTSTRUCT ps;
      // BeginPaint has the background erased with the class brush and EndPaint ends the paint
      // cycle. A page therefore needs no drawing of its own, and a panel only adds its edge.
      HDC dc = BeginPaint(hwnd, &ps);
      Peer* peer = s->PeerOf(hwnd);
      if (peer && peer->Model().Type() == ControlType::Panel) {
        RECT r;
        GetClientRect(hwnd, &r);
        DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The class lives while forms are shown; a library may be unloaded between
// two showings and must not leave a class behind that points into it.
void RegisterContainerClass() {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ContainerProc;
  wc.hInstance = ThisInstance();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // Windows takes a system colour index plus one in place of a brush handle; the one keeps index 0
  // from looking like a null brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kContainerClass;
  RegisterClassExA(&wc);
}

void UnregisterContainerClass() { UnregisterClassA(kContainerClass, ThisInstance()); }

// --- Peer ----------------------------------------------------------------

const char* Peer::ClassName() const {
  switch (control_.Type()) {
    case ControlType::PageControl: return WC_TABCONTROLA;
    case ControlType::TabSheet:
    case ControlType::Panel: return kContainerClass;
    case ControlType::Label:
    case ControlType::LinkLabel: return "STATIC";
    case ControlType::CheckBox:
    case ControlType::RadioButton:
    case ControlType::Button: return "BUTTON";
    case ControlType::Edit:
    case ControlType::NumberEdit: return "EDIT";
    case ControlType::ListBox: return "LISTBOX";
    case ControlType::TextGrid: return WC_LISTVIEWA;
    case ControlType::Form: break;
  }
  return "STATIC";
}

DWORD Peer::Style() const {
  DWORD style = WS_CHILD;
  // Pages start hidden, and ShowPages reveals the active one after all of them exist.
  if (control_.Type() != ControlType::TabSheet) style |= WS_VISIBLE;
  if (control_.TabStop()) style |= WS_TABSTOP;
  if (!control_.Enabled()) style |= WS_DISABLED;
  switch (control_.Type()) {
    // The tab strip is a tab stop whatever TabStop() says, so the keyboard can reach it.
    case ControlType::PageControl: return style | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP;
    case ControlType::TabSheet:
    case ControlType::Panel: return style | WS_CLIPCHILDREN;
    case ControlType::Label:
      // SS_NOPREFIX shows an ampersand as typed instead of underlining the next letter. Autosize
      // measures with DT_NOPREFIX to match.
      return style | SS_NOPREFIX | (static_cast<Label&>(control_).WordWrap() ? SS_LEFT : SS_LEFTNOWORDWRAP);
    // Without SS_NOTIFY a static control sends no STN_CLICKED, and Command would never see the
    // click on a link.
    case ControlType::LinkLabel: return style | SS_NOPREFIX | SS_NOTIFY | SS_LEFTNOWORDWRAP;
    case ControlType::CheckBox: return style | BS_AUTOCHECKBOX;
    case ControlType::RadioButton: return style | BS_AUTORADIOBUTTON;
    case ControlType::Button:
      return style | (static_cast<Button&>(control_).IsDefault() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    case ControlType::Edit:
    case ControlType::NumberEdit: return style | ES_AUTOHSCROLL;
    case ControlType::ListBox: return style | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL;
    case ControlType::TextGrid: return style | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | WS_VSCROLL;
    case ControlType::Form: break;
  }
  return style;
}

// Expects the parent window to exist already, and the session's tooltip too if hints are to work.
// Fonts, contents and tips are applied in an order where later steps depend on earlier ones.
void Peer::Create(HWND parent, int id) {
  const Bounds& b = control_.GetBounds();
  DWORD exStyle = 0;
  switch (control_.Type()) {
    case ControlType::PageControl:
    case ControlType::TabSheet:
    case ControlType::Panel: exStyle = WS_EX_CONTROLPARENT; break;
    case ControlType::Edit:
    case ControlType::NumberEdit:
    case ControlType::ListBox:
    case ControlType::TextGrid: exStyle = WS_EX_CLIENTEDGE; break;
    default: break;
  }
  const std::string text = control_.Type() == ControlType::TextGrid ? std::string() : control_.Caption();
  // For a child window the menu argument carries the control id. The bounds are the model's; a
  // page, a flowing label and an autosized label are moved or resized further down.
  hwnd_ = CreateWindowExA(exStyle, ClassName(), text.c_str(), Style(), b.left, b.top, b.width, b.height, parent,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ThisInstance(), nullptr);
  // A failed creation leaves hwnd_ null. Changed then does nothing, and BuildChildren neither
  // attaches the peer nor builds the control's children.
  if (!hwnd_) return;
  session_.Register(hwnd_, this);
  if (control_.Type() == ControlType::Label || control_.Type() == ControlType::LinkLabel) {
    const auto& label = static_cast<Label&>(control_);
    const Control* previous = label.FlowsAfter();
    // A peer is attached only after its Create has returned, so the preceding control must come
    // earlier in creation order; otherwise the label stays at its own left edge. Its real window
    // is measured because Autosize may have made it wider than the model says. If it ends at x =
    // 120 in the parent and the gap is 4, this label starts at 124.
    if (previous && previous->Peer()) {
      RECT r;
      GetWindowRect(reinterpret_cast<HWND>(previous->Peer()->Handle()), &r);
      // Treats the rectangle as two points and converts both from screen to parent coordinates,
      // which SetWindowPos expects for a child.
      MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
      SetWindowPos(hwnd_, nullptr, r.right + label.FlowGap(), b.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
  }
  // Global atoms are counted by name, so controls with equal names share one atom, and each peer's
  // single delete in the destructor balances its add here. Without an atom the property is left
  // out.
  nameAtom_ = GlobalAddAtomA(control_.Name().c_str());
  if (nameAtom_) SetPropA(hwnd_, kNameProperty, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(nameAtom_)));

  const Fonts& fonts = session_.TheFonts();
  HFONT font = fonts.normal;
  if (control_.Type() == ControlType::LinkLabel) font = fonts.link;
  if (control_.Type() == ControlType::Label && static_cast<Label&>(control_).Emphasis()) font = fonts.emphasis;
  // Must come before Autosize, which asks the window for its font in order to measure the text.
  SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  switch (control_.Type()) {
    // The tabs go in before BuildChildren creates the pages, because the display area that each
    // page asks for depends on the row of tabs.
    case ControlType::PageControl: FillTabs(); break;
    case ControlType::TabSheet: {
      // The page fills the tab control's display area.
      RECT r;
      GetClientRect(parent, &r);
      // With FALSE the message turns the tab control's whole client rectangle into the area left
      // for a page. This replaces the page's own model bounds and requires the parent to be a tab
      // control.
      SendMessageA(parent, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
      MoveWindow(hwnd_, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
      break;
    }
    case ControlType::Label:
    case ControlType::LinkLabel: Autosize(); break;
    case ControlType::CheckBox:
    case ControlType::RadioButton:
      // BM_SETCHECK sends no BN_CLICKED, so the updating_ guard is not needed here.
      SendMessageA(hwnd_, BM_SETCHECK,
                   (control_.Type() == ControlType::CheckBox ? static_cast<CheckBox&>(control_).Checked()
                                                             : static_cast<RadioButton&>(control_).Checked())
                       ? BST_CHECKED
                       : BST_UNCHECKED,
                   0);
      break;
    case ControlType::Edit:
    case ControlType::NumberEdit: {
      auto& edit = static_cast<Edit&>(control_);
      // A limit of 0 tells the edit window to use its largest size, so a MaxLength of zero or less
      // means no limit of the form's own.
      SendMessageA(hwnd_, EM_LIMITTEXT, edit.MaxLength() > 0 ? edit.MaxLength() : 0, 0);
      if (control_.Type() == ControlType::NumberEdit) {
        auto& number = static_cast<NumberEdit&>(control_);
        // Created without a size: UDS_ALIGNRIGHT makes it place itself at the right edge of its
        // buddy and narrow the edit to make room.
        updown_ = CreateWindowExA(0, UPDOWN_CLASSA, nullptr,
                                  WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS |
                                      UDS_NOTHOUSANDS | (control_.Enabled() ? 0 : WS_DISABLED),
                                  0, 0, 0, 0, parent, nullptr, ThisInstance(), nullptr);
        // With UDS_SETBUDDYINT the up-down writes its number into the edit, which raises
        // EN_CHANGE. The guard keeps that from being taken for typing.
        ++updating_;
        SendMessageA(updown_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(hwnd_), 0);
        SendMessageA(updown_, UDM_SETRANGE32, static_cast<WPARAM>(number.MinValue()),
                     static_cast<LPARAM>(number.MaxValue()));
        SendMessageA(updown_, UDM_SETPOS32, 0, number.Value());
        // Written last, so the edit shows the model's text and not the number as the up-down
        // formats it.
        SetWindowTextA(hwnd_, control_.Caption().c_str());
        --updating_;
        session_.Register(updown_, this);
      }
      break;
    }
    case ControlType::ListBox: FillList(); break;
    case ControlType::TextGrid: {
      auto& grid = static_cast<TextGrid&>(control_);
      ListView_SetExtendedListViewStyle(hwnd_, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
      // A small image list of the row height sets the height of the rows.
      HIMAGELIST rows = ImageList_Create(1, grid.RowHeight(), ILC_COLOR, 1, 0);
      ListView_SetImageList(hwnd_, rows, LVSIL_SMALL);
      // Columns are inserted only here. FillGrid relies on them being present and merely adjusts
      // their widths.
      for (int c = 0; c < grid.ColCount(); ++c) {
        LVCOLUMNA column{};
        column.mask = LVCF_WIDTH | LVCF_SUBITEM;
        column.cx = grid.ColWidth(c);
        column.iSubItem = c;
        SendMessageA(hwnd_, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
      }
      FillGrid();
      break;
    }
    default: break;
  }
  // Comes last because the tip records the control's final rectangle, after any flow, page fitting
  // or autosizing.
  UpdateTip();
}

// Runs while the windows still exist, since the property and the image list are taken from a live
// window. The windows themselves go later, with the dialog.
Peer::~Peer() {
  if (hwnd_) {
    RemovePropA(hwnd_, kNameProperty);
    session_.Unregister(hwnd_);
  }
  if (updown_) session_.Unregister(updown_);
  if (nameAtom_) GlobalDeleteAtom(nameAtom_);
  if (control_.Type() == ControlType::TextGrid && hwnd_) {
    HIMAGELIST rows = ListView_GetImageList(hwnd_, LVSIL_SMALL);
    // The list view was made without LVS_SHAREIMAGELISTS and would destroy the image list along
    // with itself. Detaching it first leaves exactly one owner, the call below.
    ListView_SetImageList(hwnd_, nullptr, LVSIL_SMALL);
    if (rows) ImageList_Destroy(rows);
  }
  // From here on, the model has no pointer to this peer.
  control_.AttachPeer(nullptr);
}

// Labels that do not wrap grow to their text; wrapping ones to its lines.
void Peer::Autosize() {
  HDC dc = GetDC(hwnd_);
  // A fresh device context holds the system font, so the window's own font is selected to measure
  // what will be drawn. The old font goes back before the context is released.
  HFONT old = static_cast<HFONT>(SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(hwnd_, WM_GETFONT, 0, 0))));
  const std::string& text = control_.Caption();
  const Bounds& b = control_.GetBounds();
  // The right edge is the wrapping width for DT_WORDBREAK. DT_CALCRECT then overwrites the
  // rectangle with the size needed.
  RECT r{0, 0, b.width, 0};
  if (control_.Type() == ControlType::Label && static_cast<Label&>(control_).WordWrap()) {
    // Empty text is measured as one space, so the label keeps the height of a line.
    DrawTextA(dc, text.empty() ? " " : text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    // The width stays fixed and the height only grows: with a model height of 13, text needing 39
    // pixels gives 39, and text needing 11 gives 13.
    SetWindowPos(hwnd_, nullptr, 0, 0, b.width, std::max<int>(b.height, r.bottom), SWP_NOMOVE | SWP_NOZORDER);
  } else {
    DrawTextA(dc, text.empty() ? " " : text.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    // Here the width follows the text alone and the model's width is ignored; the model's height
    // is still the minimum.
    SetWindowPos(hwnd_, nullptr, 0, 0, r.right + 1, std::max<int>(b.height, r.bottom), SWP_NOMOVE | SWP_NOZORDER);
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  // The parent repaints so that nothing of a longer old text stays visible beside a label that has
  // shrunk.
  InvalidateRect(GetParent(hwnd_), nullptr, TRUE);
}

void Peer::FillList() {
  auto& list = static_cast<ListBox&>(control_);
  ++updating_;
  // Holds back painting while the list is rebuilt, so it does not flicker; the invalidation after
  // redraw is turned on again shows the result.
  SendMessageA(hwnd_, WM_SETREDRAW, FALSE, 0);
  SendMessageA(hwnd_, LB_RESETCONTENT, 0, 0);
  for (const std::string& item : list.Items())
    SendMessageA(hwnd_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  // An index of -1 clears the selection.
  SendMessageA(hwnd_, LB_SETCURSEL, static_cast<WPARAM>(list.ItemIndex()), 0);
  SendMessageA(hwnd_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(hwnd_, nullptr, TRUE);
  --updating_;
}

void Peer::FillGrid() {
  auto& grid = static_cast<TextGrid&>(control_);
  ++updating_;
  // Rebuilds all rows from the model, so the selected row is lost with the old items.
  SendMessageA(hwnd_, LVM_DELETEALLITEMS, 0, 0);
  for (int c = 0; c < grid.ColCount(); ++c) SendMessageA(hwnd_, LVM_SETCOLUMNWIDTH, c, grid.ColWidth(c));
  for (int row = 0; row < grid.RowCount(); ++row) {
    for (int c = 0; c < grid.ColCount(); ++c) {
      LVITEMA item{};
      item.mask = LVIF_TEXT;
      item.iItem = row;
      item.iSubItem = c;
      std::string text = grid.Cell(c, row);
      item.pszText = text.data();
      // Inserting column 0 creates the row, and the other cells can only be set on a row that
      // exists. With 2 rows and 3 columns that makes 2 inserts and 4 text updates.
      if (c == 0) {
        SendMessageA(hwnd_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
      } else {
        SendMessageA(hwnd_, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
      }
    }
  }
  --updating_;
}

void Peer::FillTabs() {
  auto& pages = static_cast<PageControl&>(control_);
  ++updating_;
  const int existing = static_cast<int>(SendMessageA(hwnd_, TCM_GETITEMCOUNT, 0, 0));
  for (size_t i = 0; i < pages.Pages().size(); ++i) {
    std::string caption = pages.Pages()[i]->Caption();
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = caption.data();
    // Renames the tabs that are there and adds the missing ones: with 2 tabs and 3 pages, tabs 0
    // and 1 are updated and tab 2 is inserted. This serves both the first fill and later caption
    // changes.
    SendMessageA(hwnd_, static_cast<int>(i) < existing ? TCM_SETITEMA : TCM_INSERTITEMA, i,
                 reinterpret_cast<LPARAM>(&item));
  }
  SendMessageA(hwnd_, TCM_SETCURSEL, static_cast<WPARAM>(pages.ActivePageIndex()), 0);
  --updating_;
}

void Peer::ShowPages() {
  auto& pages = static_cast<PageControl&>(control_);
  ++updating_;
  // TCM_SETCURSEL moves only the highlighted tab. The tab control knows nothing of the page
  // windows, so the loop below shows and hides them.
  SendMessageA(hwnd_, TCM_SETCURSEL, static_cast<WPARAM>(pages.ActivePageIndex()), 0);
  --updating_;
  for (TabSheet* sheet : pages.Pages()) {
    // A page has no peer if its window could not be created.
    if (!sheet->Peer()) continue;
    HWND page = reinterpret_cast<HWND>(sheet->Peer()->Handle());
    ShowWindow(page, sheet == pages.ActivePage() ? SW_SHOW : SW_HIDE);
  }
}

void Peer::UpdateTip() {
  HWND tip = session_.Tooltip();
  if (!tip || !hwnd_) return;
  HWND parent = GetParent(hwnd_);
  TOOLINFOA info{};
  // This size leaves out the structure's last member, which common controls before version 6 do
  // not accept.
  info.cbSize = TTTOOLINFOA_V2_SIZE;
  info.hwnd = parent;
  // The tooltip identifies a tool by parent window and id, so both kinds are deleted with the same
  // values they were added with.
  if (tipAdded_) {
    // Two tools per control: the window itself while it is enabled, its
    // place in the parent while it is disabled (the parent then gets the
    // mouse messages).
    info.uFlags = TTF_IDISHWND;
    info.uId = reinterpret_cast<UINT_PTR>(hwnd_);
    SendMessageA(tip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&info));
    info.uFlags = 0;
    info.uId = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd_));
    SendMessageA(tip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&info));
    tipAdded_ = false;
  }
  // An empty hint ends here, after the old tools are gone, which is how a hint is removed.
  if (control_.Hint().empty()) return;
  std::string text = control_.Hint();
  info.lpszText = text.data();
  info.uFlags = TTF_IDISHWND;
  info.uId = reinterpret_cast<UINT_PTR>(hwnd_);
  SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info));
  info.uFlags = 0;
  info.uId = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd_));
  RECT r;
  GetWindowRect(hwnd_, &r);
  // The rectangle is a copy in parent coordinates and does not follow the control, so Changed
  // calls this method again when the bounds change.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  info.rect = r;
  SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info));
  tipAdded_ = true;
}

void Peer::Changed(Change what) {
  if (!hwnd_) return;
  switch (what) {
    case Change::Text:
      if (control_.Type() == ControlType::TabSheet) {
        SetWindowTextA(hwnd_, control_.Caption().c_str());
        // A page's caption is seen on its tab, so the parent tab control has to be refreshed as
        // well.
        if (Peer* tabs = session_.PeerOf(GetParent(hwnd_))) tabs->FillTabs();
        break;
      }
      if (control_.Type() == ControlType::Edit || control_.Type() == ControlType::NumberEdit) {
        auto& edit = static_cast<Edit&>(control_);
        SendMessageA(hwnd_, EM_LIMITTEXT, edit.MaxLength() > 0 ? edit.MaxLength() : 0, 0);
      }
      // Setting the text again would reset the caret and selection. After UserSetText the window
      // already holds what was typed and is left alone, unless the model changed it.
      if (TextOf(hwnd_) != control_.Caption()) {
        ++updating_;
        SetWindowTextA(hwnd_, control_.Caption().c_str());
        --updating_;
      }
      if (updown_) {
        // Moving the up-down can write to the edit, so this needs the guard too.
        ++updating_;
        SendMessageA(updown_, UDM_SETPOS32, 0, static_cast<NumberEdit&>(control_).Value());
        --updating_;
      }
      if (control_.Type() == ControlType::Label || control_.Type() == ControlType::LinkLabel) Autosize();
      break;
    case Change::Hint: UpdateTip(); break;
    case Change::Enabled: {
      const bool enabled = control_.Enabled();
      // A control that loses the focus by being disabled hands it on, so the
      // keyboard keeps working.
      if (!enabled && GetFocus() == hwnd_) SendMessageA(session_.Dialog(), WM_NEXTDLGCTL, 0, FALSE);
      EnableWindow(hwnd_, enabled ? TRUE : FALSE);
      if (updown_) EnableWindow(updown_, enabled ? TRUE : FALSE);
      break;
    }
    case Change::Checked: {
      bool checked = control_.Type() == ControlType::CheckBox ? static_cast<CheckBox&>(control_).Checked()
                                                              : static_cast<RadioButton&>(control_).Checked();
      SendMessageA(hwnd_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    }
    case Change::Items:
      if (control_.Type() == ControlType::ListBox) FillList();
      if (control_.Type() == ControlType::PageControl) FillTabs();
      break;
    case Change::ItemIndex:
      if (control_.Type() == ControlType::ListBox) {
        ++updating_;
        SendMessageA(hwnd_, LB_SETCURSEL, static_cast<WPARAM>(static_cast<ListBox&>(control_).ItemIndex()), 0);
        --updating_;
      }
      break;
    case Change::Cells:
      if (control_.Type() == ControlType::TextGrid) FillGrid();
      break;
    case Change::ActivePage:
      if (control_.Type() == ControlType::PageControl) ShowPages();
      break;
    case Change::Bounds: {
      const Bounds& b = control_.GetBounds();
      MoveWindow(hwnd_, b.left, b.top, b.width, b.height, TRUE);
      // MoveWindow has just applied the plain model bounds, so a label must be fitted to its text
      // again before its tip rectangle is taken.
      if (control_.Type() == ControlType::Label || control_.Type() == ControlType::LinkLabel) Autosize();
      UpdateTip();
      break;
    }
    case Change::Default:
      if (control_.Type() == ControlType::Button)
        SendMessageA(hwnd_, BM_SETSTYLE, static_cast<Button&>(control_).IsDefault() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON,
                     TRUE);
      break;
  }
}

void Peer::Command(int code) {
  // Drops the echo of this code's own writes; only changes made by the user go on to the model.
  if (updating_ > 0) return;
  switch (control_.Type()) {
    case ControlType::Button:
      if (code == BN_CLICKED) static_cast<Button&>(control_).UserClick();
      break;
    case ControlType::CheckBox:
      // The automatic check box has already toggled itself when BN_CLICKED arrives, so the new
      // state is read from the window.
      if (code == BN_CLICKED)
        static_cast<CheckBox&>(control_).UserSetChecked(SendMessageA(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED);
      break;
    case ControlType::RadioButton:
      // The state is tested because only a button that ended up checked counts as a choice.
      if (code == BN_CLICKED && SendMessageA(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED)
        static_cast<RadioButton&>(control_).UserClick();
      break;
    case ControlType::LinkLabel:
      if (code == STN_CLICKED) static_cast<LinkLabel&>(control_).UserClick();
      break;
    case ControlType::Edit:
      if (code == EN_CHANGE) static_cast<Edit&>(control_).UserSetText(TextOf(hwnd_));
      break;
    case ControlType::NumberEdit:
      if (code == EN_CHANGE) static_cast<Edit&>(control_).UserSetText(TextOf(hwnd_));
      // Each keystroke passes its raw text on through EN_CHANGE; leaving the field is reported
      // separately, once the entry is finished.
      if (code == EN_KILLFOCUS) static_cast<NumberEdit&>(control_).UserLeave();
      break;
    case ControlType::ListBox:
      if (code == LBN_SELCHANGE) {
        const int index = static_cast<int>(SendMessageA(hwnd_, LB_GETCURSEL, 0, 0));
        static_cast<ListBox&>(control_).UserSetItemIndex(index == LB_ERR ? -1 : index);
      }
      break;
    default: break;
  }
}

void Peer::Notify(const NMHDR& header) {
  if (updating_ > 0) return;
  if (control_.Type() == ControlType::PageControl && header.code == static_cast<UINT>(TCN_SELCHANGE)) {
    // TCN_SELCHANGE comes after the tab control has switched, so this is the new tab. The model is
    // updated first because ShowPages takes the active page from it.
    const int index = static_cast<int>(SendMessageA(hwnd_, TCM_GETCURSEL, 0, 0));
    static_cast<PageControl&>(control_).SetActivePageIndex(index);
    ShowPages();
  }
}

// --- Session ---------------------------------------------------------------

void Session::BuildChildren(Control& parent, HWND parentWindow) {
  for (Control* child : parent.Children()) {
    auto peer = std::make_unique<Peer>(*this, *child);
    // A number is used up even when the id is replaced below: a label, the default button and an
    // edit get 1000, IDOK and 1002. A button that is both default and cancel gets IDOK.
    int id = nextId_++;
    if (child->Type() == ControlType::Button) {
      auto* button = static_cast<Button*>(child);
      if (button->IsDefault())
        id = IDOK;
      else if (button->IsCancel())
        id = IDCANCEL;
    }
    Peer* raw = peer.get();
    // Stored before Create, which registers the raw pointer for message lookup.
    peers_.push_back(std::move(peer));
    raw->Create(parentWindow, id);
    if (!raw->Window()) continue;
    // Attached only now, so the model cannot reach a half-built peer. Children follow, because
    // they need this window as their parent.
    child->AttachPeer(raw);
    BuildChildren(*child, raw->Window());
  }
}

void Session::BuildWindows(HWND dialog) {
  // Set first: containers receive messages during their own creation, and SessionOf finds the
  // session by this handle.
  dialog_ = dialog;
  // Made before the controls, since each Peer::Create registers its hint with it.
  tooltip_ =
      CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr, ThisInstance(), nullptr);
  SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(GetFonts().normal), FALSE);
  SetWindowTextA(dialog, form_.Caption().c_str());
  formPeer_ = std::make_unique<FormPeer>(form_, dialog);
  form_.AttachPeer(formPeer_.get());
  BuildChildren(form_, dialog);
  for (Control* c : form_.Children())
    if (c->Type() == ControlType::PageControl && c->Peer()) static_cast<Peer*>(c->Peer())->Changed(Change::ActivePage);
}

void Session::TrackFocus() {
  HWND focus = GetFocus();
  Peer* peer = focus ? PeerOf(focus) : nullptr;
  Control* control = peer ? &peer->Model() : nullptr;
  // Compares before calling, so the model hears of real changes only. Focus outside this form's
  // controls counts as no focused control.
  if (control != form_.Focused()) form_.SetFocus(control);
}

// Ctrl+Tab and Ctrl+Shift+Tab switch pages, as in property sheets.
void Session::SwitchPage(int step) {
  for (size_t i = 0; i < form_.ComponentCount(); ++i) {
    Control& c = form_.Component(i);
    if (c.Type() != ControlType::PageControl) continue;
    auto& pages = static_cast<PageControl&>(c);
    const int count = static_cast<int>(pages.Pages().size());
    if (count == 0) return;
    // Adding count keeps the left side of the remainder from going negative at the first page:
    // with 3 pages, index 0 and step -1 give (0 - 1 + 3) % 3 = 2, and index 2 with step 1 gives 0.
    pages.UserSelectTab((pages.ActivePageIndex() + step + count) % count);
    // The focus may have been on the page that is now hidden, so it moves to the tab strip. Only
    // the first page control in component order is switched.
    if (pages.Peer()) SetFocus(reinterpret_cast<HWND>(pages.Peer()->Handle()));
    return;
  }
}

// Returning false leaves the message to the dialog manager or to DefWindowProc, depending on the
// caller.
bool Session::Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  (void)hwnd;
  switch (msg) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      HWND from = reinterpret_cast<HWND>(lParam);
      // Enter and Esc arrive as IDOK and IDCANCEL, from the keyboard
      // without a window.
      if (id == IDOK && (from == nullptr || code == BN_CLICKED) && hwnd == dialog_) {
        // The button is looked up in the model at the time of the message. If there is none, the
        // key is still treated as handled.
        if (Button* b = form_.DefaultButton()) b->UserClick();
        result = 0;
        return true;
      }
      if (id == IDCANCEL && (from == nullptr || code == BN_CLICKED) && hwnd == dialog_) {
        if (Button* b = form_.CancelButton()) b->UserClick();
        result = 0;
        return true;
      }
      if (Peer* peer = from ? PeerOf(from) : nullptr) {
        peer->Command(code);
        result = 0;
        return true;
      }
      return false;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (Peer* peer = header ? PeerOf(header->hwndFrom) : nullptr) {
        peer->Notify(*header);
        result = 0;
        return true;
      }
      return false;
    }
    case WM_CTLCOLORSTATIC: {
      Peer* peer = PeerOf(reinterpret_cast<HWND>(lParam));
      if (peer && peer->Model().Type() == ControlType::LinkLabel) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, peer->Model().EnabledInTree() ? RGB(0, 0, 255) : GetSysColor(COLOR_GRAYTEXT));
        // The text background must match the brush returned for the rest of the label. That system
        // brush is shared and must not be deleted.
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        return true;
      }
      return false;
    }
    case WM_SETCURSOR: {
      Peer* peer = PeerOf(reinterpret_cast<HWND>(wParam));
      // The default handling offers WM_SETCURSOR to the parent first; returning true keeps the
      // child from putting its own cursor back.
      if (peer && peer->Model().Type() == ControlType::LinkLabel && peer->Model().EnabledInTree()) {
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        result = TRUE;
        return true;
      }
      return false;
    }
    default: return false;
  }
}

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    // The pointer is the one Run passed at creation. It has to come from lParam because SessionOf
    // cannot find the session until BuildWindows has stored the handle.
    auto* session = reinterpret_cast<Session*>(lParam);
    session->BuildWindows(hwnd);
    // FALSE tells the dialog manager not to set the focus; Run does so once the dialog is visible.
    return FALSE;
  }
  Session* s = SessionOf(hwnd);
  // Messages sent ahead of WM_INITDIALOG find no session and get the default treatment.
  if (!s || s->Dialog() != hwnd) return FALSE;
  if (msg == WM_CLOSE) {
    // The model decides whether the form closes. The dialog is not destroyed here; Run does that
    // after its loop ends.
    s->TheForm().UserCloseBox();
    PostMessageA(hwnd, WM_NULL, 0, 0);
    return TRUE;
  }
  LRESULT result = 0;
  const bool handled = s->Handle(hwnd, msg, wParam, lParam, result);
  // A form closed by a sent message (a click sent from another thread)
  // wakes its modal loop, which only looks at the result between messages.
  if (s->TheForm().Result() != ModalResult::None) PostMessageA(hwnd, WM_NULL, 0, 0);
  if (handled) {
    // This message is one of the few whose result a dialog procedure returns directly. Other
    // results go through DWLP_MSGRESULT, with TRUE meaning handled.
    if (msg == WM_CTLCOLORSTATIC) return static_cast<INT_PTR>(result);
    SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
  }
  return FALSE;
}

// The window of this thread that the form is modal over.
HWND OwnerWindow() {
  // A nested form is modal over the innermost form already shown; without one, the thread's active
  // window is taken.
  if (!Sessions().empty()) return Sessions().back()->Dialog();
  HWND active = GetActiveWindow();
  return active;
}

void Session::Run() {
  InitControls();
  if (Sessions().empty()) RegisterContainerClass();
  // Must be read before the push below, or this session, still without a dialog, would be taken as
  // its own owner.
  HWND owner = OwnerWindow();
  Sessions().push_back(this);

  // An empty dialog template; the controls are made in WM_INITDIALOG.
  struct alignas(4) Template {
    DLGTEMPLATE dialog;
    // Three zero words stand for no menu, the standard dialog class and an empty title. The
    // template must be aligned to a DWORD, hence the alignas.
    WORD menu, windowClass, title;
  } tmpl{};
  // WS_VISIBLE is left out, so the dialog stays hidden until it has been sized and filled.
  tmpl.dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPCHILDREN;
  tmpl.dialog.dwExtendedStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  HWND dialog =
      CreateDialogIndirectParamA(ThisInstance(), &tmpl.dialog, owner, DialogProc, reinterpret_cast<LPARAM>(this));
  // With no dialog the form still goes through its usual sequence of Activated, a result and
  // Closed. A result set during Activated is kept; otherwise it is Cancel.
  if (!dialog) {
    Sessions().pop_back();
    if (Sessions().empty()) UnregisterContainerClass();
    form_.Activated();
    if (form_.Result() == ModalResult::None) form_.Close(ModalResult::Cancel);
    form_.Closed();
    return;
  }

  // A fixed frame around the form's client size, centred on the screen.
  RECT frame{0, 0, form_.GetBounds().width, form_.GetBounds().height};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_EXSTYLE)));
  // The full screen is the fallback in case the work area, which leaves out the taskbar, cannot be
  // read.
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // On a work area of 1920 by 1040, a 400 by 300 window goes to (1920 - 400) / 2 = 760 and (1040 -
  // 300) / 2 = 370. The maximum with 0 keeps the title bar of an oversized form on screen.
  SetWindowPos(dialog, nullptr, work.left + std::max(0L, (work.right - work.left - width) / 2),
               work.top + std::max(0L, (work.bottom - work.top - height) / 2), width, height, SWP_NOZORDER);

  // Remembered so that an owner disabled by someone else is not enabled when this form closes.
  const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(dialog, SW_SHOWNORMAL);
  SetForegroundWindow(dialog);
  UpdateWindow(dialog);
  // The first control of the first page, else the default button.
  HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
  if (first) SetFocus(first);
  // Called on both sides of Activated: before, so the model knows the first focus, and after,
  // because Activated may have moved it. If Activated closes the form, the loop below never
  // starts.
  TrackFocus();
  form_.Activated();
  TrackFocus();

  MSG msg;
  bool quit = false;
  while (form_.Result() == ModalResult::None) {
    // Takes messages for all windows of the thread, so the others keep painting while this form is
    // up.
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      // Zero means WM_QUIT, and -1 an error. Both cancel the form, but only a quit is passed on at
      // the end.
      quit = got == 0;
      form_.Close(ModalResult::Cancel);
      break;
    }
    if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST && tooltip_)
      SendMessageA(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
    // Tested ahead of IsDialogMessage, which would use the Tab key to move between controls.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && (GetKeyState(VK_CONTROL) & 0x8000) &&
        (msg.hwnd == dialog || IsChild(dialog, msg.hwnd))) {
      SwitchPage((GetKeyState(VK_SHIFT) & 0x8000) ? -1 : 1);
    } else if (!IsDialogMessageA(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    TrackFocus();
  }

  // Called while the windows and peers still exist.
  form_.Closed();
  // The owner gets the activation back before this window goes away.
  if (owner && ownerWasEnabled) EnableWindow(owner, TRUE);
  if (owner) SetActiveWindow(owner);
  ShowWindow(dialog, SW_HIDE);
  // The peers go before any window is destroyed, because their destructors work on live windows
  // and on byHandle_. Messages sent during the destruction below then find no peer.
  for (auto& peer : peers_) peer.reset();
  peers_.clear();
  form_.AttachPeer(nullptr);
  formPeer_.reset();
  if (tooltip_) DestroyWindow(tooltip_);
  DestroyWindow(dialog);
  Sessions().pop_back();
  // A window class can be unregistered only when none of its windows are left, so this follows
  // DestroyWindow.
  if (Sessions().empty()) UnregisterContainerClass();
  // This loop consumed the WM_QUIT meant for the whole thread. Posting it again with the same exit
  // code ends the outer loops too, including that of a form beneath this one.
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
}

UINT MessageFlags(DialogKind kind) {
  switch (kind) {
    case DialogKind::Warning: return MB_OK | MB_ICONWARNING;
    case DialogKind::Information: return MB_OK | MB_ICONINFORMATION;
    case DialogKind::Confirmation: return MB_YESNO | MB_ICONQUESTION;
  }
  return MB_OK;
}

class WindowsBackend : public FormsBackend {
 public:
  void RunModal(Form& form) override {
    Session session(form);
    session.Run();
  }
  ModalResult MessageDialog(DialogKind kind, const std::string& text) override {
    const int answer = MessageBoxA(OwnerWindow(), text.c_str(), DialogTitle(kind), MessageFlags(kind));
    switch (answer) {
      case IDYES: return ModalResult::Yes;
      case IDNO: return ModalResult::No;
      case IDCANCEL: return ModalResult::Cancel;
      default: return ModalResult::Ok;
    }
  }
  void PlainMessageBox(const std::string& text, const std::string& caption) override {
    MessageBoxA(OwnerWindow(), text.c_str(), caption.c_str(), MB_OK);
  }
};

}  // namespace

FormsBackend* NativeBackend() {
  // One backend for the whole process; callers get a pointer they must not delete.
  static WindowsBackend backend;
  return &backend;
}

}  // namespace platform::forms
