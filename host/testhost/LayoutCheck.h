#pragma once
// Reads the information record back byte by byte and checks it against the
// contract (32-bit Windows offsets; on a 64-bit build the callback slots are
// 8 bytes wide).
#include <string>
#include <vector>

#include "frame/Torvane_Plugin.h"
#include "host/common/PluginLibrary.h"

namespace testhost {

struct LayoutReport {
  std::vector<std::string> problems;
  std::string name, author, desc;
  uint32_t version = 0, hostVersion = 0;
  bool scannedMode = false;
};

LayoutReport CheckLayout(const torvane::PluginInfo* info, const hostcommon::PluginLibrary& library);

}  // namespace testhost
