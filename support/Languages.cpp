/*
 * Turns a Windows primary language identifier into its English name by using the identifier as the
 * index into a constant table.
 */
#include "support/Languages.h"

#include <iterator>

namespace support {

namespace {

// Indexed by identifier; empty entries have no name.
constexpr const char* kNames[] = {
    "",         "Arabic",     "Bulgarian",  "Catalan",    "Chinese",   "Czech",    "Danish",     "German",
    "Greek",    "English",    "Spanish",    "Finnish",    "French",    "Hebrew",   "Hungarian",  "Icelandic",
    "Italian",  "Japanese",   "Korean",     "Dutch",      "Norwegian", "Polish",   "Portuguese", "Rhaeto-Romanic",
    "Romanian", "Russian",    "",           "Slovak",     "Albanian",  "Swedish",  "Thai",       "Turkish",
    "Urdu",     "Indonesian", "Ukrainian",  "Belarusian", "Slovenian", "Estonian", "Latvian",    "Lithuanian",
    "",         "Farsi",      "Vietnamese", "",           "",          "Basque",   "Sorbian",    "Macedonian",
    "Sutu",     "Tsonga",     "Tswana",     "",           "Xhosa",     "Zulu",     "Afrikaans",  "",
    "Faeroese", "Hindi",      "Maltese",    "",           "Gaelic",    "Yiddish",  "Malaysian",
};
// Position is the only link between identifier and name, so an entry dropped or added in the
// middle would shift the names behind it; the count fixes 62 as the last index.
static_assert(std::size(kNames) == 63);

}  // namespace

std::string LanguageName(int identifier) {
  // 7 gives "German"; 62 is still looked up, 63 gives an empty string.
  if (identifier < 0 || identifier >= static_cast<int>(std::size(kNames))) return std::string();
  return kNames[identifier];
}

}  // namespace support
