/*
 * Takes the place of the forms backend while it exists, recording forms and messages and finishing
 * them without a user. Tests steer it through script, onMessage and answers.
 */
#include "tests/testlib/HeadlessForms.h"

namespace testlib {

// SetBackend returns the backend it replaces, so nested instances must be destroyed in reverse
// order.
HeadlessForms::HeadlessForms() : previous_(forms::SetBackend(this)) {}

HeadlessForms::~HeadlessForms() { forms::SetBackend(previous_); }

std::vector<std::string> HeadlessForms::Texts(ShownMessage::Kind kind) const {
  std::vector<std::string> out;
  for (const auto& m : messages)
    if (m.kind == kind) out.push_back(m.text);
  return out;
}

std::vector<std::string> HeadlessForms::AllTexts() const {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.text);
  return out;
}

void HeadlessForms::RunModal(forms::Form& form) {
  formsShown.push_back(form.Name());
  form.Activated();
  // A form that already closed itself in Activated is not handed to the script.
  if (script && form.Result() == forms::ModalResult::None) script(form);
  if (form.Result() == forms::ModalResult::None) form.Close(forms::ModalResult::Cancel);
  form.Closed();
}

forms::ModalResult HeadlessForms::MessageDialog(forms::DialogKind kind, const std::string& text) {
  // Warning also stands for any dialog kind not named below.
  ShownMessage::Kind k = ShownMessage::Kind::Warning;
  if (kind == forms::DialogKind::Information) k = ShownMessage::Kind::Information;
  if (kind == forms::DialogKind::Confirmation) k = ShownMessage::Kind::Confirmation;
  messages.push_back({k, text, forms::DialogTitle(kind)});
  // Runs before the queue is looked at, so the callback can still add the answer to this very
  // confirmation.
  if (onMessage) onMessage(messages.back());
  if (kind != forms::DialogKind::Confirmation) return forms::ModalResult::Ok;
  if (answers.empty()) {
    ++unansweredConfirmations;
    return forms::ModalResult::No;
  }
  const forms::ModalResult answer = answers.front();
  answers.pop_front();
  return answer;
}

void HeadlessForms::PlainMessageBox(const std::string& text, const std::string& caption) {
  messages.push_back({ShownMessage::Kind::Box, text, caption});
  if (onMessage) onMessage(messages.back());
}

}  // namespace testlib
