#pragma once
// Applies settings update files (".inu" beside the settings file) to a
// settings file object. An update file is an INI file whose section names
// choose what happens to the settings section of the same name:
//   "update." + S   its keys overwrite those of S; S keeps its other keys
//   "delete." + S   its keys are removed from S; without keys S is removed
//   S               its keys that S lacks are added; S keeps its values
// The prefixes are compared with letter case, section names without. After
// an add or overwrite, S holds the update's keys first (in the update's
// order), then its remaining keys in their old order; its nameless lines are
// dropped.
#include <string>

#include "support/IniFile.h"

namespace support {

// Applies one update file to settings (in memory; the caller writes it).
// Throws std::runtime_error when the update file cannot be read.
void ApplyUpdateFile(TLibIniFile& settings, const std::string& path);

class TAutoIniUpdate {
 public:
  // The settings file object is used, never owned.
  explicit TAutoIniUpdate(TLibIniFile& settingsFile) : settingsFile_(settingsFile) {}

  TLibIniFile& SettingsFile() const { return settingsFile_; }
  // An update file was applied during this object's life.
  bool Updated() const { return updated_; }

  // Applies the update file named after the settings file with ".inu"
  // (in its folder) when it is newer than "settings" / "last update".
  // True when it was applied.
  bool ApplyPendingUpdates();
  // The same for every file in the settings file's folder whose name
  // matches pattern ("*" and "?"), in the order the system lists them.
  // Each applied file is written to the settings file at once, and so is
  // the new "last update", so the settings object is left unmodified.
  // Errors of reading or writing files are thrown (std::runtime_error).
  bool ApplyUpdateFiles(const std::string& pattern);

 private:
  TLibIniFile& settingsFile_;
  bool updated_ = false;
};

}  // namespace support
