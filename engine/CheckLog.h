#pragma once
// Pieces of the filter log lines that open and close a message's header and
// body processing.
#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "platform/Locale.h"

namespace engine {

// The current local date and time as those lines begin.
inline std::string LogStamp() { return platform::FormatLocalDateTime(platform::NowLocal()); }

// The host's message identifier as the unsigned 32-bit number it is.
inline std::string LogMessageId(int32_t id) { return std::to_string(static_cast<uint32_t>(id)); }

}  // namespace engine
