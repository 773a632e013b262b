#pragma once
// Section "Settings" of the plug-in's settings file: the frame's own keys,
// the frame log's level and how many days its lines are kept. The frame
// reads them at the library start and at every LoadSettings, `ravelin
// config` shows them and `config lint` checks them, all from this table.
#include <cstdint>
#include <limits>

#include "support/IniFile.h"
#include "support/LogFiles.h"

namespace frame {

inline constexpr const char* kFrameSection = "Settings";

struct FrameKey {
  const char* key;
  int32_t defaultValue;                    // when the key is missing or not a number
  int32_t low, high;                       // what `config lint` accepts
  int32_t support::TDummyLogFile::*field;  // what it sets in the frame log
};

inline constexpr FrameKey kLogLevelKey{"logging", 1, 0, 4, &support::TDummyLogFile::Level};
inline constexpr FrameKey kLogExpireDaysKey{"log expire days", 1, 0, std::numeric_limits<int32_t>::max(),
                                            &support::TDummyLogFile::ExpireDays};
inline constexpr FrameKey kFrameLogKeys[] = {kLogLevelKey, kLogExpireDaysKey};

// The key's value in ini, its default when it is missing.
inline int32_t ReadFrameKey(const support::TLibIniFile& ini, const FrameKey& key) {
  return ini.ReadInteger(kFrameSection, key.key, key.defaultValue);
}

// Every key of the frame log read from ini into log.
inline void ReadFrameLogSettings(const support::TLibIniFile& ini, support::TDummyLogFile& log) {
  for (const FrameKey& key : kFrameLogKeys) log.*key.field = ReadFrameKey(ini, key);
}

}  // namespace frame
