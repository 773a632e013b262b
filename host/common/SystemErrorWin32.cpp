/*
 * Fetches Windows' text for an error code into a zeroed buffer and trims trailing line breaks and
 * spaces.
 */
#include "host/common/SystemErrorWin32.h"

#include <windows.h>

namespace hostcommon {

std::string SystemErrorText(unsigned long code) {
  char text[512] = {0};
  // IGNORE_INSERTS keeps placeholders such as %1 unexpanded, as no arguments are passed.
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text - 1,
                 nullptr);
  std::string message = text;
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
    message.pop_back();
  return message;
}

}  // namespace hostcommon
