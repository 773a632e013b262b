#pragma once
// The filter class and the library block. Placeholder: a plug-in object that
// has the product's identity and answers "not spam" to every check, until the
// blacklist filter takes its place.
#include "frame/BasePlugin.h"

namespace engine {

class TRavelinPlaceholder : public frame::TSpamPlugin {
 public:
  TRavelinPlaceholder();
};

}  // namespace engine
