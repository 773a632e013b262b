// No windows here: forms are shown by the backend that shows nothing (or by
// the headless one a test installs).
#include "platform/Forms.h"

namespace platform::forms {

FormsBackend* NativeBackend() { return nullptr; }

}  // namespace platform::forms
