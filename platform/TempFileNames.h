#pragma once
// Names of the temporary files of the atomic writes: the target's path,
// ".tmp", the writing process's id, "-" and a counter. A process killed
// while it wrote leaves its file behind; the next write of the same target
// removes those of processes that no longer run.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/Ascii.h"

namespace platform {

inline std::string TempFileName(const std::string& target, uint64_t processId, unsigned counter) {
  return target + ".tmp" + std::to_string(processId) + "-" + std::to_string(counter);
}

// The writer's process id when name (without folder) is a temporary file
// of the target's file name baseName; false otherwise. Letter case is
// compared exactly: the writer used the target's spelling.
inline bool TempFileOwner(std::string_view name, std::string_view baseName, uint64_t& processId) {
  const std::string_view marker = ".tmp";
  if (name.size() <= baseName.size() + marker.size() || name.substr(0, baseName.size()) != baseName ||
      name.substr(baseName.size(), marker.size()) != marker)
    return false;
  std::string_view rest = name.substr(baseName.size() + marker.size());
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 10 || dash + 1 == rest.size()) return false;
  uint64_t id = 0;
  if (!ParseDecimal(rest.substr(0, dash), 10, std::numeric_limits<uint64_t>::max(), id)) return false;
  if (!std::all_of(rest.begin() + dash + 1, rest.end(), IsAsciiDigit)) return false;
  processId = id;
  return true;
}

}  // namespace platform
