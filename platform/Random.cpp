#include "platform/Random.h"

#include <stdexcept>

namespace platform {

uint32_t RandomBelow(uint32_t bound) {
  if (bound == 0) throw std::invalid_argument("RandomBelow: bound must be positive");
  // Reject the top partial range so that every result is equally likely.
  const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    uint32_t value = 0;
    RandomBytes(&value, sizeof value);
    if (value < limit) return value % bound;
  }
}

}  // namespace platform
