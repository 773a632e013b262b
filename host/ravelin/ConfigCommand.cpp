#include "host/ravelin/ConfigCommand.h"

#include <cstdio>

namespace ravelin {

// FIXME: needs the filter class TRavelin (engine/) for its settings rules.
int RunConfig(const ConfigOptions&) {
  std::fputs("ravelin: config: not available in this build (the filter's settings code is missing)\n", stderr);
  return 1;
}

}  // namespace ravelin
