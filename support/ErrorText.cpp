/*
 * Gets the text of the exception in flight by rethrowing it and letting the matching handler
 * choose the answer.
 */
#include "support/ErrorText.h"

namespace support {

std::string ErrorText(const std::exception& e) {
  const char* what = e.what();
  return what ? std::string(what) : std::string();
}

std::string CurrentErrorText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return ErrorText(e);
  } catch (...) {
    return kUnknownErrorText;
  }
}

}  // namespace support
