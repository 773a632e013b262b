#pragma once
// `ravelin config`: the settings and lists of a home folder, shown and
// edited with the filter's own settings code.
#include <string>

namespace ravelin {

enum class ConfigAction { Show, Set, Add, Remove, Lint, Enable, Disable, StatsReset };

struct ConfigOptions {
  std::string home;
  ConfigAction action = ConfigAction::Show;
  std::string name;   // KEY, LIST or SERVER
  std::string value;  // VALUE or ENTRY
};

// The exit status: 0 done, 1 refused or failed (nothing changed), 2 no
// plugins folder. Lint: 0 nothing found, 1 warnings only, 78 an error (the
// check would refuse the home).
int RunConfig(const ConfigOptions& options);

}  // namespace ravelin
