/*
 * Fetches a Windows error message through a fixed buffer.
 */
#include "host/common/SystemErrorWin32.h"

#include <windows.h>

#include "platform/Ascii.h"

namespace hostcommon {

std::string SystemErrorText(unsigned long code) {
  // Zero-filled, so a failing call leaves an empty text.
  char text[512] = {0};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text - 1,
                 nullptr);
  return platform::OneLineText(text);
}

}  // namespace hostcommon
