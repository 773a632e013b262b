/*
 * Lets the frame's translation routine work on a form without knowing the form layer.
 * TranslateForm wraps the form in a FormView, which holds a ControlView for each component, and
 * the routine reads and writes captions and hints through these wrappers. The wrappers hold
 * references to the form and its controls and last for one call.
 */
#include "ui/Forms.h"

#include <vector>

namespace ui {

namespace {

// Passes the calls on to one control and keeps no text itself, so changes show in the control at
// once.
class ControlView : public frame::TranslatableControl {
 public:
  explicit ControlView(forms::Control& control) : control_(control) {}
  frame::ControlKind Kind() const override { return TranslationKind(control_.Type()); }
  std::string Hint() const override { return control_.Hint(); }
  void SetHint(const std::string& hint) override { control_.SetHint(hint); }
  std::string Caption() const override { return control_.Caption(); }
  void SetCaption(const std::string& caption) override { control_.SetCaption(caption); }
  void TextChanged() override {
    // The cast is valid only after the type check; for other controls the call has no effect.
    if (control_.Type() == forms::ControlType::TabSheet) static_cast<forms::TabSheet&>(control_).PickUpWindowText();
  }

 private:
  forms::Control& control_;
};

// Takes its list of components once, on construction. Component() hands out references into
// views_, which stay valid because the vector does not change afterwards.
class FormView : public frame::TranslatableForm {
 public:
  explicit FormView(forms::Form& form) : form_(form) {
    views_.reserve(form.ComponentCount());
    for (size_t i = 0; i < form.ComponentCount(); ++i) views_.emplace_back(form.Component(i));
  }
  // A form has no peer until its window exists; 0 stands for that.
  intptr_t WindowHandle() const override { return form_.Peer() ? form_.Peer()->Handle() : 0; }
  size_t ComponentCount() const override { return views_.size(); }
  frame::TranslatableControl& Component(size_t index) override { return views_[index]; }

 private:
  forms::Form& form_;
  std::vector<ControlView> views_;
};

}  // namespace

frame::ControlKind TranslationKind(forms::ControlType type) {
  using forms::ControlType;
  switch (type) {
    case ControlType::Label:
    case ControlType::LinkLabel: return frame::ControlKind::Label;
    case ControlType::CheckBox:
    case ControlType::RadioButton: return frame::ControlKind::CheckBox;
    case ControlType::Button: return frame::ControlKind::Button;
    case ControlType::Panel: return frame::ControlKind::Panel;
    case ControlType::TabSheet: return frame::ControlKind::TabSheet;
    // Other kinds, such as edit fields and lists, hold the user's own data.
    default: return frame::ControlKind::Other;
  }
}

void TranslateForm(forms::Form& form, uint32_t skip) {
  FormView view(form);
  frame::TranslateForm(view, skip);
}

}  // namespace ui
