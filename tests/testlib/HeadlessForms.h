#pragma once
// A forms backend without windows, for tests: each shown form is handed to a
// script that drives it (types into fields, clicks, closes it), message
// dialogs are recorded and answered from a queue.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Forms.h"

namespace testlib {

namespace forms = platform::forms;

struct ShownMessage {
  enum class Kind { Warning, Information, Confirmation, Box };
  Kind kind;
  std::string text;
  std::string caption;  // the dialog's title
};

class HeadlessForms : public forms::FormsBackend {
 public:
  // Installs itself as the backend in use; the destructor puts the previous
  // one back.
  HeadlessForms();
  ~HeadlessForms() override;
  HeadlessForms(const HeadlessForms&) = delete;
  HeadlessForms& operator=(const HeadlessForms&) = delete;

  // Runs for every form shown, after its OnActivate. A form that the script
  // leaves open is closed with Cancel.
  std::function<void(forms::Form&)> script;
  // Answers to confirmations, first first. When it is empty a confirmation
  // answers No (and counts in unansweredConfirmations).
  std::deque<forms::ModalResult> answers;
  // Runs when a message is shown, before it is answered.
  std::function<void(const ShownMessage&)> onMessage;

  std::vector<ShownMessage> messages;
  std::vector<std::string> formsShown;  // names, in the order shown
  int unansweredConfirmations = 0;

  // The texts of the recorded messages of one kind.
  std::vector<std::string> Texts(ShownMessage::Kind kind) const;
  std::vector<std::string> AllTexts() const;

  void RunModal(forms::Form& form) override;
  forms::ModalResult MessageDialog(forms::DialogKind kind, const std::string& text) override;
  void PlainMessageBox(const std::string& text, const std::string& caption) override;

 private:
  forms::FormsBackend* previous_;
};

}  // namespace testlib
