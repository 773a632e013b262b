// The user's regional settings through the Win32 locale functions. Texts are
// written with GetDateFormatA/GetTimeFormatA from the user's pictures and
// read back by walking the same pictures.
#include "platform/Locale.h"

#include <windows.h>

#include <cstring>

#include "platform/Ascii.h"
#include "platform/CivilTime.h"

namespace platform {

namespace {

// The returned length counts the terminating zero, so 0 means failure and 1 an empty value; both
// give the fallback, as does a value too long for the buffer.
std::string LocaleText(LCTYPE type, const char* fallback) {
  char buffer[128];
  const int n = GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, sizeof buffer);
  if (n <= 1) return fallback;
  return std::string(buffer, static_cast<size_t>(n - 1));
}

// The short date picture as the locale gives it.
std::string LocalDatePicture() { return LocaleText(LOCALE_SSHORTDATE, "M/d/yyyy"); }

// The same with a one- or two-digit year widened to four digits: texts
// stored in settings files must read back as the same day.
std::string StoredDatePicture() {
  const std::string picture = LocalDatePicture();
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    // A doubled quote flips the flag twice and so leaves it as it was.
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == 'y') {
      size_t n = 0;
      while (i + n < picture.size() && picture[i + n] == 'y') ++n;
      // M/d/yy becomes M/d/yyyy; a run of three or more keeps its length.
      out.append(n <= 2 ? 4 : n, 'y');
      i += n;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::string TimePicture() { return LocaleText(LOCALE_STIMEFORMAT, "h:mm:ss tt"); }

// An empty word never matches, so a name the locale lacks cannot be taken for a hit.
bool MatchesAt(const std::string& text, size_t pos, const std::string& word) {
  if (word.empty() || pos + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (LowerAscii(text[pos + i]) != LowerAscii(word[i])) return false;
  }
  return true;
}

// Reads the fields of text as the picture lays them out.
class PictureReader {
 public:
  explicit PictureReader(const std::string& text) : text_(text) {}

  // Moves through picture and text together and stops at the first mismatch. Success needs the
  // whole text used up, apart from trailing blanks. Position and fields are not reset, so a reader
  // serves one call.
  bool Read(const std::string& picture) {
    for (size_t i = 0; i < picture.size();) {
      const char c = picture[i];
      if (c == '\'') {  // quoted literal; '' stands for one quote
        size_t j = i + 1;
        std::string literal;
        while (j < picture.size()) {
          if (picture[j] == '\'') {
            if (j + 1 < picture.size() && picture[j + 1] == '\'') {
              literal += '\'';
              j += 2;
              continue;
            }
            break;
          }
          literal += picture[j++];
        }
        if (i + 1 == j && j < picture.size()) literal = "'";  // '' outside a quote
        if (text_.compare(pos_, literal.size(), literal) != 0) return false;
        pos_ += literal.size();
        i = j + 1;
        continue;
      }
      if (std::strchr("dMyghHmst", c) != nullptr) {
        size_t n = 0;
        while (i + n < picture.size() && picture[i + n] == c) ++n;
        if (!Field(c, n)) return false;
        i += n;
        continue;
      }
      // One blank in the picture takes a whole run of blanks in the text, but needs at least one.
      if (c == ' ') {
        if (pos_ >= text_.size() || text_[pos_] != ' ') return false;
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
      } else {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
      }
      ++i;
    }
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    return pos_ == text_.size();
  }

  // The hour is converted only when the picture had an h and a designator was read: 12 AM gives 0,
  // 12 PM gives 0 + 12 = 12, 3 PM gives 15. Ranges are left to the check in ParseWith.
  CivilTime Result() const {
    CivilTime t = time_;
    if (pm_ >= 0 && twelveHour_) {
      if (t.hour == 12) t.hour = 0;
      if (pm_ == 1) t.hour += 12;
    }
    return t;
  }

 private:
  bool Number(size_t maxDigits, int& value) {
    uint64_t number = 0;
    if (!ReadDecimal(text_, pos_, maxDigits, 999999999, number)) return false;
    value = static_cast<int>(number);
    return true;
  }

  // The name is passed over without comparing it, and finding no characters is accepted too, so a
  // wrong weekday does not make the text fail.
  void SkipName() {
    while (pos_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == ' ' || IsAsciiDigit(static_cast<char>(c)) || (c < 128 && std::strchr(",./-:", c) != nullptr)) break;
      ++pos_;
    }
  }

  bool MonthName() {
    size_t best = 0;
    int month = 0;
    for (int m = 0; m < 12; ++m) {
      for (LCTYPE type : {LCTYPE(LOCALE_SMONTHNAME1 + m), LCTYPE(LOCALE_SABBREVMONTHNAME1 + m)}) {
        const std::string name = LocaleText(type, "");
        // The longest match wins, so March is not cut to Mar, which would leave "ch" to fail
        // against the rest of the picture.
        if (name.size() > best && MatchesAt(text_, pos_, name)) {
          best = name.size();
          month = m + 1;
        }
      }
    }
    if (month == 0) return false;
    time_.month = month;
    pos_ += best;
    return true;
  }

  bool Designator(size_t letters) {
    const std::string am = LocaleText(LOCALE_S1159, "AM"), pm = LocaleText(LOCALE_S2359, "PM");
    const std::string a = letters == 1 ? am.substr(0, 1) : am, p = letters == 1 ? pm.substr(0, 1) : pm;
    if (a.empty() && p.empty()) return true;  // the locale writes none
    const bool isAm = MatchesAt(text_, pos_, a), isPm = MatchesAt(text_, pos_, p);
    if (!isAm && !isPm) return false;
    // If one designator begins with the other, both match and the longer is taken.
    pm_ = (isPm && (!isAm || p.size() > a.size())) ? 1 : 0;
    pos_ += pm_ ? p.size() : a.size();
    return true;
  }

  bool Field(char c, size_t n) {
    switch (c) {
      case 'd':
        if (n >= 3) {
          SkipName();  // day of the week
          return true;
        }
        return Number(2, time_.day);
      case 'M': return n >= 3 ? MonthName() : Number(2, time_.month);
      case 'y': {
        int year = 0;
        // A long field takes up to five digits and adds no century: 24 under yyyy is the year 24,
        // which minYear in ParseWith can refuse.
        if (!Number(n <= 2 ? 2 : 5, year)) return false;
        // 49 becomes 2049 and 50 becomes 1950.
        if (n <= 2) year += year < 50 ? 2000 : 1900;
        time_.year = year;
        return true;
      }
      case 'g':
        SkipName();  // era
        return true;
      case 'h': twelveHour_ = true; return Number(2, time_.hour);
      case 'H': return Number(2, time_.hour);
      case 'm': return Number(2, time_.minute);
      case 's': return Number(2, time_.second);
      case 't': return Designator(n);
    }
    return false;
  }

  // Only a reference is kept, so the string must outlive the reader.
  const std::string& text_;
  size_t pos_ = 0;
  CivilTime time_;
  bool twelveHour_ = false;
  // Stays -1 until a designator is read, then 0 for AM and 1 for PM.
  int pm_ = -1;
};

}  // namespace

