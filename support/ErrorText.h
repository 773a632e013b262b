#pragma once
// The text a caught error shows in logs, dialogs and reasons: the
// exception's what(), empty when it has none; an exception that is not a
// std::exception reads "unknown error".
#include <exception>
#include <string>

namespace support {

inline constexpr const char* kUnknownErrorText = "unknown error";

std::string ErrorText(const std::exception& e);

// Only inside a catch block: the text of the exception being handled.
std::string CurrentErrorText();

}  // namespace support
