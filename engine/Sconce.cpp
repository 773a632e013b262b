#include "engine/Sconce.h"

#include "frame/LibraryStart.h"

namespace engine {

TRavelinPlaceholder::TRavelinPlaceholder() {
  Name = "Ravelin";
  Desc = "DNS blacklist spam check";
  Author = "Ravelin developers";
  Version = torvane::MakeVersion(0, 9, 0);
}

}  // namespace engine

namespace frame {

TSpamPlugin* CreatePluginObject() { return new engine::TRavelinPlaceholder(); }

}  // namespace frame
