/*
 * Builds the cancelled-wait error and recognises it by code alone, whatever its text.
 */
#include "platform/WaitCancel.h"

namespace platform {

SocketError WaitCancelledError() { return SocketError(kWaitCancelledCode, SocketErrorDescription(kWaitCancelledCode)); }

bool IsWaitCancelled(const SocketError& error) { return error.Code() == kWaitCancelledCode; }

}  // namespace platform
