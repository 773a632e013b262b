#include "platform/DnsRedirect.h"

namespace platform {

// The mail filter's plug-in asks the server its settings choose, always.
std::string DnsRedirect() { return {}; }

}  // namespace platform
