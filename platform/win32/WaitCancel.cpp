#include "platform/WaitCancel.h"

namespace platform {

// The mail filter's plug-in: nothing cancels its waits.
void CancelWaits() noexcept {}
void ResumeWaits() noexcept {}
bool WaitsCancelled() noexcept { return false; }

}  // namespace platform
