#pragma once
// Translation of a whole form through the host's TranslateString and
// TranslateWindow services. The form side is abstract: a form layer gives
// each of its components as a TranslatableControl, in component order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace frame {

enum class ControlKind { ComboBox, CheckBox, Label, GroupBox, Panel, TabSheet, Button, Other };

// Bits of TranslateForm's skip set: a set bit leaves that kind untouched.
constexpr uint32_t kSkipComboBoxes = 1u << 0;
constexpr uint32_t kSkipCheckBoxes = 1u << 1;
constexpr uint32_t kSkipLabels = 1u << 2;
constexpr uint32_t kSkipGroupBoxes = 1u << 3;
constexpr uint32_t kSkipPanels = 1u << 4;
constexpr uint32_t kSkipTabSheets = 1u << 5;
constexpr uint32_t kSkipButtons = 1u << 6;

// The control message that tells a control its text changed.
constexpr uint32_t kTextChangedMessage = 0xB012;

// One component of a form. The defaults suit a component that has none of
// the features (no hint, no caption, no items).
class TranslatableControl {
 public:
  virtual ~TranslatableControl() = default;
  virtual ControlKind Kind() const = 0;
  // False for components that are not controls (they have no hint).
  virtual bool IsControl() const { return true; }
  virtual std::string Hint() const { return std::string(); }
  virtual void SetHint(const std::string&) {}
  virtual std::string Caption() const { return std::string(); }
  virtual void SetCaption(const std::string&) {}
  // Tab sheets: sends kTextChangedMessage, so the sheet picks up the text
  // that the host gave its window.
  virtual void TextChanged() {}
  // Combo boxes.
  virtual std::vector<std::string> Items() const { return {}; }
  virtual void SetItems(const std::vector<std::string>&) {}
  virtual int ItemIndex() const { return -1; }
  virtual void SetItemIndex(int) {}
};

class TranslatableForm {
 public:
  virtual ~TranslatableForm() = default;
  // The form's window handle, for SERV_TRANSLATEWINDOW.
  virtual intptr_t WindowHandle() const = 0;
  virtual size_t ComponentCount() const = 0;
  virtual TranslatableControl& Component(size_t index) = 0;
};

// TranslateWindow on the form, then each component in order: a non-empty
// hint is translated; unless its kind is skipped, a combo box goes through
// TranslateComboBox, the caption of a check box, button, label, group box or
// panel is translated, and a tab sheet is told that its text changed.
void TranslateForm(TranslatableForm& form, uint32_t skip);

// Translates the items of a combo box as one text (items joined by line
// feeds); when the host leaves that text unchanged, item by item. The
// selected index is kept.
void TranslateComboBox(TranslatableControl& box);

}  // namespace frame
