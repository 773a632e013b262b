// The native build's counters export (frame/HostCounters.h). Not built into
// the Windows DLL, which exports the host's two functions only.
#if !defined(_WIN32)
#include "frame/HostCounters.h"

#include <cstring>
#include <string>
#include <string_view>

#include "frame/BasePlugin.h"
#include "frame/PluginBase.h"
#include "frame/PluginExport.h"
#include "platform/DnsRedirect.h"
#include "platform/WaitCancel.h"
#include "support/FaultCounters.h"

namespace {

// Lets a native host read the plug-in's failure counts and current DNS wait, run the re-enable
// step, cancel waits and redirect look-ups. Counts and wait state are fetched from the support
// layer at each call and copied into fixed-size C records that the caller owns.
template <size_t N>
void CopyText(char (&to)[N], std::string_view from) {
  // At most N - 1 bytes are copied so that the NUL has room: in a char[40] a 50-byte text keeps
  // its first 39 bytes.
  const size_t n = from.size() < N - 1 ? from.size() : N - 1;
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

}  // namespace

extern "C" RAVELIN_EXPORT int32_t RavelinReadCounters(RavelinFaultRecord* faults, int32_t capacity,
                                                      RavelinWaitRecord* wait) {
  try {
    // Both cbSize tests come before the first write, so a mismatch leaves the caller's records as
    // they were.
    if (faults && capacity > 0 && faults[0].cbSize != static_cast<int32_t>(sizeof(RavelinFaultRecord))) return -1;
    if (wait && wait->cbSize != static_cast<int32_t>(sizeof(RavelinWaitRecord))) return -1;
    for (int32_t k = 0; faults && k < capacity && k < support::kFaultKinds; ++k) {
      const auto kind = static_cast<support::Fault>(k);
      const support::FaultCount count = support::ReadFault(kind);
      faults[k].cbSize = static_cast<int32_t>(sizeof(RavelinFaultRecord));
      faults[k].kind = k;
      faults[k].count = count.count;
      CopyText(faults[k].name, support::FaultName(kind));
      CopyText(faults[k].detail, count.detail);
    }
    if (wait) {
      const support::WaitState state = support::CurrentWait();
      wait->waiting = state.waiting ? 1 : 0;
      wait->waitedMs = state.waitedMs;
      CopyText(wait->what, state.what);
    }
    // The number of kinds, not of records filled: a caller with capacity 0 or null faults learns
    // it too.
    return support::kFaultKinds;
  } catch (...) {
    return -1;
  }
}

extern "C" RAVELIN_EXPORT int32_t RavelinRunReenableStep() {
  try {
    frame::TSpamPlugin* plugin = frame::SpamPlugin;
    // Once FreeFunc has marked the object released, the answer is 0 without running the step.
    return plugin && !plugin->Released() && plugin->RunReenableStep() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" RAVELIN_EXPORT void RavelinCancelWaits() { platform::CancelWaits(); }

extern "C" RAVELIN_EXPORT int32_t RavelinSetDnsRedirect(const char* hostPort) {
  try {
    platform::SetDnsRedirect(hostPort ? hostPort : "");
    return 1;
  } catch (...) {
    return 0;
  }
}
#endif
