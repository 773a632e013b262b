#pragma once
// SIGINT and SIGTERM during a check: the message in hand is finished, the
// records written so far are flushed and the partial summary printed, then
// the command exits 130 or 143, as shells report a command killed by the
// signal. A second signal ends the command at once (its default action).
namespace ravelin {

void CatchStopSignals();
// The signal that asked the run to stop, or 0.
int StopSignal();
// The exit status for it: 128 + the signal's number.
int StopStatus(int signal);

}  // namespace ravelin
