#pragma once
// The user's regional settings: short date and long time format, decimal
// separator, one-character upper-casing. Windows asks the locale functions;
// POSIX reads the environment's locale through newlocale (never setlocale).
#include <string>

namespace platform {

// Local date-time (days since 1899-12-30) in the user's short date format,
// a blank, and the long time format.
std::string FormatLocalDateTime(double dateTime);
// Reads a text written by FormatLocalDateTime back; false when it does not
// read as such.
bool ParseLocalDateTime(const std::string& text, double& dateTime);
// The user's decimal separator.
char DecimalSeparator();
// Upper case of one character as the system's ANSI code page defines it.
char UpperChar(char c);

}  // namespace platform
