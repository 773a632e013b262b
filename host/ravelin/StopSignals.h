#pragma once
// SIGINT and SIGTERM during a check: the look-ups waiting for a DNS answer
// are cut short at once (the checker's own fetches ahead and, through its
// export, the plug-in's), the message in hand is finished without them (it
// goes unchecked: "check interrupted"), the records written so far are
// flushed and the partial summary printed, then the command exits 130 or
// 143, as shells report a command killed by the signal. A second signal
// ends the command at once (its default action).
#include "frame/HostCounters.h"

namespace ravelin {

void CatchStopSignals();
// The plug-in's cancel of its waits, called at the stop signal while this
// lives (it must end before the plug-in is unloaded); called at once when
// a stop signal came already.
class PluginWaitsCutOnStop {
 public:
  explicit PluginWaitsCutOnStop(RavelinCancelWaitsFunc cancel);
  ~PluginWaitsCutOnStop();
  PluginWaitsCutOnStop(const PluginWaitsCutOnStop&) = delete;
  PluginWaitsCutOnStop& operator=(const PluginWaitsCutOnStop&) = delete;
};
// The signal that asked the run to stop, or 0.
int StopSignal();
// The exit status for it: 128 + the signal's number.
int StopStatus(int signal);

}  // namespace ravelin
