/*
 * Passes a form's texts through the host's translation service and writes the answers back to the
 * controls. TranslateForm walks the components and hands combo boxes to TranslateComboBox, while
 * SkipBit ties each control kind to its bit in the caller's skip set. No state is kept between
 * calls.
 */
#include "frame/FormTranslation.h"

#include "frame/PluginBase.h"
#include "support/TextUtils.h"

namespace frame {

namespace {

uint32_t SkipBit(ControlKind kind) {
  switch (kind) {
    case ControlKind::ComboBox: return kSkipComboBoxes;
    case ControlKind::CheckBox: return kSkipCheckBoxes;
    case ControlKind::Label: return kSkipLabels;
    case ControlKind::GroupBox: return kSkipGroupBoxes;
    case ControlKind::Panel: return kSkipPanels;
    case ControlKind::TabSheet: return kSkipTabSheets;
    case ControlKind::Button: return kSkipButtons;
    case ControlKind::Other: break;
  }
  // Zero marks a kind with no text step, which TranslateForm passes over whatever the skip set
  // holds.
  return 0;
}

}  // namespace

void TranslateComboBox(TranslatableControl& box) {
  // Read before SetItems, because replacing a list can lose its selection.
  const int selected = box.ItemIndex();
  const std::vector<std::string> items = box.Items();
  std::string joined;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) joined += '\n';
    // Dropping carriage returns leaves the line feed as separator: "A\r" and "B" join as "A\nB".
    for (char c : items[i])
      if (c != '\r') joined += c;
  }
  const std::string translated = TranslateString(joined);
  if (translated != joined) {
    const std::vector<std::string_view> lines = support::SplitLines(translated);
    box.SetItems(std::vector<std::string>(lines.begin(), lines.end()));
  } else {
    std::vector<std::string> each;
    each.reserve(items.size());
    for (const std::string& item : items) each.push_back(TranslateString(item));
    box.SetItems(each);
  }
  box.SetItemIndex(selected);
}

void TranslateForm(TranslatableForm& form, uint32_t skip) {
  TranslateWindow(form.WindowHandle());
  for (size_t i = 0; i < form.ComponentCount(); ++i) {
    TranslatableControl& control = form.Component(i);
    if (control.IsControl()) {
      // Hints come before the skip test, so a skipped kind still gets its hint translated.
      const std::string hint = control.Hint();
      if (!hint.empty()) control.SetHint(TranslateString(hint));
    }
    const ControlKind kind = control.Kind();
    const uint32_t bit = SkipBit(kind);
    // With skip = 5 (bits 0 and 2), combo boxes and labels stop here.
    if (bit == 0 || (skip & bit)) continue;
    switch (kind) {
      case ControlKind::ComboBox: TranslateComboBox(control); break;
      case ControlKind::TabSheet: control.TextChanged(); break;
      default: control.SetCaption(TranslateString(control.Caption())); break;
    }
  }
}

}  // namespace frame
