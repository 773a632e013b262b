/*
 * Passes loading and releasing of the library to the platform layer.
 */
#include "dns/IPHLPAPI.h"

#include "platform/SystemDns.h"

namespace dns {

bool LoadIpHelper() { return platform::LoadIpHelper(); }

void UnloadIpHelper() { platform::ReleaseIpHelper(); }

}  // namespace dns