namespace {

std::string FormatWith(const std::string& datePicture, double dateTime) {
  const CivilTime t = DecodeCivil(dateTime);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(t.year);
  st.wMonth = static_cast<WORD>(t.month);
  st.wDay = static_cast<WORD>(t.day);
  st.wHour = static_cast<WORD>(t.hour);
  st.wMinute = static_cast<WORD>(t.minute);
  st.wSecond = static_cast<WORD>(t.second);
  const int64_t days = DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
  // The first remainder lies between -6 and 6, and adding 11 makes it positive before the second:
  // day 0 gives 4, Thursday, and day -1 gives 3, Wednesday.
  st.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);
  char date[128], time[128];
  const std::string timePicture = TimePicture();
  if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, datePicture.c_str(), date, sizeof date) == 0 ||
      GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, timePicture.c_str(), time, sizeof time) == 0) {
    return std::string();  // outside the calendar the system can show
  }
  return std::string(date) + " " + time;
}

// Reads the text by the pictures; a year below minYear does not read (a
// four-digit field that met a two-digit year).
bool ParseWith(const std::string& datePicture, const std::string& text, double& dateTime, int minYear = 0) {
  PictureReader reader(text);
  if (!reader.Read(datePicture + " " + TimePicture())) return false;
  const CivilTime t = reader.Result();
  if (!IsValidCivil(t) || t.year < minYear) return false;
  // Written only on success, so a failed read leaves the caller's value alone.
  dateTime = EncodeCivil(t);
  return true;
}

}  // namespace

// With a two-digit year the century is lost: 1930 is written as 30 and reads back as 2030.
std::string FormatLocalDateTime(double dateTime) { return FormatWith(LocalDatePicture(), dateTime); }

bool ParseLocalDateTime(const std::string& text, double& dateTime) {
  return ParseWith(LocalDatePicture(), text, dateTime);
}

std::string FormatStoredDateTime(double dateTime) { return FormatWith(StoredDatePicture(), dateTime); }

bool ParseStoredDateTime(const std::string& text, double& dateTime) {
  // With the locale picture M/d/yy, 3/5/2024 reads by the widened picture. 3/5/24 gives the year
  // 24 there, is refused when that is below kMinStoredYear, and the second try reads it as 2024.
  return ParseWith(StoredDatePicture(), text, dateTime, kMinStoredYear) ||
         ParseWith(LocalDatePicture(), text, dateTime);
}

char DecimalSeparator() {
  const std::string s = LocaleText(LOCALE_SDECIMAL, ".");
  return s.empty() ? '.' : s[0];
}

char UpperChar(char c) {
  char buffer[1] = {c};
  // Works in place on a counted buffer, so no terminating zero is needed.
  CharUpperBuffA(buffer, 1);
  return buffer[0];
}

}  // namespace platform
