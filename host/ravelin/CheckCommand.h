#pragma once
// `ravelin check`: every message of the named paths through the real plug-in.
#include <cstdint>
#include <string>
#include <vector>

namespace ravelin {

struct CheckOptions {
  std::string home;  // the folder that holds plugins/
  bool json = false;
  bool rawText = false;
  int32_t firstId = 1;  // message identifier of the first message
  std::vector<std::string> paths;
};

// Runs the check; the exit status (0 all checked, 1 some failed, 2 the
// plug-in could not be loaded).
int RunCheck(const CheckOptions& options);

}  // namespace ravelin
