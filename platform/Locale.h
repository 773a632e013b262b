#pragma once
// The user's regional settings: short date and long time format, decimal
// separator, one-character upper-casing. Windows asks the locale functions;
// POSIX reads the environment's locale through newlocale (never setlocale).
#include <string>

namespace platform {

// Local date-time (days since 1899-12-30) in the user's short date format,
// a blank, and the long time format, as the locale gives them (a two-digit
// year stays two digits): the stamps of log lines.
std::string FormatLocalDateTime(double dateTime);
// Reads a text written by FormatLocalDateTime back (a two-digit year as the
// system's century window takes it); false when it does not read as such.
bool ParseLocalDateTime(const std::string& text, double& dateTime);
// The same with the year widened to four digits: texts stored in files,
// which must read back as the same day whatever the year.
std::string FormatStoredDateTime(double dateTime);
// A stored text reads back with a year from this one on; an earlier year
// is the two-digit year of a text in the locale's own format.
constexpr int kMinStoredYear = 100;
// Reads a text of FormatStoredDateTime, or one of FormatLocalDateTime (as
// files written with the locale's own format hold); false when neither
// reads.
bool ParseStoredDateTime(const std::string& text, double& dateTime);
// The user's decimal separator.
char DecimalSeparator();
// Upper case of one character as the system's ANSI code page defines it.
char UpperChar(char c);

}  // namespace platform
