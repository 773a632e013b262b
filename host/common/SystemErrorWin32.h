#pragma once
// The Windows hosts' text of a system error code.
#include <string>

namespace hostcommon {

// FormatMessage's text of code as one line (platform::OneLineText); empty
// when Windows has none.
std::string SystemErrorText(unsigned long code);

}  // namespace hostcommon
